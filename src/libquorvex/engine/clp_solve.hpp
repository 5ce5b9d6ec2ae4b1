// Continuous models through Clp: LP by simplex or barrier, convex QP by barrier.
#pragma once

#include "core/problem.hpp"
#include "engine/column_data.hpp"
#include "engine/progress.hpp"
#include "engine/quadratic.hpp"
#include "engine/settings.hpp"
#include "engine/solve.hpp"

namespace qvx::engine {

int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
                    const Settings& s, Progress& progress, Solution& out);

// Objective of the user's model at x: c'x + 1/2 x'Qx + constant.
double userObjective(const Problem& p, const LowerTriangle& q, const double* x);

}  // namespace qvx::engine
