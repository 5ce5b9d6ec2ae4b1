/*
 * Turns model names into names a file can write. writableNames keeps each name that the holds test
 * accepts and no earlier object took, then gives every other object prefix plus its index, made
 * unique. mpsHolds and dataFileHolds are two such tests.
 */
#include "core/writable_names.hpp"

#include <unordered_set>

namespace qvx {

std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count, const char* prefix,
                                       bool (*holds)(std::string_view)) {
  std::vector<std::string> out(count);
  std::unordered_set<std::string_view> taken;
  taken.reserve(count * 2);
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    // A repeat fails insert, so only its first holder keeps it: names {"a","a"} with prefix "C"
    // give "a", "C1".
    if (i < names.size() && holds(names[i]) && taken.insert(names[i]).second)
      out[i] = names[i];
    else
      missing.push_back(i);
  }
  for (std::size_t i : missing) {
    std::string name = prefix + std::to_string(i);
    // A kept name may equal a generated one: if "C1" is taken, the object becomes "C1_1".
    for (int k = 1; taken.count(name); ++k) name = prefix + std::to_string(i) + "_" + std::to_string(k);
    out[i] = std::move(name);
    taken.insert(out[i]);
  }
  return out;
}

bool mpsHolds(std::string_view name) {
  if (name.empty() || name.size() > 255 || name[0] == '$') return false;
  static constexpr std::string_view kMarker = "'MARKER'";
  bool marker = name.size() == kMarker.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Any case of 'MARKER' is rejected, "'marker'" too.
    marker = marker && upper == kMarker[i];
  }
  return !marker;
}

bool dataFileHolds(std::string_view name) { return mpsHolds(name) && name.find('#') == std::string_view::npos; }

}  // namespace qvx
