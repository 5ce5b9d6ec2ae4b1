// What every solve settles before an engine sees the model, whatever the engine: sides that no point can meet
// (the engines assert on a lower side of +infinity), and a stop that holds before any work.
#pragma once

#include "core/problem.hpp"
#include "engine/progress.hpp"

namespace qvx::engine {

// True when the model is infeasible by its bounds alone: a column or row whose lower side is +infinity or
// whose upper side is -infinity. Logs which one and fills out (Status INFEASIBLE, no point).
bool infeasibleSides(const Problem& p, Progress& progress, Solution& out);

// True when the solve must not start (MaxTime 0, or a stop already asked): logs why and fills out (no point).
bool stoppedBeforeStart(Progress& progress, Solution& out);

}  // namespace qvx::engine
