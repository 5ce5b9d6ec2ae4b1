// The multipliers an LP optimum reports (row duals and reduced costs) checked against the model's own data, and
// settled by a warm simplex pass where they do not hold: postsolve can hand back multipliers that no longer fit
// the full model's point.
#pragma once

#include <ClpSimplex.hpp>

#include "engine/shared/clp_watch.hpp"

namespace qvx::engine {

// Whether m's optimum (status 0, linear objective) carries exact multipliers, to 1e-9 relative to the terms each is
// made of: every reduced cost is c - A'y, no multiplier's sign asks for an infinite side, and a multiplier is
// nonzero only on a row or column that meets the side its sign names. When not, they are recomputed by the simplex
// from m's basis, without presolve, and failing that from a cold start. Returns false when no pass made them hold,
// or a stop ended the passes (m's status then says so).
bool settleDuals(ClpSimplex& m, ClpWatch& watch);

}  // namespace qvx::engine
