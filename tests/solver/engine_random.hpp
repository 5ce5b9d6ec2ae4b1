// Deterministic random models for the engine suites.
#pragma once

#include <cmath>
#include <random>

#include "engine_fixture.hpp"

namespace qvx::testing {

// A feasible, bounded LP: max c'x over 0 <= x <= 10 with rows of nonnegative coefficients and mixed senses.
inline Problem randomLp(int rows, int cols, unsigned seed, char type = 'C') {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coef(0.0, 1.0);
  Model m;
  m.p.sense = -1;
  for (int j = 0; j < cols; ++j) m.var(1.0 + 9.0 * coef(rng), 0.0, 10.0, type);
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    for (int j = 0; j < cols; ++j)
      if (coef(rng) < 0.3) terms.emplace_back(j, std::round(1 + 20 * coef(rng)));
    const double rhs = 10.0 + 100.0 * coef(rng);
    if (i % 7 == 3)
      m.row(terms, 1.0, rhs);  // a range
    else
      m.row(terms, -kInf, rhs);
  }
  return m.p;
}

// A market split instance (Cornuejols and Dawande): a handful of dense equality rows over binaries, with slacks
// priced in the objective (without them the rows are almost surely infeasible over the binaries). Branch and bound
// needs minutes on it, so any early end is the stop's doing.
inline Problem marketSplit(int rows, int cols, unsigned seed, bool slacks = true) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(0, 99);
  Model m;
  for (int j = 0; j < cols; ++j) m.var(0.0, 0.0, 1.0, 'B');
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    double sum = 0.0;
    for (int j = 0; j < cols; ++j) {
      const double a = coef(rng);
      terms.emplace_back(j, a);
      sum += a;
    }
    if (slacks) {
      terms.emplace_back(m.var(1.0), 1.0);
      terms.emplace_back(m.var(1.0), -1.0);
    }
    const double rhs = std::floor(sum / 2);
    m.row(terms, rhs, rhs);
  }
  return m.p;
}

}  // namespace qvx::testing
