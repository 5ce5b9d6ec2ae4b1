// Runs DSDP on a model in primal standard form. Each call owns its DSDP objects; DSDP itself is not reentrant, so
// concurrent calls take turns.
#pragma once

#include <vector>

#include "engine/progress.hpp"
#include "engine/sdp_form.hpp"

namespace qvx::engine {

struct DsdpOptions {
  int maxIterations = 500;
  double gapTol = 1e-8;     // relative duality gap
  double primalTol = 1e-8;  // primal infeasibility
  double dualTol = 1e-8;    // dual infeasibility (DSDP's r)
  int sense = 1;            // to print the objective in the user's sense
};

struct DsdpResult {
  enum class Stop { Converged, IterationLimit, TimeLimit, Numerical, EmptyRowInfeasible };
  // What a converged run found: both forms feasible, or the model infeasible (its dual unbounded), or the dual
  // infeasible (the model unbounded when it is feasible).
  enum class Type { Unknown, Feasible, Infeasible, DualInfeasible };
  Stop stop = Stop::Numerical;
  Type type = Type::Unknown;
  const char* why = "";  // for a numerical stop
  bool hasPoint = false;
  bool feasibilityOnly = false;  // the form has no objective: multipliers are zero
  int iterations = 0;
  double primalObj = 0.0, dualObj = 0.0;  // of the form, constant included
  std::vector<double> x, y;               // per column, per row of the form
  std::vector<std::vector<double>> blocks;  // per block, packed lower triangle
};

// Stops when progress says it must (MaxTime, a stop asked from outside): Stop::TimeLimit.
DsdpResult runDsdp(const ConicForm& form, const DsdpOptions& options, Progress& progress);

}  // namespace qvx::engine
