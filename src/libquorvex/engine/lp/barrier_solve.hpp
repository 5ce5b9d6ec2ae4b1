// Clp's barrier and its crossover, on a copy of the model rescaled to sizes near 1, once feasibility and
// boundedness are settled; and a QP optimum that fails the optimality check sought again at a tighter gap.
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

#include "engine/patches/crossover_guard.hpp"
#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

struct BarrierEnd {
  CrossoverGuard::Outcome crossover = CrossoverGuard::Outcome::NotRun;
  // With status 0: whether the point is shown optimal. A QP's is checked (see verifiedQpOptimum); one that fails is
  // a feasible point, no more.
  bool shownOptimal = true;
  // The barrier's iterate stopped being finite (status 4).
  bool overflowed = false;
  // A limit or a stop came in the checks before the barrier: m holds no point of the solve.
  bool stoppedBefore = false;
  // The barrier on a QP used up its own iterations without converging (status 0 then: a point for the check, no
  // more).
  bool capped = false;
};

// Clp's barrier measures its slacks and complementarity in absolute terms. Where bounds or the optimum reach
// about 1e13, a slack drowns in the rounding of x (it comes out negative) or every dual steps to exactly zero;
// either leaves the predicted complementarity gap at zero, and the centring step then asserts on a zero target
// (ClpPredictorCorrector::setupForSolve). So the barrier runs on a copy where column j is x = shift + scale * y,
// measured from one of its finite bounds in units of the size its optimum is expected to have; rows and the
// objective are divided by their largest coefficients. Only sizes far from 1 are changed (see scaleFor), save a
// small quadratic objective's. Rows without entries that every point meets are left out of the copy.
//
// A column's expected size is the minimiser of the objective along it alone, clipped to its bounds, and with
// byRows to the bounds its rows imply as well. Those can put a column of a small coefficient far out (1.1e9, the
// barrier ending 2000 off the equation that holds it there), but sizing it so alone where other columns go as far
// with no bound to show it leaves its rows' other coefficients in the rounding of its own: the barrier on such a
// copy ran off where the first sizes served. So the rows' sizes are a second try.
class Rescaled {
 public:
  // gapShare: the copy's dual tolerance, which bounds the gap the barrier ends at, as a share of model's.
  Rescaled(const ClpSimplex& model, double gapShare, bool byRows = false);
  ClpSimplex& work() { return work_; }
  // Whether the bounds the rows imply changed the scale of any column (with byRows).
  bool sizedByRows() const { return sizedByRows_; }
  // Puts the copy's point, multipliers, basis and status into model in the original units.
  void mapBack(ClpSimplex& model) const;
  // HiGHS's active-set optimum of the copy, put into model as mapBack does; false, model unchanged, where there is
  // none. The copy's units keep a far optimum (1e15) within what HiGHS takes for finite.
  bool activeSetOptimum(ClpSimplex& model);

 private:
  ClpSimplex work_;
  std::vector<double> shift_, scale_, rowScale_, rowShift_;
  std::vector<int> kept_;  // the model's row of each row of the copy
  double objScale_ = 1.0;
  bool sizedByRows_ = false;
};

// The barrier and its crossover on model, through its rescaled copy, once feasibility and boundedness are settled.
BarrierEnd barrierOnly(ClpSimplex& model, Rescaled& rescaled, bool presolve, double tol);

// Clp's barrier ends once its primal and dual objectives differ by less than the dual tolerance: relative to the
// objective where it is 1 or more, in absolute terms below that. The optimality check holds the complementarity gap
// to the same share of the objective's terms, so a barrier point is left on the check's edge (gaps of 1.1e-7 to
// 2.4e-7 of its terms fail it), and an optimum of 1e-2 (a portfolio's variance) can be left with five digits. The
// active-set fallback behind the check takes seconds where the barrier took a tenth and ends no better on such
// models (its multipliers leave gaps of 1e-6). So a point that fails the check is sought again by the barrier, at a
// tenth of the tolerance, scaled to the objective where that is below 1; its answer stands where it ends optimal
// and holds or is no worse than the first, and goes through the same check.
void sharpenOptimum(ClpSimplex& model, const LowerTriangle& q, bool presolve, double tol);

}  // namespace qvx::engine
