// What the semidefinite engines take and give back, in the terms of the primal standard form.
#pragma once

#include <cmath>
#include <vector>

namespace qvx::engine {

struct SdpOptions {
  int maxIterations = 500;
  double gapTol = 1e-8;     // relative duality gap (sdpGap)
  double primalTol = 1e-8;  // primal infeasibility
  double dualTol = 1e-8;    // dual infeasibility
  int sense = 1;            // to print the objective in the user's sense
};

// The objectives' gap relative to their size, which gapTol bounds.
inline double sdpGap(double primalObj, double dualObj) {
  return std::fabs(primalObj - dualObj) / (1.0 + std::fabs(primalObj) + std::fabs(dualObj));
}

struct SdpResult {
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

}  // namespace qvx::engine
