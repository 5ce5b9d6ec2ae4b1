// Names as files write them. Model files and data files about a model (.sol, .mst, .bas) rename a name
// their format cannot hold by one rule, so a data file names each column as the model file does.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qvx {

// Names a writer can put into a file: a name the format cannot hold (empty, too long, with characters it
// would misread, a repeat) is replaced by prefix + index, made unique.
inline std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count,
                                              const char* prefix, bool (*holds)(std::string_view)) {
  std::vector<std::string> out(count);
  std::unordered_set<std::string_view> taken;
  taken.reserve(count * 2);
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < names.size() && holds(names[i]) && taken.insert(names[i]).second)
      out[i] = names[i];
    else
      missing.push_back(i);
  }
  for (std::size_t i : missing) {
    std::string name = prefix + std::to_string(i);
    for (int k = 1; taken.count(name); ++k) name = prefix + std::to_string(i) + "_" + std::to_string(k);
    out[i] = std::move(name);
    taken.insert(out[i]);
  }
  return out;
}

// A name an MPS file holds as one field: no blanks or control characters, nothing a reader takes for a
// marker or a comment.
inline bool mpsHolds(std::string_view name) {
  if (name.empty() || name.size() > 255 || name[0] == '$') return false;
  static constexpr std::string_view kMarker = "'MARKER'";
  bool marker = name.size() == kMarker.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    marker = marker && upper == kMarker[i];
  }
  return !marker;
}

// A name a data file holds as the first word of a line: the MPS rule, and no "#", which starts a comment
// there.
inline bool dataFileHolds(std::string_view name) { return mpsHolds(name) && name.find('#') == std::string_view::npos; }

}  // namespace qvx
