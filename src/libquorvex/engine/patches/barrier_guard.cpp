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
//
// Clp's calls reach the replacement only where the library comes before libClp in the dynamic linker's search
// order. A program can load libClp first into the global scope (ctypes.CDLL with RTLD_GLOBAL before the module is
// imported): Clp's calls then bind to its own definitions, whatever the library defines. So the first barrier of a
// process runs a small probe solve and watches whether Clp's calls land here; when they do not, or when another Clp
// release is loaded than the one the replacements were written for, the barrier is refused with the reason.
//
// Clp's barrier can diverge on a badly scaled QP (columns boxed at 1e9 with a mostly linear objective): an entry of
// its diagonal (ClpInterior::diagonal_, the scaling of the next factorisation) overflows to infinity. At the top of
// the next iteration it halves the largest entry until it is below 1e27, which for infinity never happens: the
// process spins there for ever, past the iteration's event and its limits, so neither MaxTime nor a stop can end it.
// The library's updateSolution, which computes that diagonal, ends the barrier when its iterate or its diagonal is
// no longer finite, through the barrier's own iteration limit, which Clp tests before it reaches the loop. Clp's
// updateSolution itself aborts the process once the norm of its iterate passes 1e40 ("primal off to infinity"), or
// that of its row duals ("dual off to infinity"), a norm it never lets fall below 1e-4 of the objective's largest
// scaled term (a quadratic term of 1e19 beside linear costs of 1e-30 puts it at 1e45 from the start). A step that
// would take the iterate or a row dual past 1e30, where every bound is infinite, is not taken and ends the barrier
// the same way, and so does an objective whose scaled terms alone would pass Clp's line.
#include "engine/patches/barrier_guard.hpp"

#include <ClpConfig.h>
#include <ClpInterior.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <Clp_C_Interface.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/patches/barrier_probe.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/patches/engine_own.hpp"
#include "engine/patches/kkt_cholesky.hpp"
#include "engine/shared/infinity.hpp"

// Clp installs no header for its barrier: the class adds no data to ClpInterior, and its methods are declared here
// as Clp defines them.
class ClpPredictorCorrector : public ClpInterior {
 public:
  void setupForSolve(const int phase);
  int updateSolution(CoinWorkDouble nextGap);

 private:
  bool iterateFinite() const;
  bool stepDiverges() const;
  // Ends the barrier at the top of its next iteration, noted as a breakdown.
  void breakDown();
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

using UpdateSolution = int (*)(ClpPredictorCorrector*, CoinWorkDouble);

UpdateSolution clpUpdateSolution() {
  static const UpdateSolution own =
      qvx::engine::engineOwn<UpdateSolution>("_ZN21ClpPredictorCorrector14updateSolutionEd");
  return own;
}

// Clp's own definition of a replaced method. The barrier runs only once barrierGuardProblem found them all: this
// is a last line against calling ourselves.
template <typename Fn>
Fn present(Fn own, const char* method) {
  if (own) return own;
  std::fprintf(stderr, "quorvex: Clp's ClpPredictorCorrector::%s was not found\n", method);
  std::abort();
}

// The innermost BarrierBreakdown living on this thread: Clp's barrier runs on the thread that calls it.
thread_local qvx::engine::BarrierBreakdown* breakdown = nullptr;

// min (x - 1/2)^2 + (y - 1/2)^2 with x + y <= 1 over the unit box: every barrier run sets up its steps and its
// factorisation at least once.
bool probeSolve(qvx::engine::BarrierProbe& seen) {
  const int start[] = {0, 1, 2}, rowIndex[] = {0, 0};
  const double one[] = {1.0, 1.0}, lower[] = {0.0, 0.0}, upper[] = {1.0, 1.0}, cost[] = {-1.0, -1.0};
  const double rowLower[] = {-COIN_DBL_MAX}, rowUpper[] = {1.0};
  ClpSimplex model;
  model.setLogLevel(0);
  model.loadProblem(2, 1, start, rowIndex, one, lower, upper, cost, rowLower, rowUpper);
  const CoinBigIndex qStart[] = {0, 1, 2};
  const int qIndex[] = {0, 1};
  const double qValue[] = {2.0, 2.0};
  model.loadQuadraticObjective(2, qStart, qIndex, qValue);
  ClpSolve options = qvx::engine::withoutSigintHandler();
  options.setSolveType(ClpSolve::useBarrier);
  options.setPresolveType(ClpSolve::presolveOff);
  {
    const qvx::engine::BarrierProbeScope watch(seen);
    model.initialSolve(options);
  }
  return seen.setupForSolve && seen.setCholesky;
}

std::string guardProblem() {
  if (Clp_VersionMajor() != CLP_VERSION_MAJOR || Clp_VersionMinor() != CLP_VERSION_MINOR ||
      Clp_VersionRelease() != CLP_VERSION_RELEASE)
    return std::string("The barrier cannot run: Clp ") + Clp_Version() + " is loaded, and the library's guard of its "
           "barrier was built for Clp " CLP_VERSION;
  if (!clpSetupForSolve() || !clpUpdateSolution())
    return "The barrier cannot run: a part of Clp it needs was not found";
  qvx::engine::BarrierProbe seen;
  if (!probeSolve(seen))
    return "The barrier cannot run: Clp's calls do not reach the library's guard of its barrier, as libClp was "
           "loaded ahead of the library into the process's global scope";
  return {};
}

}  // namespace

qvx::engine::BarrierBreakdown::BarrierBreakdown() : outer_(breakdown) { breakdown = this; }

qvx::engine::BarrierBreakdown::~BarrierBreakdown() { breakdown = outer_; }

void qvx::engine::BarrierBreakdown::note() {
  if (breakdown) breakdown->happened_ = true;
}

const char* qvx::engine::barrierGuardProblem() {
  static const std::string problem = guardProblem();
  return problem.empty() ? nullptr : problem.c_str();
}

__attribute__((visibility("default"))) void ClpPredictorCorrector::setupForSolve(const int phase) {
  qvx::engine::markBarrierCall(false);
  const SetupForSolve own = present(clpSetupForSolve(), "setupForSolve");
  // A stopped factorisation left no factor and this iteration's solves a zero direction: the barrier takes no step,
  // and its event ends it at the top of the next iteration with the iterate it had.
  if (const auto* kkt = dynamic_cast<const qvx::engine::KktCholesky*>(cholesky_); kkt && kkt->stopped())
    stepLength_ = 0.0;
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

bool ClpPredictorCorrector::iterateFinite() const {
  const int n = numberRows_ + numberColumns_;
  auto finite = [n](const CoinWorkDouble* v) {
    return !v || std::all_of(v, v + n, [](CoinWorkDouble e) { return std::isfinite(e); });
  };
  return finite(solution_) && finite(diagonal_);
}

bool ClpPredictorCorrector::stepDiverges() const {
  constexpr CoinWorkDouble kClpAborts = 1e40;
  const auto passes = [](const CoinWorkDouble* v, const CoinWorkDouble* delta, CoinWorkDouble step, int n) {
    if (!v || !delta) return false;
    for (int i = 0; i < n; ++i)
      if (!(std::fabs(v[i] + step * delta[i]) < qvx::engine::kClpInfinity)) return true;
    return false;
  };
  // Clp keeps the row duals in the model's array, read as its working type.
  const auto* dual = reinterpret_cast<const CoinWorkDouble*>(dual_);
  return passes(solution_, deltaX_, actualPrimalStep_, numberRows_ + numberColumns_) ||
         passes(dual, deltaY_, actualDualStep_, numberRows_) || !(1e-4 * baseObjectiveNorm_ <= kClpAborts);
}

void ClpPredictorCorrector::breakDown() {
  qvx::engine::BarrierBreakdown::note();
  // Clp ends the barrier once its iteration count exceeds this, before it scales the diagonal. The count starts at
  // -1 and only the update skipped here raises it.
  maximumBarrierIterations_ = numberIterations_ - 1;
}

__attribute__((visibility("default"))) int ClpPredictorCorrector::updateSolution(CoinWorkDouble nextGap) {
  const UpdateSolution own = present(clpUpdateSolution(), "updateSolution");
  if (stepDiverges()) {
    breakDown();
    return 0;
  }
  const int result = own(this, nextGap);
  if (!iterateFinite()) breakDown();
  return result;
}
