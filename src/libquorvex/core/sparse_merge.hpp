// Sparse entries given in any order and with repeats, brought into one entry per position in position order: what
// every reader, engine builder and the store need before they hand a matrix on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace qvx {

// How a run of entries at one position becomes one entry.
enum class Repeats { sum, lastWins };
// Whether an entry whose merged value is zero stays.
enum class Zeros { keep, drop };

// The position and the value of the entry layouts in use: (position, value) pairs, (position, index, value)
// triplets and structs with `key` and `val` members.
template <class Key>
const Key& entryKey(const std::pair<Key, double>& e) { return e.first; }
template <class Key>
double& entryValue(std::pair<Key, double>& e) { return e.second; }
template <class Key, class Index>
std::tuple<const Key&, const Index&> entryKey(const std::tuple<Key, Index, double>& e) {
  return std::tie(std::get<0>(e), std::get<1>(e));
}
template <class Key, class Index>
double& entryValue(std::tuple<Key, Index, double>& e) { return std::get<2>(e); }
template <class Entry>
auto entryKey(const Entry& e) -> decltype((e.key)) { return e.key; }
template <class Entry>
auto entryValue(Entry& e) -> decltype((e.val)) { return e.val; }

// Sorts entries by position, stably, so that repeats keep the order they were given in (the sums come out the same
// on every run, and the last one given is the one that wins), then merges each run of repeats in place.
template <class Entry>
void sortAndMerge(std::vector<Entry>& entries, Repeats repeats, Zeros zeros) {
  const auto before = [](const Entry& a, const Entry& b) { return entryKey(a) < entryKey(b); };
  // Builders mostly hand entries over in order already; checking costs one pass, sorting millions of them seconds.
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::stable_sort(entries.begin(), entries.end(), before);
  std::size_t out = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (out > 0 && entryKey(entries[out - 1]) == entryKey(entries[k])) {
      if (repeats == Repeats::sum) entryValue(entries[out - 1]) += entryValue(entries[k]);
      else entries[out - 1] = entries[k];
      continue;
    }
    if (out != k) entries[out] = entries[k];
    ++out;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(out), entries.end());
  if (zeros == Zeros::drop)
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](Entry& e) { return entryValue(e) == 0.0; }),
                  entries.end());
}

}  // namespace qvx
