// How a branch and bound ended, whichever engine ran it, and the one way that becomes the user's Solution.
#pragma once

#include <vector>

#include "core/problem.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Solutions are over the engine model's columns, the user's first; objective values are the internal ones
// (minimising sense * objective, without the constant).
struct MipEnd {
  enum class Kind { Optimal, Infeasible, Unbounded, InfOrUnbounded, Limit };
  Kind kind = Kind::Limit;
  const double* best = nullptr;  // for Unbounded, a point of the model, which proves it
  std::vector<const double*> saved;  // earlier incumbents, any order
  double bound = 0.0;
  long long nodes = 0, iterations = 0;
  int solutions = 0;
  const char* why = "Search stopped early";  // for a Limit
};

// The start an engine was given (over the engine model's columns) where it is better than the point the engine
// ended on, which then joins the earlier incumbents. Cbc's driver, given the optimum as its start, can show that
// nothing beats it and still hand back another point of its own, with the start's objective as its bound.
void keepBetterStart(MipEnd& end, const std::vector<double>& start, const Problem& p, const LowerTriangle& q,
                     Progress& progress);

// Whether two of the user's objective values (with the constant), a point's and a bound's, lie within the MIP
// tolerances of each other, measured as the engines measure a gap (relative to the larger of the two), with room for
// the rounding of the point's objective.
bool withinMipGap(double objective, double bound, const Settings& s);

void takeResults(const MipEnd& end, const Problem& p, const LowerTriangle& q, const Settings& s, Progress& progress,
                 Solution& out);

}  // namespace qvx::engine
