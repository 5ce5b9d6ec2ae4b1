// The multipliers an LP optimum reports (row duals and reduced costs) checked against the model's own data, and
// settled by a warm simplex pass where they do not hold: postsolve can hand back multipliers that no longer fit
// the full model's point.
#pragma once

#include <ClpSimplex.hpp>

#include "engine/lp/clp_watch.hpp"

namespace qvx::engine {

// The largest fault of m's multipliers at m's point, each relative to the size of the terms it is made of:
// a reduced cost that differs from c - A'y, a multiplier whose sign asks for an infinite side, or one that is
// nonzero on a row or column that stays off the side its sign names (complementarity). Zero for exact duals.
double dualFault(const ClpSimplex& m);

// Whether m's optimum (status 0, linear objective) carries multipliers within 1e-9 of exact (see dualFault); when
// not, they are recomputed by the simplex from m's basis, without presolve, and failing that from a cold start.
// Returns false when no pass made them hold, or a stop ended the passes (m's status then says so).
bool settleDuals(ClpSimplex& m, ClpWatch& watch);

}  // namespace qvx::engine
