/*
 * A hash table with linear probing over a fixed list of names, where hashing and comparing both
 * fold case and turn '/' into '_'.
 */
#include "params/name_lookup.hpp"

namespace qvx {
namespace {

inline unsigned char fold(char c) {
  if (c == '/') return '_';
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  return static_cast<unsigned char>(c);
}

}  // namespace

NameLookup::NameLookup(const std::vector<const char*>& names) : names_(names) {
  // At least 16 slots and four per name, in a power of two so mask_ can pick a slot: 45 names give
  // 256, and an empty slot always ends a probe.
  std::size_t size = 16;
  while (size < 4 * names.size()) size *= 2;
  slots_.assign(size, -1);
  mask_ = size - 1;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    std::uint64_t at = hash(names[i]) & mask_;
    while (slots_[at] >= 0) at = (at + 1) & mask_;
    slots_[at] = i;
  }
}

int NameLookup::find(const char* name) const {
  if (!name) return -1;
  for (std::uint64_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
    int i = slots_[at];
    if (i < 0) return -1;
    if (sameName(names_[i], name)) return i;
  }
}

std::uint64_t NameLookup::hash(const char* s) {
  std::uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) h = (h ^ fold(*s)) * 1099511628211ull;
  // Only the low bits pick a slot, so the high bits are mixed into them.
  return h ^ (h >> 29);
}

bool NameLookup::sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

}  // namespace qvx
