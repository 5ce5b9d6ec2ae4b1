// The library's replacements of methods of Clp's barrier that route around one of Clp's assertions, a loop of its
// that never ends and its aborts on a diverging iterate (see barrier_guard.cpp).
#pragma once

namespace qvx::engine {

// Why the barrier must not run in this process, or null when it may: Clp's own definition behind the replacement is
// missing, the loaded Clp is another release than the one the library was built for, or Clp's calls do not reach
// the library's replacements. Found out once per process, with a probe solve the first time.
const char* barrierGuardProblem();

// Notes, while it lives, whether a barrier on this thread was ended because its iterate stopped being finite or
// was about to pass what Clp aborts on: Clp then reports its iteration limit, which is not what happened.
class BarrierBreakdown {
 public:
  BarrierBreakdown();
  ~BarrierBreakdown();
  BarrierBreakdown(const BarrierBreakdown&) = delete;
  BarrierBreakdown& operator=(const BarrierBreakdown&) = delete;
  bool happened() const { return happened_; }
  // Called by the replacement: notes a breakdown in the innermost one living on this thread, if any.
  static void note();

 private:
  BarrierBreakdown* outer_;
  bool happened_ = false;
};

}  // namespace qvx::engine
