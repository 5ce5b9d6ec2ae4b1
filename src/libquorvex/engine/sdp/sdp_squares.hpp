// Convex quadratic parts as sums of squares, the form in which the semidefinite engine takes them.
#pragma once

#include <string>
#include <vector>

#include "core/problem.hpp"

namespace qvx::engine {

struct SparseVec {
  std::vector<Index> ind;
  std::vector<double> val;
};

// sum_k (f_k'x)^2 / d(x) with the divisor d(x) = divisorConst + divisor'x: a convex quadratic form has d = 1; a
// second-order cone ||Fx||^2 <= t^2 (t >= 0) is sum (f_k'x)^2 / t <= t, and the rotated one ||Fx||^2 <= 2 t u is
// sum (f_k'x)^2 / (2t) <= u. Each square becomes a 2x2 semidefinite block [[d(x), f'x], [f'x, z]], whose z
// bounds (f'x)^2 / d(x) from above and stands for it in the row.
struct SquareSum {
  std::vector<SparseVec> squares;
  double divisorConst = 1.0;
  SparseVec divisor;
  SparseVec extra;  // linear terms the row gains (the cone's right-hand side, moved left)
};

// x'Sx for the terms c * x_i * x_j as a sum of squares, S positive semidefinite; empty when it is, otherwise why
// not. A pivoted Cholesky factorisation on the support of S, so a singular S keeps its sparsity.
std::string convexSquares(const QuadTerms& terms, SquareSum& out);

// For a row x'Sx <= 0 without linear terms: the same, or a second-order cone (plain or rotated) whose head
// variables have one sign by their bounds.
std::string coneSquares(const QuadTerms& terms, const std::vector<double>& lb, const std::vector<double>& ub,
                        SquareSum& out);

}  // namespace qvx::engine
