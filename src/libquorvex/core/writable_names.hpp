// Names as files write them. Model files and data files about a model (.sol, .mst, .bas) rename a name
// their format cannot hold by one rule, so a data file names each column as the model file does.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qvx {

// How many of the names given were written otherwise, for the writer's log line.
struct Renaming {
  std::size_t recast = 0;    // written in the form recast gave them
  std::size_t replaced = 0;  // written as prefix + index; unnamed objects are not counted
  std::string example;       // the first name recast, as "name -> written"
};

// Names a writer can put into a file. A name the format cannot hold (empty, too long, with characters it would
// misread, a repeat) is replaced by what recast (may be null) makes of it when the format holds that and no other
// name has it, else by prefix + index, made unique. Names the format holds keep precedence over recast ones.
inline std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count,
                                              const char* prefix, bool (*holds)(std::string_view),
                                              std::string (*recast)(std::string_view) = nullptr,
                                              Renaming* renaming = nullptr) {
  std::vector<std::string> out(count);
  // Views of names and of out's elements, which stay in place: out is never resized.
  std::unordered_set<std::string_view> taken;
  taken.reserve(count * 2);
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < names.size() && holds(names[i]) && taken.insert(names[i]).second)
      out[i] = names[i];
    else
      missing.push_back(i);
  }
  std::vector<std::size_t> replaced;
  for (std::size_t i : missing) {
    const bool named = i < names.size() && !names[i].empty();
    std::string form = named && recast ? recast(names[i]) : std::string();
    if (!form.empty() && holds(form) && !taken.count(form)) {
      if (renaming && renaming->recast++ == 0) renaming->example = names[i] + " -> " + form;
      out[i] = std::move(form);
      taken.insert(out[i]);
    } else {
      if (renaming && named) ++renaming->replaced;
      replaced.push_back(i);
    }
  }
  for (std::size_t i : replaced) {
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
