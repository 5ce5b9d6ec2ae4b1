// What a MIP solve cut short by a stop (MaxTime, a stop asked from outside, a callback's terminate) returns. Where
// each search stood at a stop is a matter of timing, so no clock decides between them: the answer is the best of
// what they held, taken only where it holds for the model.
#pragma once

#include <OsiSolverInterface.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/mip/mip_results.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// One search's end, named for the log.
struct SearchEnd {
  const char* engine;
  MipEnd end;
};

// A MIP model's bounds and rows, read by row, and the solver that says which of its columns are integer; a solver
// may hold more columns (after byRow's) than the model judged.
struct MipRows {
  const CoinPackedMatrix& byRow;
  const double* colLower;
  const double* colUpper;
  const double* rowLower;
  const double* rowUpper;
  const OsiSolverInterface& types;
};

// Whether x (over the model's columns) meets its bounds, rows and integrality to the tolerances in s. An engine may
// round its integer columns after its own check, moving a row by up to IntFeasTol per unit coefficient: that much is
// allowed beside FeasibilityTol, unless x is a point as it stands (rounded false).
bool meetsMipModel(const MipRows& model, const double* x, const Settings& s, bool rounded = true);
// The same over si's own columns, bounds and rows.
bool meetsMipModel(const OsiSolverInterface& si, const double* x, const Settings& s, bool rounded = true);

// The ends of the searches that ran, the one the race chose first. A search that finished (optimal, infeasible)
// answers as it ended. Otherwise the answer is the best incumbent that meets model, with its engine's counts and
// reason, the solutions of every search that meet model, and the greatest bound that none of those contradicts (none
// when every one is contradicted); the log says whose incumbent and bound they are.
MipEnd answerAtStop(const std::vector<SearchEnd>& ends, const OsiSolverInterface& model, const Problem& p,
                    const LowerTriangle& q, const Settings& s, Progress& progress);

}  // namespace qvx::engine
