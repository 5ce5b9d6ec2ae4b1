// Whether Clp's calls reach the library's replacements of its barrier methods (barrier_guard.cpp,
// set_cholesky.cpp): each replacement notes its call while a probe solve runs on the same thread.
#pragma once

namespace qvx::engine {

// Which replacements Clp's calls reached while the probe ran.
struct BarrierProbe {
  bool setupForSolve = false;
  bool setCholesky = false;
};

// Marks the calls on this thread into `seen` for its lifetime.
class BarrierProbeScope {
 public:
  explicit BarrierProbeScope(BarrierProbe& seen);
  ~BarrierProbeScope();
  BarrierProbeScope(const BarrierProbeScope&) = delete;
  BarrierProbeScope& operator=(const BarrierProbeScope&) = delete;

 private:
  BarrierProbe* outer_;
};

// Called by each replacement: notes the call when a probe runs on this thread.
void markBarrierCall(bool setCholesky);

}  // namespace qvx::engine
