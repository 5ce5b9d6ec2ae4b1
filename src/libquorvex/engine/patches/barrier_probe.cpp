#include "engine/patches/barrier_probe.hpp"

namespace qvx::engine {

namespace {

// The probe's record on this thread, if one runs: Clp's barrier runs on the thread that calls it.
thread_local BarrierProbe* probing = nullptr;

}  // namespace

BarrierProbeScope::BarrierProbeScope(BarrierProbe& seen) : outer_(probing) { probing = &seen; }

BarrierProbeScope::~BarrierProbeScope() { probing = outer_; }

void markBarrierCall(bool setCholesky) {
  if (!probing) return;
  (setCholesky ? probing->setCholesky : probing->setupForSolve) = true;
}

}  // namespace qvx::engine
