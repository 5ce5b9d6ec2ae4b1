#include "engine/lp/dense_newton.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/shared/subnormals_as_zero.hpp"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t, std::size_t,
            std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda, const double* x,
            const int* incx, const double* beta, double* y, const int* incy, std::size_t);
}

namespace qvx::engine {

namespace {

// The identity's multiple added where a factorisation fails starts at kLeastDelta of the largest diagonal entry and
// grows by kDeltaGrowth up to kMostDelta, as on the normal equations: it changes the directions only, the residuals
// being computed exactly at every iteration.
constexpr double kLeastDelta = 1e-14, kMostDelta = 1e-6, kDeltaGrowth = 100.0;

using Index = std::ptrdiff_t;

// Cholesky factor of the lower triangle of a (order n) in place; false where a pivot is not positive.
bool cholesky(double* a, int n) {
  if (n == 0) return true;
  int info = 0;
  dpotrf_("L", &n, a, &n, &info, 1);
  return info == 0;
}

// Overwrites v with (L L')^-1 v for the Cholesky factor L of order n. Two triangular solves of one vector: LAPACK's
// solve would copy the whole factor into BLAS's blocked layout for each of them.
void choleskySolve(const std::vector<double>& l, int n, double* v) {
  if (n == 0) return;
  const int inc = 1;
  dtrsv_("L", "N", "N", &n, l.data(), &n, v, &inc, 1, 1, 1);
  dtrsv_("L", "T", "N", &n, l.data(), &n, v, &inc, 1, 1, 1);
}

double largestDiagonal(const std::vector<double>& a, int n) {
  double most = 0.0;
  for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(a[static_cast<Index>(i) * n + i]));
  return most;
}

}  // namespace

DenseNewton::DenseNewton(int rows, const std::vector<int>& start, const std::vector<int>& index,
                         const std::vector<double>& value, std::vector<int> block, std::vector<double> off)
    : m_(rows), n_(static_cast<int>(start.size()) - 1), nd_(static_cast<int>(block.size())), start_(start),
      index_(index), value_(value), block_(std::move(block)), at_(n_, -1), off_(std::move(off)),
      k_(off_.size()), rowsOfBlock_(static_cast<std::size_t>(nd_) * m_, 0.0), w_(rowsOfBlock_.size()),
      s_(static_cast<std::size_t>(m_) * m_), sFactor_(s_.size()), hinv_(n_, 0.0) {
  for (int b = 0; b < nd_; ++b) {
    const int j = block_[b];
    at_[j] = b;
    for (int k = start_[j]; k < start_[j + 1]; ++k) rowsOfBlock_[static_cast<Index>(index_[k]) * nd_ + b] = value_[k];
  }
}

double denseNewtonFlops(double block, double rows) {
  const double d = block, m = rows;
  return d * d * d / 3.0 + d * d * m + d * m * m + m * m * m / 3.0;
}

void DenseNewton::addOffDiagonal(const double* v, double* out) const {
  if (nd_ == 0) return;
  std::vector<double> inBlock(nd_), product(nd_, 0.0);
  for (int b = 0; b < nd_; ++b) inBlock[b] = v[block_[b]];
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  dsymv_("L", &nd_, &one, off_.data(), &nd_, inBlock.data(), &inc, &zero, product.data(), &inc, 1);
  for (int b = 0; b < nd_; ++b) out[block_[b]] += product[b];
}

bool DenseNewton::factorBlock(const double* h, double delta) {
  std::copy(off_.begin(), off_.end(), k_.begin());
  for (int b = 0; b < nd_; ++b) k_[static_cast<Index>(b) * nd_ + b] = h[block_[b]] + delta;
  return cholesky(k_.data(), nd_);
}

bool DenseNewton::factorRows(double delta) {
  sFactor_ = s_;
  for (int i = 0; i < m_; ++i) sFactor_[static_cast<Index>(i) * m_ + i] += delta;
  return cholesky(sFactor_.data(), m_);
}

bool DenseNewton::factorize(const double* h) {
  const SubnormalsAsZero flush;
  double most = 0.0;
  for (int b = 0; b < nd_; ++b) most = std::max(most, h[block_[b]]);
  bool factored = blockDelta_ == 0.0 && factorBlock(h, 0.0);
  for (double delta = std::max(blockDelta_, kLeastDelta); !factored && delta <= kMostDelta; delta *= kDeltaGrowth)
    if ((factored = factorBlock(h, delta * std::max(1.0, most)))) blockDelta_ = delta;
  if (!factored) return false;
  if (m_ == 0) return true;

  // S = (L^-1 M_b')' (L^-1 M_b') + M_o diag(1/h) M_o', b the block's columns and o the others.
  w_ = rowsOfBlock_;
  std::fill(s_.begin(), s_.end(), 0.0);
  const double one = 1.0, zero = 0.0;
  if (nd_ > 0) {
    dtrsm_("L", "L", "N", "N", &nd_, &m_, &one, k_.data(), &nd_, w_.data(), &nd_, 1, 1, 1, 1);
    dsyrk_("L", "T", &m_, &nd_, &one, w_.data(), &nd_, &zero, s_.data(), &m_, 1, 1);
  }
  for (int j = 0; j < n_; ++j) {
    if (at_[j] >= 0) continue;
    hinv_[j] = 1.0 / h[j];
    for (int k = start_[j]; k < start_[j + 1]; ++k)
      for (int l = start_[j]; l < start_[j + 1]; ++l)
        if (index_[l] >= index_[k]) s_[static_cast<Index>(index_[k]) * m_ + index_[l]] += value_[k] * value_[l] * hinv_[j];
  }
  if (rowDelta_ == 0.0 && factorRows(0.0)) return true;
  const double scale = std::max(1.0, largestDiagonal(s_, m_));
  for (double delta = std::max(rowDelta_, kLeastDelta); delta <= kMostDelta; delta *= kDeltaGrowth)
    if (factorRows(delta * scale)) {
      rowDelta_ = delta;
      return true;
    }
  return false;
}


void DenseNewton::solve(const double* g, const double* r, double* dv, double* dy) {
  // dv = H^-1 (g + M'dy) with (M H^-1 M') dy = r - M H^-1 g.
  std::vector<double> inBlock(nd_);
  for (int b = 0; b < nd_; ++b) inBlock[b] = g[block_[b]];
  choleskySolve(k_, nd_, inBlock.data());
  for (int i = 0; i < m_; ++i) dy[i] = r[i];
  for (int j = 0; j < n_; ++j) {
    const double hg = at_[j] >= 0 ? inBlock[at_[j]] : hinv_[j] * g[j];
    for (int k = start_[j]; k < start_[j + 1]; ++k) dy[index_[k]] -= value_[k] * hg;
  }
  choleskySolve(sFactor_, m_, dy);
  for (int j = 0; j < n_; ++j) {
    double sum = g[j];
    for (int k = start_[j]; k < start_[j + 1]; ++k) sum += value_[k] * dy[index_[k]];
    dv[j] = sum;
  }
  for (int b = 0; b < nd_; ++b) inBlock[b] = dv[block_[b]];
  choleskySolve(k_, nd_, inBlock.data());
  for (int j = 0; j < n_; ++j) dv[j] = at_[j] >= 0 ? inBlock[at_[j]] : hinv_[j] * dv[j];
}

}  // namespace qvx::engine
