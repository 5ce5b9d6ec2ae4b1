// Lookup of fixed names (parameters, attributes) that ignores case and treats "/" and "_" alike, without
// building a normalised copy of the name: attribute and parameter calls are hot paths.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx {

class NameLookup {
 public:
  // names must outlive the lookup (they are string literals of a fixed table).
  explicit NameLookup(const std::vector<const char*>& names);

  // Position of name in the table, or -1.
  int find(const char* name) const;

 private:
  static std::uint64_t hash(const char* s);
  static bool sameName(const char* a, const char* b);

  std::vector<const char*> names_;
  std::vector<int> slots_;  // open addressing, -1 empty
  std::uint64_t mask_ = 0;
};

// The lookup of a fixed table whose rows have a name member.
template <class Row, std::size_t N>
NameLookup lookupOf(const Row (&rows)[N]) {
  std::vector<const char*> names;
  for (const Row& row : rows) names.push_back(row.name);
  return NameLookup(names);
}

}  // namespace qvx
