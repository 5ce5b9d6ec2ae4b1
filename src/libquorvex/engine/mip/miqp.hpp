// Convex MIQP by outer approximation inside Cbc: an epigraph column t carries the objective, tangent cuts
// t >= f(x0) + grad f(x0)'(x - x0) are added at nodes, and every incumbent is re-optimised as a QP over its
// continuous part. Cbc cannot branch on a quadratic objective itself (its node LPs would ignore Q).
#pragma once

#include <CbcModel.hpp>
#include <memory>
#include <optional>

#include "core/problem.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Adds t and the first tangent (at the continuous optimum) to m.solver and returns the model to branch on.
// Returns null with decidedStatus set when the continuous relaxation already settles the model (infeasible,
// unbounded), or when a stop (time, outside request) cut it short (QVX_UNKNOWN).
std::unique_ptr<CbcModel> outerApproximationModel(MipModel& m, const Problem& p, const LowerTriangle& q,
                                                  const Settings& s, Progress& progress, int& decidedStatus);

// Once the search on a model made here closed an assignment of the integers whose best point was not shown optimal,
// its end is no proof of optimality: the least bound (t, in the internal sense) such an assignment was closed at.
// None for any other model.
std::optional<double> unprovenBound(const CbcModel& model);

}  // namespace qvx::engine
