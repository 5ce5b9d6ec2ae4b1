// Whether a convex QP's point and multipliers are an optimum, judged relative to the size of the data: scaling the
// objective, a row or a column changes no verdict. And the step that makes a barrier's point pass it.
#pragma once

#include <ClpSimplex.hpp>
#include <functional>

#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// Largest violation of a row or bound at the model's current point, relative to the size of the side held at 1 at
// least (a side below 1 is met to the tolerance itself, as the answer's reader checks it); infinite where the point
// is not finite. A row's violation up to termRounding times the magnitude of its terms at the point
// is excused: an activity summed from terms of 7e9 that cancel to a side of 0.03 carries their rounding, 1e-6.
double worstViolation(const ClpSimplex& m, double termRounding = 0.0);

// The share of a row's terms that rounding takes in its activity, about 45 units in the last place of their sum.
constexpr double kTermRounding = 1e-14;

// Whether every entry of m's point (its columns) is finite and below Clp's infinity.
bool pointFinite(const ClpSimplex& m);

// Whether m's point and multipliers meet the KKT conditions of minimising (in m's direction) c'x + 1/2 x'Qx over
// m's rows and bounds: rows (beyond the rounding of their terms) and bounds to tol; multipliers finite and of the
// right sign to tol relative to the terms they are summed from (a column's reduced cost) or that they make (a row's
// multiplier times its coefficient, against each of its columns' terms), a wrong sign that stays below 1e-12 of the
// largest term, or of the largest term the objective's data make in a reduced cost at the point's size, being
// rounding; and a duality gap, summed as the magnitudes of the complementarity products, and the difference of the
// primal objective and the dual one the multipliers give, each within 1e-7 of the sum of the magnitudes of the primal
// objective's terms and within 1e-6 of that objective.
bool qpOptimumHolds(const ClpSimplex& m, const double* c, const LowerTriangle& q, double tol);

// The check of qpOptimumHolds, telling apart multipliers that meet it only with a dual objective whose terms are so
// large that their rounding exceeds the gap it allows: that objective, summed from the multipliers reported, is not
// the optimum's value. Multipliers that cancel on two equations of one column can grow so (1e17 at an optimum of 3).
enum class QpCheck { Fails, DualInRounding, Holds };
QpCheck qpOptimumCheck(const ClpSimplex& m, const double* c, const LowerTriangle& q, double tol);

// What m's multipliers lose of the objective: the complementarity products |u (v - side)| of each row and column at
// the finite side its multiplier's sign names, row activities summed anew from m's point. Zero at an exact optimum.
double sideMissesLoss(const ClpSimplex& m);

// sideMissesLoss against the size of the objective's terms at the point (at least 1). An optimum found on sides moved
// out answers for the sides as given only where this stays within the tolerance.
double pricedSideMisses(const ClpSimplex& m, const double* c, const LowerTriangle& q);

// Moves each curved column of m's point that is in no row, and that Q ties to no other column with room to move, to
// its minimiser given the others, within its bounds,
// and recomputes the reduced costs, where the objective does not get worse. A barrier leaves such a column a few
// digits short (its reduced cost of 1e-6 relative is no multiplier of a side); its exact place is one step away.
void settleRowFreeColumns(ClpSimplex& m, const double* c, const LowerTriangle& q);

// A bound on the optimum of m (below it when minimising, above when maximising), in m's objective with Clp's
// offset, that xbar and y prove whatever they are: by convexity the objective is at least its tangent at xbar,
// g'x + f(xbar) - g'xbar with g = c + Q xbar, and that linear function is at least the Lagrangian with y over the
// bounds and row ranges, each reduced cost g - A'y (recomputed here) taken at the side its sign names. A
// multiplier whose sign names an infinite side of its row counts as zero. NaN where a reduced cost beyond dualTol
// names an infinite side of its column: then y proves nothing.
double provenBound(const ClpSimplex& m, const double* xbar, const double* y, double dualTol);

// The quadratic objective m holds, as the lower triangle it was loaded from; empty when it has none.
LowerTriangle quadraticOf(const ClpSimplex& m);

// The optimum of the QP in m where its sides have moved a little since m's point and multipliers were one: the rows
// and bounds those name as binding, held at their sides as they now stand, solved exactly as a barrier's point is
// finished, and kept where the point and multipliers hold (as verifiedQpOptimum holds them). Whether m got it; else m
// is as it was.
bool optimumOnMovedSides(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol);

// For a barrier optimum (status 0) of the QP in m: whether it holds (see qpOptimumHolds); where it does not, or the
// barrier failed (status 4), activeSet is asked to put an active-set solver's optimum into m (false where it has
// none), which is kept, with status 0, where it holds. False when neither holds: m keeps the barrier's point and
// status (with 0, a feasible point that is not shown optimal). progress (may be null) gets a line on what was done.
bool verifiedQpOptimum(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                       const std::function<bool()>& activeSet, Progress* progress);

}  // namespace qvx::engine
