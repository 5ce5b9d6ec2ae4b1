/*
 * Builds the lower triangle of Q by columns from quadratic terms, and evaluates 1/2 x'Qx and Qx
 * from it. Each term is keyed at (smaller index, larger index), so row >= column holds. Summing
 * and dropping zeros happen before the column counts are built.
 */
#include "engine/shared/quadratic.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/sparse_merge.hpp"

namespace qvx::engine {

LowerTriangle lowerTriangle(const QuadTerms& terms, int dim) {
  // At (column, row) of the lower triangle, the diagonal doubled.
  std::vector<std::pair<std::pair<int, int>, double>> entries;
  entries.reserve(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const int i = terms.row[k], j = terms.col[k];
    // 3 x1^2 becomes Q11 = 6, since 1/2 * 6 * x1^2 gives back 3 x1^2.
    entries.push_back({std::minmax(i, j), i == j ? 2.0 * terms.val[k] : terms.val[k]});
  }
  // x0*x1 and x1*x0 land on the same key (0,1) and are summed. The loop below relies on the
  // entries coming grouped by ascending column.
  sortAndMerge(entries, Repeats::sum, Zeros::drop);

  LowerTriangle q;
  q.dim = dim;
  q.start.assign(dim + 1, 0);
  for (const auto& [at, val] : entries) {
    q.row.push_back(at.second);
    q.val.push_back(val);
    ++q.start[at.first + 1];
  }
  for (int j = 0; j < dim; ++j) q.start[j + 1] += q.start[j];
  return q;
}

double halfQuadratic(const LowerTriangle& q, const double* x) {
  double sum = 0.0;
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int i = q.row[k];
      // Off-diagonal entries count once in full, standing for Q_ij and Q_ji at a half each;
      // diagonal entries count a half.
      sum += (i == j ? 0.5 : 1.0) * q.val[k] * x[i] * x[j];
    }
  }
  return sum;
}

void addGradient(const LowerTriangle& q, const double* x, double* grad, double* size) {
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int i = q.row[k];
      grad[i] += q.val[k] * x[j];
      if (size) size[i] += std::fabs(q.val[k] * x[j]);
      // A diagonal entry adds to grad once; an off-diagonal one adds to both entries i and j.
      if (i == j) continue;
      grad[j] += q.val[k] * x[i];
      if (size) size[j] += std::fabs(q.val[k] * x[i]);
    }
  }
}

}  // namespace qvx::engine
