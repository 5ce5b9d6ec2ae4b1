#include "api/model_slots.hpp"

#include <cstdint>
#include <mutex>
#include <new>

namespace qvx::api {
namespace {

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

}  // namespace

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
    object = static_cast<char*>(::operator new(kGateHeader + size)) + kGateHeader;
    new (object - kGateHeader) std::atomic<unsigned>(kGateRetired);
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
