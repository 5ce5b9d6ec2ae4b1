// Models with semidefinite variables or rows, or quadratic constraints: solved by DSDP in primal form, with
// convex quadratic parts and second-order cones as small semidefinite blocks.
#pragma once

#include "core/engine_api.hpp"
#include "core/problem.hpp"
#include "engine/shared/progress.hpp"

namespace qvx::engine {

// True for a model that only the semidefinite engine takes.
bool needsConicEngine(const Problem& p);

// Returns 0 (also when a limit stopped the solve) or an error code: QVX_ABORT_SOLVER_NOT_AVAILABLE, logged with its
// reason, for what the engine cannot solve exactly; QVX_INTERIOR_NUMERIC when it ends without a usable point.
int solveConic(const Problem& p, const ParamView& params, Progress& progress, Solution& out);

}  // namespace qvx::engine
