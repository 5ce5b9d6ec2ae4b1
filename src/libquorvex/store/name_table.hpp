// The names of one kind of object, packed into one character arena (no string object per name), with a
// by-name index that is built only when a look-up asks for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/problem.hpp"

namespace qvx {

class NameTable {
 public:
  NameTable() : arena_(1, '\0') {}

  Index size() const { return static_cast<Index>(offset_.size()); }
  // "" for an unnamed object. Valid until the next change of the table.
  const char* get(Index i) const { return arena_.data() + offset_[i]; }
  bool named(Index i) const { return offset_[i] != 0; }

  // name may be NULL for no name. Lengths are checked by the caller.
  void append(const char* name);
  void appendUnnamed(Index n);
  void set(Index i, const char* name);
  // keep[i] says whether object i survives; survivors close up in order.
  void compact(const std::vector<bool>& keep);

  // The lowest index named name, or -1. Unnamed objects are never found.
  Index find(std::string_view name) const;

 private:
  std::uint32_t store(const char* name);
  std::string_view view(Index i) const;
  void buildIndex() const;
  void indexInsert(Index i) const;

  std::vector<char> arena_;  // offset 0 is the empty name
  std::vector<std::uint32_t> offset_;
  std::size_t garbage_ = 0;
  mutable std::vector<Index> slots_;  // open addressing over the names; empty until the first find()
};

}  // namespace qvx
