#include "engine/lp/dense_newton.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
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
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t);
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

// A pivot of a pivoted QR factorisation below kRankTolerance of the first is taken as rounding. A split whose
// product differs from an entry by more than kSplitTolerance of the largest entry is not taken: its optimum is that of
// the matrix as given to about that share.
constexpr double kRankTolerance = 1e-9, kSplitTolerance = 1e-12;
// The rank is read from a sample of this many rows and columns first, then of twice as many, and so on.
constexpr int kFirstSample = 16;

double entry(const std::vector<double>& a, int n, int i, int j) { return a[static_cast<Index>(j) * n + i]; }

// The order of a's columns (rows x cols, column-major, overwritten) that a pivoted QR factorisation picks, and its
// rank; empty where LAPACK fails.
std::vector<int> pivotOrder(std::vector<double>& a, int rows, int cols, int& rank) {
  std::vector<int> pivot(cols, 0);
  std::vector<double> tau(std::min(rows, cols));
  int lwork = -1, info = 0;
  double size = 0.0;
  dgeqp3_(&rows, &cols, a.data(), &rows, pivot.data(), tau.data(), &size, &lwork, &info);
  lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(lwork);
  dgeqp3_(&rows, &cols, a.data(), &rows, pivot.data(), tau.data(), work.data(), &lwork, &info);
  rank = 0;
  if (info != 0) return {};
  const double first = std::fabs(a[0]);
  while (rank < std::min(rows, cols) && std::fabs(a[static_cast<Index>(rank) * rows + rank]) > kRankTolerance * first)
    ++rank;
  for (int& p : pivot) --p;
  return pivot;
}

// Rows and columns, as many as the rank of the entries between two disjoint sets of indices, picked from the first
// and the second set so that their entries form a nonsingular matrix: a skeleton of a low-rank matrix that no
// diagonal entry enters. None where the rank is zero or the sets' size (the matrix's may be larger).
struct Skeleton {
  std::vector<int> rows, cols;
};

std::optional<Skeleton> skeletonOf(const std::vector<double>& off, int n, const std::vector<int>& rowSet,
                                   const std::vector<int>& colSet) {
  const int k = static_cast<int>(rowSet.size());
  std::vector<double> sample(static_cast<std::size_t>(k) * k);
  for (int b = 0; b < k; ++b)
    for (int a = 0; a < k; ++a) sample[static_cast<Index>(b) * k + a] = entry(off, n, rowSet[a], colSet[b]);
  int rank = 0;
  const std::vector<int> colOrder = pivotOrder(sample, k, k, rank);
  if (rank == 0 || rank == k) return std::nullopt;
  Skeleton s;
  for (int t = 0; t < rank; ++t) s.cols.push_back(colSet[colOrder[t]]);
  std::vector<double> picked(static_cast<std::size_t>(rank) * k);
  for (int a = 0; a < k; ++a)
    for (int t = 0; t < rank; ++t) picked[static_cast<Index>(a) * rank + t] = entry(off, n, rowSet[a], s.cols[t]);
  int rowRank = 0;
  const std::vector<int> rowOrder = pivotOrder(picked, rank, k, rowRank);
  if (rowRank != rank) return std::nullopt;
  for (int t = 0; t < rank; ++t) s.rows.push_back(rowSet[rowOrder[t]]);
  return s;
}

// The diagonal entries K_jj of the low-rank matrix K whose entries off the diagonal off holds, for the j that `want`
// names (none of them in s): K_jR (K_CR)^-1 K_Cj for the skeleton's rows R and columns C, which holds for K = V V'
// as V_R and V_C are nonsingular.
bool lowRankDiagonal(const std::vector<double>& off, int n, const Skeleton& s, const std::vector<char>& want,
                     std::vector<double>& out) {
  int r = static_cast<int>(s.rows.size()), info = 0;
  std::vector<double> core(static_cast<std::size_t>(r) * r);
  for (int b = 0; b < r; ++b)
    for (int a = 0; a < r; ++a) core[static_cast<Index>(b) * r + a] = entry(off, n, s.cols[a], s.rows[b]);
  std::vector<int> pivot(r);
  dgetrf_(&r, &r, core.data(), &r, pivot.data(), &info);
  if (info != 0) return false;
  std::vector<double> z(static_cast<std::size_t>(r) * n);
  for (int j = 0; j < n; ++j)
    for (int a = 0; a < r; ++a) z[static_cast<Index>(j) * r + a] = entry(off, n, s.cols[a], j);
  dgetrs_("N", &r, &n, core.data(), &r, pivot.data(), z.data(), &r, &info, 1);
  if (info != 0) return false;
  for (int j = 0; j < n; ++j) {
    if (!want[j]) continue;
    double sum = 0.0;
    for (int t = 0; t < r; ++t) sum += entry(off, n, j, s.rows[t]) * z[static_cast<Index>(j) * r + t];
    out[j] = sum;
  }
  return true;
}

// Whether V V' (V: n x r, column-major) meets every entry of off below the diagonal within `within`, computed by
// panels of columns.
bool productMeets(const std::vector<double>& off, int n, const std::vector<double>& v, int r, double within) {
  constexpr int kPanel = 64;
  std::vector<double> panel(static_cast<std::size_t>(n) * kPanel);
  const double one = 1.0, zero = 0.0;
  for (int first = 0; first < n; first += kPanel) {
    const int width = std::min(kPanel, n - first), rows = n - first;
    dgemm_("N", "T", &rows, &width, &r, &one, v.data() + first, &n, v.data() + first, &n, &zero, panel.data(), &rows,
           1, 1);
    for (int c = 0; c < width; ++c)
      for (int i = c + 1; i < rows; ++i)
        if (std::fabs(panel[static_cast<Index>(c) * rows + i] - entry(off, n, first + i, first + c)) > within)
          return false;
  }
  return true;
}

// The split for a sample of k rows and columns of each of four interleaved sets spread over the indices; none where
// the sample's rank is k or the split it gives does not hold (a factor that loads on few indices that the sample
// missed).
std::optional<LowRankSplit> splitFromSample(const std::vector<double>& off, const std::vector<double>& diagonal, int n,
                                            int k, double largest) {
  std::vector<int> sets[4];
  for (int i = 0; i < k; ++i)
    for (int s = 0; s < 4; ++s) sets[s].push_back(static_cast<int>(static_cast<Index>(4 * i + s) * n / (4 * k)));
  const std::optional<Skeleton> first = skeletonOf(off, n, sets[0], sets[1]);
  if (!first) return std::nullopt;
  const std::optional<Skeleton> second = skeletonOf(off, n, sets[2], sets[3]);
  if (!second || second->rows.size() != first->rows.size()) return std::nullopt;
  int r = static_cast<int>(first->rows.size());
  // K's diagonal from the first skeleton outside it, from the second (disjoint from it) on its own indices.
  std::vector<char> inFirst(n, 0), outside(n, 0);
  for (const auto* part : {&first->rows, &first->cols})
    for (int j : *part) inFirst[j] = 1;
  for (int j = 0; j < n; ++j) outside[j] = !inFirst[j];
  std::vector<double> lowRank(n, 0.0);
  if (!lowRankDiagonal(off, n, *first, outside, lowRank) || !lowRankDiagonal(off, n, *second, inFirst, lowRank))
    return std::nullopt;
  // V = K_:R L^-T with L L' = K_RR.
  const std::vector<int>& at = first->rows;
  std::vector<double> v(static_cast<std::size_t>(n) * r), core(static_cast<std::size_t>(r) * r);
  for (int t = 0; t < r; ++t)
    for (int j = 0; j < n; ++j) v[static_cast<Index>(t) * n + j] = j == at[t] ? lowRank[j] : entry(off, n, j, at[t]);
  for (int u = 0; u < r; ++u)
    for (int t = 0; t < r; ++t) core[static_cast<Index>(u) * r + t] = v[static_cast<Index>(u) * n + at[t]];
  if (!cholesky(core.data(), r)) return std::nullopt;
  const double one = 1.0;
  dtrsm_("R", "L", "T", "N", &n, &r, &one, core.data(), &r, v.data(), &n, 1, 1, 1, 1);
  LowRankSplit split;
  split.rank = r;
  split.diagonal.resize(n);
  for (int j = 0; j < n; ++j) {
    double square = 0.0;
    for (int t = 0; t < r; ++t) square += v[static_cast<Index>(t) * n + j] * v[static_cast<Index>(t) * n + j];
    const double left = diagonal[j] - square;
    if (left < -kSplitTolerance * largest) return std::nullopt;
    split.diagonal[j] = std::max(0.0, left);
  }
  if (!productMeets(off, n, v, r, kSplitTolerance * largest)) return std::nullopt;
  split.factor = std::move(v);
  return split;
}

}  // namespace

std::optional<LowRankSplit> lowRankSplit(const std::vector<double>& off, const std::vector<double>& diagonal, int n,
                                         int mostRank) {
  double largest = 0.0;
  for (const auto* part : {&off, &diagonal})
    for (double v : *part) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0.0) || !std::isfinite(largest)) return std::nullopt;
  // A sample of k shows a rank below k; one whose rank is k says only that the matrix's is at least k.
  for (int k = kFirstSample; k <= mostRank + 1 && 4 * k <= n; k *= 2)
    if (std::optional<LowRankSplit> split = splitFromSample(off, diagonal, n, k, largest)) return split;
  return std::nullopt;
}

int mostSplitRank(int n) {
  constexpr int kMostRank = 256;
  return std::min(kMostRank, n / 8);
}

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
