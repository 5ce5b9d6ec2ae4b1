// Where a bound or a value becomes infinite, one name per threshold, and one reading of it: a value at the
// threshold or beyond is infinite (>=), a smaller one is finite (<). The model's own threshold is core's kInfinity
// (1e20): a side at or beyond it is open, and the engines are handed that side as their own infinity.
#pragma once

#include "core/problem.hpp"

namespace qvx::engine {

// Clp's and Cbc's: they give an open side as COIN_DBL_MAX and read any side at or beyond 1e30 as open.
constexpr double kClpInfinity = 1e30;

// The largest cost Clp's simplex takes: ClpSimplex::createRim asserts every cost it is handed below it, which aborts
// the process.
constexpr double kClpCostLimit = 1e25;

// HiGHS's (its option infinite_bound): it reads any side at or beyond 1e20 as open.
constexpr double kHighsInfinity = 1e20;

}  // namespace qvx::engine
