/*
 * Solves a small square dense system for its least-norm least-squares answer with LAPACK's dgelss.
 * Rows are scaled first and columns second, so that the rank cut measures structure. dgelss is
 * called twice, first to ask for its workspace and then to solve. The column scales are then
 * applied to the result.
 */
#include "engine/shared/dense_least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b, const int* ldb,
             double* s, const double* rcond, int* rank, double* work, const int* lwork, int* info);
}

namespace qvx::engine {

bool leastNormSolve(int dim, std::vector<double>& k, std::vector<double>& rhs) {
  if (dim == 0) return true;
  constexpr double kRankCut = 1e-12;
  // k is column-major, so entry (r, col) lives at col * dim + r.
  auto entry = [&](int r, int col) -> double& { return k[static_cast<std::size_t>(col) * dim + r]; };
  // Without it a row of 1e-3 or an optimum of 1e11 would sink below the cut or hide the rest.
  std::vector<double> rowScale(dim, 0.0), colScale(dim, 1.0);
  for (int col = 0; col < dim; ++col)
    for (int r = 0; r < dim; ++r) rowScale[r] = std::max(rowScale[r], std::fabs(entry(r, col)));
  for (int r = 0; r < dim; ++r) {
    // An all-zero row keeps scale 1. A row whose largest entry is 1e-3 gets 1e3, and its rhs is
    // scaled with it.
    rowScale[r] = rowScale[r] > 0.0 ? 1.0 / rowScale[r] : 1.0;
    rhs[r] *= rowScale[r];
  }
  // Column maxima are taken on the row-scaled entries, which is why the rows are scaled first.
  for (int col = 0; col < dim; ++col) {
    double largest = 0.0;
    for (int r = 0; r < dim; ++r) largest = std::max(largest, std::fabs(entry(r, col) *= rowScale[r]));
    colScale[col] = largest > 0.0 ? 1.0 / largest : 1.0;
    for (int r = 0; r < dim; ++r) entry(r, col) *= colScale[col];
  }
  std::vector<double> singular(dim);
  int rank = 0, info = 0, lwork = -1, one = 1;
  double query = 0.0;
  // With lwork -1, dgelss only reports the workspace it needs, in query.
  dgelss_(&dim, &dim, &one, k.data(), &dim, rhs.data(), &dim, singular.data(), &kRankCut, &rank, &query, &lwork,
          &info);
  if (info != 0) return false;
  lwork = std::max(static_cast<int>(query), 1);
  std::vector<double> work(lwork);
  dgelss_(&dim, &dim, &one, k.data(), &dim, rhs.data(), &dim, singular.data(), &kRankCut, &rank, work.data(), &lwork,
          &info);
  if (info != 0) return false;
  // The scaled system is solved for y with z = colScale * y, so each entry is multiplied back by
  // its column's scale.
  for (int col = 0; col < dim; ++col) rhs[col] *= colScale[col];
  return true;
}

}  // namespace qvx::engine
