// Continuous models through Clp: LP by simplex or barrier, convex QP by barrier.
#pragma once

#include <ClpSimplex.hpp>

#include "core/problem.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/patches/crossover_guard.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"
#include "engine/shared/warm_start.hpp"

namespace qvx::engine {

int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
                    const Settings& s, Progress& progress, Solution& out);

// Clp's dual simplex, with an infeasible verdict that its ray does not prove handed to the primal simplex.
void dualVerified(ClpSimplex& m);

struct BarrierEnd {
  CrossoverGuard::Outcome crossover = CrossoverGuard::Outcome::NotRun;
  // With status 0: whether the point is shown optimal. A QP's is checked (see verifiedQpOptimum); one that fails is
  // a feasible point, no more.
  bool shownOptimal = true;
  // The barrier's iterate stopped being finite (status 4).
  bool overflowed = false;
  // A limit or a stop came in the checks before the barrier: m holds no point of the solve.
  bool stoppedBefore = false;
};

// Barrier (with crossover) on m, guarded: feasibility is decided first, by m's structure where it shows a point
// exists, else by HiGHS or the simplex (m then holds the simplex's proof of infeasibility, status 1), an unbounded
// QP gets status 2 with its direction in ray, and an "optimal" point that violates the constraints, or one the
// barrier overflowed on, gives status 4. A QP's optimum is checked at the data's own scale; where it fails, or the
// barrier ended with status 4, HiGHS's active-set optimum takes its place if it passes the same check.
// progress (may be null) gets a line on what was done.
BarrierEnd barrierChecked(ClpSimplex& m, bool presolve, double tol, std::vector<double>& ray, Progress* progress);

// Objective of the user's model at x: c'x + 1/2 x'Qx + constant.
double userObjective(const Problem& p, const LowerTriangle& q, const double* x);

}  // namespace qvx::engine
