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

void takeResults(const MipEnd& end, const Problem& p, const LowerTriangle& q, const Settings& s, Progress& progress,
                 Solution& out);

}  // namespace qvx::engine
