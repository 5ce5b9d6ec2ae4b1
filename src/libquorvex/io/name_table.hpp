// Name lookups of the model readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "../core/problem.hpp"

namespace qvx::io {

// Names of one kind (rows, columns, ...) to their index, with open addressing in one flat array: name
// lookups are the readers' hottest path. The table keeps its own copy of each name, packed in large blocks, as
// the text they were read from lasts only a window.
class NameTable {
 public:
  // The index stored for key, or -1.
  Index find(std::string_view key) const {
    if (slots_.empty()) return -1;
    const std::uint64_t h = hashOf(key), head = headOf(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value < 0) return -1;
      if (matches(s, h, head, key)) return s.value;
    }
  }
  struct Inserted {
    Index index;
    bool added;
    std::string_view key;  // the table's copy, which lasts as long as the table
  };
  // Stores key -> value unless the key is there; returns the index stored for key and whether it was added.
  Inserted insert(std::string_view key, Index value);

 private:
  // The first eight bytes of the name live in the slot, so most comparisons need not touch the name.
  struct Slot {
    std::uint64_t head;
    const char* data;
    std::uint32_t hash, size;
    Index value;  // -1: empty
  };
  static std::uint64_t hashOf(std::string_view key) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    // Names often differ only in their last digits: mix those into the low bits the probe starts from.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
  }
  static std::uint64_t headOf(std::string_view key) {
    std::uint64_t head = 0;
    // An empty view may carry a null pointer, which memcpy must not see even for zero bytes.
    if (!key.empty()) std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), 8));
    return head;
  }
  static bool matches(const Slot& s, std::uint64_t h, std::uint64_t head, std::string_view key) {
    return s.hash == static_cast<std::uint32_t>(h) && s.size == key.size() && s.head == head &&
           (key.size() <= 8 || std::memcmp(s.data + 8, key.data() + 8, key.size() - 8) == 0);
  }
  void grow();
  const char* keep(std::string_view key);

  std::vector<Slot> slots_;
  std::size_t mask_ = 0, used_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t freeLeft_ = 0;
};

}  // namespace qvx::io
