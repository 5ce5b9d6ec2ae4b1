// Convex QPs whose Hessian is diagonal (separable objectives), solved by a primal-dual interior point on the normal
// equations. With the Hessian diagonal the Newton system reduces to M H^-1 M', of the size of the rows, where Clp's
// barrier factorises the whole KKT system of columns, row slacks and rows, and spends most of its time on the vector
// work around it. The same iterations take QPs whose Hessian couples a dense block of columns, on a Newton system
// that factorises the block densely (dense_newton.hpp), or, where the block is a diagonal plus a product of low rank,
// on the normal equations of its factor form.
#pragma once

#include <ClpSimplex.hpp>

#include "engine/lp/dense_newton.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// Whether every entry of q lies on its diagonal.
bool diagonalOnly(const LowerTriangle& q);

// The most iterations the interior point takes.
constexpr int kSeparableIterations = 200;

enum class SeparableEnd {
  Optimal,  // m holds a point that meets the optimality conditions (qpOptimumHolds at tol), status 0
  Stopped,  // m's event handler asked for a stop: m holds the last iterate, status 5
  Failed,   // no optimum shown (numerical trouble, no progress, a dense column): m's point is none to keep
};

// Solves the QP in m (its rows, bounds, linear objective and direction, with q, diagonal, as its Hessian) from
// scratch, m's point, row activities and multipliers are set where it ends Optimal or Stopped, with the iteration
// count. A model that is infeasible or unbounded ends Failed, after no progress: its verdict is for others to give.
SeparableEnd separableOptimum(ClpSimplex& m, const LowerTriangle& q, double tol);

// Whether q couples its columns as a dense block (a covariance matrix held in full) that the interior point takes
// with a dense factorisation (see dense_newton.hpp), the rows being few enough: at least 50 columns coupled, at least
// a quarter of their pairs with an entry, and a factorisation of no more work than one of the normal equations may
// take (about 3900 columns). Not where an iteration limit (negative: none) below the interior point's own is set:
// that limit counts Clp's barrier iterations.
bool denseBlockRoute(const LowerTriangle& q, int rows, int iterationLimit);

// As separableOptimum, for a Hessian with entries off its diagonal. Where the block is a diagonal plus a product of
// low rank (see lowRankSplit), the iterations run on the normal equations of that factor form first; progress (may
// be null) is told so; split (may be null) is the block's split the convexity check found, taken in place of one of
// the iterations' own where it covers the block. A stop is heard between iterations: one dense factorisation of a
// block of 2000 columns takes about a tenth of a second.
SeparableEnd denseBlockOptimum(ClpSimplex& m, const LowerTriangle& q, double tol, Progress* progress,
                               const ColumnSplit* split = nullptr);

}  // namespace qvx::engine
