// Where model handles live: slots that are reused for later models but never given back to the system, each with a
// gate word beside it that outlives the model. An address that once held a model therefore stays readable, so a
// call can try the gate of a handle it has seen before without the registry's lock, and a freed handle is refused
// there (its gate says retired) instead of read after its memory went elsewhere.
#pragma once

#include <atomic>
#include <cstddef>

struct QVXmodel;

namespace qvx::api {

// The gate's states. Idle: a live model that nobody uses. Brief: one thread runs a call that cannot come back into
// the library (an attribute read) without having registered in the registry. Leased: the registry's bookkeeping
// (Usage) says who uses it. Retired: no model lives in the slot.
enum GateState : unsigned { kGateIdle = 0, kGateBrief = 1, kGateLeased = 2, kGateRetired = 3 };

std::atomic<unsigned>& gateOf(const QVXmodel* model) noexcept;

// Takes an idle model for a brief call, if model is an address remembered as a slot (only those are read before the
// registry is asked); leaveBrief makes it idle again.
bool enterBrief(const QVXmodel* model) noexcept;
void leaveBrief(const QVXmodel* model) noexcept;
void rememberSlot(const QVXmodel* model) noexcept;

// Storage for one QVXmodel of `size` bytes; its gate starts retired.
void* takeSlot(std::size_t size);
void returnSlot(void* object) noexcept;

}  // namespace qvx::api
