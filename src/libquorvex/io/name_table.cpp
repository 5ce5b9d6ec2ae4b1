#include "io/name_table.hpp"

namespace qvx::io {

NameTable::Inserted NameTable::insert(std::string_view key, Index value) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::uint64_t h = hashOf(key), head = headOf(key);
  for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.value < 0) {
      s = Slot{head, keep(key), static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(key.size()), value};
      ++used_;
      return {value, true, {s.data, key.size()}};
    }
    if (matches(s, h, head, key)) return {s.value, false, {s.data, key.size()}};
  }
}

const char* NameTable::keep(std::string_view key) {
  constexpr std::size_t kBlock = 1 << 18;
  if (key.size() > freeLeft_) {
    const std::size_t size = std::max(kBlock, key.size());
    // Not set to zero: two tables' blocks of 256 KiB set so cost a small file's read more than its parsing.
    blocks_.emplace_back(new char[size]);
    free_ = blocks_.back().get();
    freeLeft_ = size;
  }
  const char* copy = free_;
  if (!key.empty()) std::memcpy(free_, key.data(), key.size());
  free_ += key.size();
  freeLeft_ -= key.size();
  return copy;
}

void NameTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, 2 * old.size()), Slot{0, nullptr, 0, 0, -1});
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.value < 0) continue;
    // The probe starts from the full hash; the slot keeps its low 32 bits, which the mask never exceeds
    // below 2^32 slots.
    std::size_t i = s.hash & mask_;
    while (slots_[i].value >= 0) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

}  // namespace qvx::io
