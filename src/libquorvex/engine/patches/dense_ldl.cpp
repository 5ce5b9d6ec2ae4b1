#include "engine/patches/dense_ldl.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t, std::size_t,
            std::size_t, std::size_t);
}

namespace qvx::engine {

namespace {

// ClpCholeskyDense's block order.
constexpr int kBlock = 16;
// Columns per panel: wide enough for BLAS to run near its peak, narrow enough that one panel's update is a few tens
// of milliseconds on the largest blocks, the stop's granularity.
constexpr int kPanel = 128;

using Index = std::ptrdiff_t;

int blockCount(int n) { return (n + kBlock - 1) / kBlock; }

// The block, column panel by column panel: panel p holds columns [first, first + width) for rows first..n-1,
// column-major with leading dimension n - first.
class Panels {
 public:
  explicit Panels(int n) : n_(n) {
    for (int first = 0; first < n; first += kPanel) {
      start_.push_back(size_);
      size_ += static_cast<Index>(n - first) * std::min(kPanel, n - first);
    }
    start_.push_back(size_);
    data_.assign(size_, 0.0);
  }
  int count() const { return static_cast<int>(start_.size()) - 1; }
  int first(int p) const { return p * kPanel; }
  int width(int p) const { return std::min(kPanel, n_ - first(p)); }
  int lead(int p) const { return n_ - first(p); }
  double* panel(int p) { return data_.data() + start_[p]; }
  // Column c of the whole block from its diagonal down.
  double* column(int c) {
    const int p = c / kPanel;
    return panel(p) + (c - first(p)) + static_cast<Index>(c - first(p)) * lead(p);
  }

 private:
  int n_;
  Index size_ = 0;
  std::vector<Index> start_;
  std::vector<double> data_;
};

// Offset of column c's entries below the diagonal in Clp's packed triangle.
Index packedColumn(int n, int c) { return static_cast<Index>(c) * (n - 1) - static_cast<Index>(c) * (c - 1) / 2; }

// Where ClpCholeskyDense keeps entry (c, c) of column c: block column J holds blocks J..last of its rows in turn,
// each kBlock x kBlock column-major, so that the column runs down its blocks kBlock * kBlock apart.
Index blockedDiagonal(int blocks, int c) {
  const Index bj = c / kBlock;
  return (bj * blocks - bj * (bj - 1) / 2) * kBlock * kBlock + (c % kBlock) * (kBlock + 1);
}

struct Pivots {
  std::vector<double> kept;     // the pivot, or 0 where it was dropped
  std::vector<double> inverse;  // 1 / pivot, or 0 where it was dropped
};

// LDL' of panel p's diagonal block, all of panel p's earlier updates applied, in the order of Clp's leaf.
void factorDiagonal(Panels& panels, int p, const PivotRules& rules, Pivots& pivots, int* dropped,
                    DenseLdlOutcome& out) {
  double* a = panels.panel(p);
  const int lead = panels.lead(p), width = panels.width(p), first = panels.first(p);
  for (int j = 0; j < width; ++j) {
    double* column = a + static_cast<Index>(j) * lead;
    double pivot = column[j];
    for (int k = 0; k < j; ++k) {
      const double ljk = a[j + static_cast<Index>(k) * lead];
      pivot -= ljk * ljk * pivots.kept[first + k];
    }
    const int at = first + j;
    const bool keep = at < rules.firstPositive ? pivot <= -rules.dropValue : pivot >= rules.dropValue;
    if (keep) {
      pivots.kept[at] = pivot;
      pivots.inverse[at] = 1.0 / pivot;
      out.largestPivot = std::max(out.largestPivot, std::fabs(pivot));
      out.smallestPivot = std::min(out.smallestPivot, std::fabs(pivot));
    } else {
      pivots.kept[at] = 0.0;
      pivots.inverse[at] = 0.0;
      dropped[at] = 2;
      ++out.dropped;
    }
    for (int i = j + 1; i < width; ++i) {
      double value = column[i];
      for (int k = 0; k < j; ++k) {
        const Index off = static_cast<Index>(k) * lead;
        value -= a[i + off] * a[j + off] * pivots.kept[first + k];
      }
      column[i] = value * pivots.inverse[at];
    }
  }
}

// The rows of panel p below its diagonal block: X = A L11^-T by BLAS, then L = X D^-1 column by column.
void solveBelow(Panels& panels, int p, const Pivots& pivots) {
  const int lead = panels.lead(p), width = panels.width(p), below = lead - width;
  if (below <= 0) return;
  double* a = panels.panel(p);
  const double one = 1.0;
  dtrsm_("R", "L", "T", "U", &below, &width, &one, a, &lead, a + width, &lead, 1, 1, 1, 1);
  for (int j = 0; j < width; ++j) {
    double* column = a + width + static_cast<Index>(j) * lead;
    const double scale = pivots.inverse[panels.first(p) + j];
    for (int i = 0; i < below; ++i) column[i] *= scale;
  }
}

// Panel p less the contribution of the earlier panel q: A_p -= L_q D_q L_q(rows of p)'.
void updateFrom(Panels& panels, int q, int p, const Pivots& pivots, std::vector<double>& scaled) {
  const int wq = panels.width(q), wp = panels.width(p), leadq = panels.lead(q), leadp = panels.lead(p);
  const double* lq = panels.panel(q) + (panels.first(p) - panels.first(q));
  scaled.resize(static_cast<std::size_t>(wp) * wq);
  for (int k = 0; k < wq; ++k) {
    const double d = pivots.kept[panels.first(q) + k];
    for (int j = 0; j < wp; ++j) scaled[j + static_cast<Index>(k) * wp] = lq[j + static_cast<Index>(k) * leadq] * d;
  }
  const double minusOne = -1.0, one = 1.0;
  dgemm_("N", "T", &leadp, &wp, &wq, &minusOne, lq, &leadq, scaled.data(), &wp, &one, panels.panel(p), &leadp, 1, 1);
}

}  // namespace

long denseLdlSpace(int n) {
  const long blocks = blockCount(n);
  return (blocks + blocks * (blocks + 1) / 2) * kBlock * kBlock;
}

DenseLdlOutcome factorDenseLdl(double* region, double* diagonal, int n, const PivotRules& rules, int* dropped,
                               const std::function<bool()>& stopDue) {
  DenseLdlOutcome out;
  out.smallestPivot = HUGE_VAL;
  Panels panels(n);
  Pivots pivots{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  std::vector<double> scaled;
  for (int c = 0; c < n; ++c) {
    double* column = panels.column(c);
    column[0] = diagonal[c];
    std::copy(region + packedColumn(n, c), region + packedColumn(n, c + 1), column + 1);
  }
  for (int p = 0; p < panels.count(); ++p) {
    for (int q = 0; q < p; ++q) {
      if (stopDue()) {
        out.stopped = true;
        return out;
      }
      updateFrom(panels, q, p, pivots, scaled);
    }
    factorDiagonal(panels, p, rules, pivots, dropped, out);
    solveBelow(panels, p, pivots);
  }
  const int blocks = blockCount(n);
  double* blocked = region + static_cast<Index>(blocks) * kBlock * kBlock;
  for (int c = 0; c < n; ++c) {
    diagonal[c] = pivots.inverse[c];
    const double* column = panels.column(c);
    double* put = blocked + blockedDiagonal(blocks, c);
    // Down to the end of the diagonal block, then block by block.
    int r = c + 1;
    for (Index at = 1; r < n && r % kBlock; ++r, ++at) put[at] = column[r - c];
    put -= c % kBlock;
    for (; r < n; r += kBlock) {
      put += kBlock * kBlock;
      const int rows = std::min(kBlock, n - r);
      std::copy(column + (r - c), column + (r - c) + rows, put);
    }
  }
  return out;
}

}  // namespace qvx::engine
