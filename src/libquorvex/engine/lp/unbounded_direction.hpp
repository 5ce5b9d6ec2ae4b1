// Whether a convex QP (or an LP) over a nonempty feasible set is unbounded: a cheap test that rules it out on most
// models, and the LP that finds a direction along which the objective falls without end.
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

namespace qvx::engine {

// For a convex QP (or an LP) over a nonempty feasible set: a direction d of the set's recession cone with
// Qd = 0 and c'd < 0 makes the objective unbounded. Found by an LP over |d| <= 1; empty when there is none.
std::vector<double> unboundedDirection(const ClpSimplex& model);

// Whether ray (of model's columns, any length), scaled to the box |d| <= 1, is a direction unboundedDirection would
// take: within the recession cone, with Qd = 0, and along it the objective falls by more than the rounding of its
// terms, however slowly.
bool provesUnbounded(const ClpSimplex& model, const double* ray);

// False where the objective cannot fall without end along any direction d of the feasible set, so that the LP of
// unboundedDirection can be left out (on most models it costs as much as the barrier): d is zero on a column that
// is bounded on both sides, by its own bounds or by a row over it alone; and where Q restricted to the other
// columns is strictly diagonally dominant with a positive diagonal (in the objective's direction), it is positive
// definite there, so d'Qd > 0 for any other d, while an unbounded direction needs d'Qd = 0.
bool mayRecede(const ClpSimplex& model);

}  // namespace qvx::engine
