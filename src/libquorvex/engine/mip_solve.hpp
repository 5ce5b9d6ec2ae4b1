// Mixed-integer models through Cbc; with a quadratic objective, by outer approximation (see miqp.hpp).
#pragma once

#include "core/problem.hpp"
#include "engine/column_data.hpp"
#include "engine/progress.hpp"
#include "engine/quadratic.hpp"
#include "engine/settings.hpp"
#include "engine/solve.hpp"

namespace qvx::engine {

int solveMip(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
             const Settings& s, Progress& progress, Solution& out);

}  // namespace qvx::engine
