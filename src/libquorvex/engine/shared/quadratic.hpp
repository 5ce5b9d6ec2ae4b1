// The quadratic objective in Clp's form: f(x) = c'x + 1/2 x'Qx, Q passed as its lower triangle by columns.
#pragma once

#include <CoinTypes.hpp>
#include <vector>

#include "core/problem.hpp"

namespace qvx::engine {

struct LowerTriangle {
  int dim = 0;
  std::vector<CoinBigIndex> start;  // dim + 1; column j holds rows i >= j
  std::vector<int> row;
  std::vector<double> val;
  bool empty() const { return val.empty(); }
};

// Term c*x_i*x_j (i != j) adds c to Q_ij and Q_ji, so the triangle holds c once; c*x_i^2 adds 2c to Q_ii.
// Exact zeros after summation are dropped.
LowerTriangle lowerTriangle(const QuadTerms& terms, int dim);

// 1/2 x'Qx and its gradient Qx (added to grad); size (may be null) gets the sum of the magnitudes of the terms that
// make up each entry of Qx, the scale its rounding error goes with.
double halfQuadratic(const LowerTriangle& q, const double* x);
void addGradient(const LowerTriangle& q, const double* x, double* grad, double* size = nullptr);

}  // namespace qvx::engine
