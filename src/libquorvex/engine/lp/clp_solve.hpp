// Continuous models through Clp: LP by simplex or barrier, convex QP by barrier. The QP's route: feasibility settled
// (by the model's structure, HiGHS or Clp's simplex), the interior point on a dense Hessian, the search for an
// unbounded direction, the interior point on the normal equations for a separable one, else Clp's barrier on a
// rescaled copy, its small optimum sharpened, and the optimum checked (HiGHS's active set where it fails).
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/lp/barrier_solve.hpp"
#include "engine/lp/dense_newton.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"
#include "engine/shared/warm_start.hpp"

namespace qvx::engine {

// split (may be null): the split of Q's dense block that showed it convex (see convexityViolation).
int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const ColumnSplit* split,
                    const WarmStart& warm, const Settings& s, Progress& progress, Solution& out);

// Barrier (with crossover) on m, guarded: feasibility is decided first, by m's structure where it shows a point
// exists, else by HiGHS or the simplex (m then holds the simplex's proof of infeasibility, status 1), an unbounded
// QP gets status 2 with its direction in ray, and an "optimal" point that violates the constraints, or one the
// barrier overflowed on, gives status 4. A QP's optimum is checked at the data's own scale; where it fails, or the
// barrier ended with status 4, HiGHS's active-set optimum takes its place if it passes the same check. A QP whose
// rows and bounds a point meets only within tol is solved with the sides that point misses moved out past it, and
// checked on its own sides.
// progress (may be null) gets a line on what was done; split (may be null) goes to denseBlockOptimum.
BarrierEnd barrierChecked(ClpSimplex& m, bool presolve, double tol, std::vector<double>& ray, Progress* progress,
                          const ColumnSplit* split = nullptr);

}  // namespace qvx::engine
