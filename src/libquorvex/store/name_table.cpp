/*
 * Stores every name as a NUL-terminated run in one arena. offset_ holds each object's start, and
 * offset 0, the arena's leading '\0', means unnamed. append extends the by-name index only when it
 * is already built. set and compact drop the index, so the next find rebuilds it. The index is a
 * power-of-two open-addressing table of object indices with linear probing.
 */
#include "store/name_table.hpp"

#include <cstring>
#include <functional>

#include "core/error.hpp"

namespace qvx {
namespace {

std::size_t hashName(std::string_view s) { return std::hash<std::string_view>()(s); }

}  // namespace

std::uint32_t NameTable::store(const char* name) {
  // A null or empty name maps to offset 0 and uses no arena space.
  if (!name || !*name) return 0;
  std::size_t len = std::strlen(name);
  // The limit keeps every offset within uint32.
  if (arena_.size() + len + 1 > UINT32_MAX) throw Error(QVX_NOMEMORY, "Too much name text in one model");
  std::uint32_t at = static_cast<std::uint32_t>(arena_.size());
  // Copies the terminating NUL with the text.
  arena_.insert(arena_.end(), name, name + len + 1);
  return at;
}

void NameTable::append(const char* name) {
  offset_.push_back(store(name));
  if (!slots_.empty() && offset_.back() != 0) indexInsert(size() - 1);
}

void NameTable::appendUnnamed(Index n) { offset_.resize(offset_.size() + n, 0); }

void NameTable::set(Index i, const char* name) {
  // The old text and its NUL become dead arena bytes, counted in garbage_.
  if (offset_[i] != 0) garbage_ += view(i).size() + 1;
  offset_[i] = store(name);
  // The old name may still sit in a slot, so the whole index is dropped.
  slots_.clear();
  // Renaming leaves the old text behind; rewrite the arena once that is most of it.
  if (garbage_ > arena_.size() / 2 && garbage_ > 4096) {
    std::vector<bool> keep(offset_.size(), true);
    compact(keep);
  }
}

// Rebuilds the arena from the single leading '\0', copying only live names of kept objects. This
// drops all garbage and closes up the indices.
void NameTable::compact(const std::vector<bool>& keep) {
  std::vector<char> arena(1, '\0');
  std::vector<std::uint32_t> offset;
  offset.reserve(offset_.size());
  for (Index i = 0; i < size(); ++i) {
    if (!keep[i]) continue;
    if (offset_[i] == 0) {
      offset.push_back(0);
      continue;
    }
    std::string_view s = view(i);
    offset.push_back(static_cast<std::uint32_t>(arena.size()));
    arena.insert(arena.end(), s.begin(), s.end());
    arena.push_back('\0');
  }
  arena_.swap(arena);
  offset_.swap(offset);
  garbage_ = 0;
  slots_.clear();
}

std::string_view NameTable::view(Index i) const { return std::string_view(arena_.data() + offset_[i]); }

void NameTable::buildIndex() const {
  std::size_t cap = 16;
  while (cap < 4 * (offset_.size() + 1)) cap *= 2;
  slots_.assign(cap, -1);
  for (Index i = 0; i < size(); ++i)
    if (offset_[i] != 0) indexInsert(i);
}

void NameTable::indexInsert(Index i) const {
  // Rebuilds when more than half the slots could be taken. This keeps an empty slot in the table,
  // so every probe loop ends.
  if (2 * (offset_.size() + 1) > slots_.size()) {
    buildIndex();  // grows the table; it inserts i as well
    return;
  }
  std::string_view s = view(i);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hashName(s) & mask;; at = (at + 1) & mask) {
    if (slots_[at] < 0) {
      slots_[at] = i;
      return;
    }
    if (view(slots_[at]) == s) return;  // the lower index keeps the name
  }
}

Index NameTable::find(std::string_view name) const {
  // Empty names are never stored, so they are never found.
  if (name.empty()) return -1;
  if (slots_.empty()) buildIndex();
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hashName(name) & mask;; at = (at + 1) & mask) {
    Index i = slots_[at];
    // An empty slot ends the probe: the name was never inserted.
    if (i < 0) return -1;
    if (view(i) == name) return i;
  }
}

}  // namespace qvx
