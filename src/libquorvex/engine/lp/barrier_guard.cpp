// Clp's barrier, as installed, is built with its debug assertions on, and one of them can be reached by a
// well-posed QP. The centering corrector (ClpPredictorCorrector::setupForSolve, phase 3) aims every complementarity
// product at [mu/10, 10 mu] and asserts that a product above that range gets a negative correction. When the
// predictor step is predicted to close the gap entirely (the predicted gap is zero or underflows, as when a row
// forces a column far beyond its scale and the slacks vanish in the rounding of x), mu is zero, the correction for
// a positive product is max(-product, -0) = -0 and the assertion ends the process; the engine built without its
// assertions adds that -0 and goes on. The library defines the method in Clp's place and, for this case only, lets
// Clp's own run with mu raised to the smallest normal double: every correction is then strictly signed as asserted
// and differs from the release engine's by at most 10 * DBL_MIN, which is lost in any right-hand side it is added
// to. mu is put back afterwards, so nothing else sees the change.
#include "engine/lp/barrier_guard.hpp"

#include <ClpInterior.hpp>

#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include "engine/lp/engine_own.hpp"

// Clp installs no header for its barrier: the class adds no data to ClpInterior, and its method is declared here
// as Clp defines it.
class ClpPredictorCorrector : public ClpInterior {
 public:
  void setupForSolve(const int phase);
};

namespace {

constexpr int kCenteringPhase = 3;

// Clp's own definition, called as the member function it is (the object comes first, as the ABI passes it).
using SetupForSolve = void (*)(ClpPredictorCorrector*, int);

SetupForSolve clpSetupForSolve() {
  static const SetupForSolve own =
      qvx::engine::engineOwn<SetupForSolve>("_ZN21ClpPredictorCorrector13setupForSolveEi");
  return own;
}

}  // namespace

bool qvx::engine::barrierGuardReady() { return clpSetupForSolve() != nullptr; }

__attribute__((visibility("default"))) void ClpPredictorCorrector::setupForSolve(const int phase) {
  const SetupForSolve own = clpSetupForSolve();
  if (!own) {
    // The barrier runs only once barrierGuardReady said yes: a last line against calling ourselves.
    std::fputs("quorvex: Clp's ClpPredictorCorrector::setupForSolve was not found\n", stderr);
    std::abort();
  }
  // The predicted gap is a sum of products clamped at zero, so mu is never below zero; a NaN reaches no assertion
  // (every comparison is false) and is left to the engine.
  if (phase != kCenteringPhase || !(mu_ <= 0.0)) {
    own(this, phase);
    return;
  }
  const CoinWorkDouble mu = mu_;
  mu_ = DBL_MIN;
  own(this, phase);
  mu_ = mu;
}
