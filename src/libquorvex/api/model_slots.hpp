// Where model handles live: slots that are reused for later models but never given back to the system, each with a
// gate word beside it that outlives the model. An address that once held a model therefore stays readable, so a
// call can try the gate of a handle it has seen before without the registry's lock, and a freed handle is refused
// there (its gate says retired) instead of read after its memory went elsewhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

struct QVXmodel;

namespace qvx::api {

// The gate's states. Idle: a live model that nobody uses. Brief: one thread runs a call that cannot come back into
// the library (an attribute read) without having registered in the registry. Leased: the registry's bookkeeping
// (Usage) says who uses it. Retired: no model lives in the slot.
enum GateState : unsigned { kGateIdle = 0, kGateBrief = 1, kGateLeased = 2, kGateRetired = 3 };

// The gate sits in front of the model, at a distance that keeps the model's own alignment.
inline constexpr std::size_t kGateHeader = alignof(std::max_align_t);
static_assert(sizeof(std::atomic<unsigned>) <= kGateHeader, "the gate must fit in front of the model");

inline std::atomic<unsigned>& gateOf(const QVXmodel* model) noexcept {
  auto* object = reinterpret_cast<char*>(const_cast<QVXmodel*>(model));
  return *std::launder(reinterpret_cast<std::atomic<unsigned>*>(object - kGateHeader));
}

// Addresses of slots, by a hash of the address; an entry only ever holds a slot's address, and slots are never
// given back, so a stale entry is harmless. Zero-initialised before any code runs, with nothing to destroy.
inline std::atomic<const QVXmodel*> gKnownSlots[64];

inline std::atomic<const QVXmodel*>& knownSlot(const QVXmodel* model) noexcept {
  auto bits = reinterpret_cast<std::uintptr_t>(model);
  return gKnownSlots[((bits >> 6) ^ (bits >> 12)) & 63];
}

// Takes an idle model for a brief call, if model is an address remembered as a slot (only those are read before the
// registry is asked); leaveBrief makes it idle again. Inline: every one-value read passes through both.
inline bool enterBrief(const QVXmodel* model) noexcept {
  if (!model || knownSlot(model).load(std::memory_order_relaxed) != model) return false;
  unsigned idle = kGateIdle;
  return gateOf(model).compare_exchange_strong(idle, kGateBrief, std::memory_order_acquire);
}

inline void leaveBrief(const QVXmodel* model) noexcept { gateOf(model).store(kGateIdle, std::memory_order_release); }

inline void rememberSlot(const QVXmodel* model) noexcept {
  knownSlot(model).store(model, std::memory_order_relaxed);
}

// Storage for one QVXmodel of `size` bytes; its gate starts retired.
void* takeSlot(std::size_t size);
void returnSlot(void* object) noexcept;

}  // namespace qvx::api
