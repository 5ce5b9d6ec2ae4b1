#include "api/model_slots.hpp"

#include <cstdint>
#include <mutex>
#include <new>

namespace qvx::api {
namespace {

// The gate sits in front of the model, at a distance that keeps the model's own alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(sizeof(std::atomic<unsigned>) <= kHeader, "the gate must fit in front of the model");

// A free slot keeps its link where the model was.
struct FreeSlot {
  FreeSlot* next;
};

// Created once and never destroyed: a model freed by a static object while the process exits still finds it, and
// the free slots stay reachable from it.
struct SlotPool {
  std::mutex mutex;
  FreeSlot* free = nullptr;
};

SlotPool& pool() {
  static SlotPool* p = new SlotPool;
  return *p;
}

// Addresses of slots, by a hash of the address; an entry only ever holds a slot's address, and slots are never
// given back, so a stale entry is harmless. Zero-initialised before any code runs, with nothing to destroy.
std::atomic<const QVXmodel*> gKnown[64];

std::atomic<const QVXmodel*>& knownEntry(const QVXmodel* model) {
  auto bits = reinterpret_cast<std::uintptr_t>(model);
  return gKnown[((bits >> 6) ^ (bits >> 12)) & 63];
}

}  // namespace

std::atomic<unsigned>& gateOf(const QVXmodel* model) noexcept {
  auto* object = reinterpret_cast<char*>(const_cast<QVXmodel*>(model));
  return *std::launder(reinterpret_cast<std::atomic<unsigned>*>(object - kHeader));
}

bool enterBrief(const QVXmodel* model) noexcept {
  if (!model || knownEntry(model).load(std::memory_order_relaxed) != model) return false;
  unsigned idle = kGateIdle;
  return gateOf(model).compare_exchange_strong(idle, kGateBrief, std::memory_order_acquire);
}

void leaveBrief(const QVXmodel* model) noexcept { gateOf(model).store(kGateIdle, std::memory_order_release); }

void rememberSlot(const QVXmodel* model) noexcept { knownEntry(model).store(model, std::memory_order_relaxed); }

void* takeSlot(std::size_t size) {
  SlotPool& p = pool();
  char* object = nullptr;
  {
    std::lock_guard<std::mutex> hold(p.mutex);
    if (p.free) {
      object = reinterpret_cast<char*>(p.free);
      p.free = p.free->next;
    }
  }
  if (!object) {
    object = static_cast<char*>(::operator new(kHeader + size)) + kHeader;
    new (object - kHeader) std::atomic<unsigned>(kGateRetired);
  }
  return object;
}

void returnSlot(void* object) noexcept {
  if (!object) return;
  SlotPool& p = pool();
  std::lock_guard<std::mutex> hold(p.mutex);
  p.free = new (object) FreeSlot{p.free};
}

}  // namespace qvx::api
