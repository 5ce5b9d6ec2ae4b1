#include "engine/quadratic.hpp"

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
    entries.push_back({std::minmax(i, j), i == j ? 2.0 * terms.val[k] : terms.val[k]});
  }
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

std::string convexityViolation(const LowerTriangle& q, int sense) {
  // Dense LDL' of sense*Q restricted to the columns that appear in it: columns outside the support do not change
  // definiteness, and the support of a practical objective is far smaller than the model.
  std::vector<int> local(q.dim, -1), support;
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      for (int v : {j, q.row[k]}) {
        if (local[v] < 0) {
          local[v] = 0;
          support.push_back(v);
        }
      }
    }
  }
  std::sort(support.begin(), support.end());
  const int n = static_cast<int>(support.size());
  for (int k = 0; k < n; ++k) local[support[k]] = k;

  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);  // lower triangle, a[r*n + c] with r >= c
  double scale = 0.0;
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const double v = sense * q.val[k];
      a[static_cast<std::size_t>(local[q.row[k]]) * n + local[j]] = v;
      scale = std::max(scale, std::fabs(v));
    }
  }
  const double tol = 1e-9 * std::max(scale, 1.0);
  for (int c = 0; c < n; ++c) {
    double* col = &a[0];
    const double d = col[static_cast<std::size_t>(c) * n + c];
    if (d < -tol) return "the quadratic objective is not convex (a pivot of its LDL' factorisation is negative)";
    if (d <= tol) {
      // A zero pivot leaves a positive semidefinite matrix only if the rest of its column is zero as well.
      for (int r = c + 1; r < n; ++r)
        if (std::fabs(col[static_cast<std::size_t>(r) * n + c]) > std::sqrt(tol))
          return "the quadratic objective is not convex (a zero pivot of its LDL' factorisation has a nonzero "
                 "column)";
      continue;
    }
    for (int r = c + 1; r < n; ++r) {
      const double lrc = col[static_cast<std::size_t>(r) * n + c] / d;
      if (lrc == 0.0) continue;
      for (int k = c + 1; k <= r; ++k)
        col[static_cast<std::size_t>(r) * n + k] -= lrc * col[static_cast<std::size_t>(k) * n + c];
    }
  }
  return {};
}

double halfQuadratic(const LowerTriangle& q, const double* x) {
  double sum = 0.0;
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int i = q.row[k];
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
      if (i == j) continue;
      grad[j] += q.val[k] * x[i];
      if (size) size[j] += std::fabs(q.val[k] * x[i]);
    }
  }
}

}  // namespace qvx::engine
