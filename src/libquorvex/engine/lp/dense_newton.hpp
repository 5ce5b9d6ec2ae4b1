// The Newton system of the interior point on a convex QP whose Hessian couples a block of columns densely (a
// covariance matrix held in full): H dv - M'dy = g, M dv = r, with H = Q + diag(sigma). The block's part of H is
// factorised by LAPACK's dense Cholesky (block^3 / 3 flops), the rows by the dense Schur complement M H^-1 M' over
// them, which is small where the rows are few; the other columns keep a diagonal H, as on the normal equations.
// Where the block is a diagonal plus a matrix of low rank (a factor model's covariance held in full), it is split
// into those two, and the interior point goes on the normal equations of the factor form instead.
#pragma once

#include <optional>
#include <vector>

namespace qvx::engine {

// The floating-point operations of one factorisation for a block of `block` columns and `rows` rows.
double denseNewtonFlops(double block, double rows);

// A symmetric matrix of order n as diag(diagonal) + V V', V of `rank` columns (n x rank, column-major).
struct LowRankSplit {
  int rank = 0;
  std::vector<double> diagonal, factor;
};

// The split of the matrix with off-diagonal entries `off` (order n, column-major, its diagonal ignored) and
// diagonal `diagonal`, where its entries off the diagonal are those of a positive semidefinite matrix of rank at most
// mostRank, to 1e-12 of the largest entry, and what is left on the diagonal is not negative. Its cost is about
// n^2 rank flops: one pass over the matrix to check the split; none where it is not of that kind.
std::optional<LowRankSplit> lowRankSplit(const std::vector<double>& off, const std::vector<double>& diagonal, int n,
                                         int mostRank);

// The largest rank a block of order n is split with: beyond it the normal equations of the factor form (each block
// column meets rank rows) no longer pay against the dense factorisation.
int mostSplitRank(int n);

// sense * Q over the model's columns `columns` (rising) split as lowRankSplit does: what shows Q convex without a
// factorisation, handed on to the interior point so that it is not split again.
struct ColumnSplit {
  std::vector<int> columns;
  LowRankSplit split;
};

class DenseNewton {
 public:
  // M by columns (rows x cols): column j holds index[start[j] .. start[j+1]). The arrays are read, not copied, and
  // must outlive this. block: the columns the Hessian couples, in rising order; off: their Hessian's off-diagonal
  // entries, a dense symmetric matrix of order block.size(), column-major, its lower triangle read.
  DenseNewton(int rows, const std::vector<int>& start, const std::vector<int>& index, const std::vector<double>& value,
              std::vector<int> block, std::vector<double> off);

  // Adds Q_off v to out (both of size cols).
  void addOffDiagonal(const double* v, double* out) const;
  // Factorises the system for H = Q_off + diag(h), h the diagonal per column (positive). Where the block or the
  // Schur complement is not numerically positive definite (a semidefinite Q with free columns, rows that depend on
  // others), a multiple of the identity, as small as does, is added; false where none up to the largest does.
  bool factorize(const double* h);
  // The direction for the last factorisation: dv (cols) and dy (rows) from g and r.
  void solve(const double* g, const double* r, double* dv, double* dy);

 private:
  bool factorBlock(const double* h, double delta);
  bool factorRows(double delta);

  const int m_, n_, nd_;
  const std::vector<int>& start_;
  const std::vector<int>& index_;
  const std::vector<double>& value_;
  std::vector<int> block_, at_;  // at_[j]: j's place in the block, -1 where it is not in it
  std::vector<double> off_;      // Q over the block, zero diagonal
  std::vector<double> k_;        // Cholesky factor of the block's H (lower)
  std::vector<double> rowsOfBlock_;  // M' over the block: nd x m, column-major
  std::vector<double> w_;        // L^-1 M' over the block
  std::vector<double> s_, sFactor_;  // the Schur complement over the rows, and its factor
  std::vector<double> hinv_;     // 1/h of the columns outside the block
  double blockDelta_ = 0.0, rowDelta_ = 0.0;
};

}  // namespace qvx::engine
