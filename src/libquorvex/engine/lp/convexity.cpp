#include "engine/lp/convexity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "engine/lp/dense_newton.hpp"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace qvx::engine {

namespace {

// What the check of one block may take: entries of its envelope held at once (1 GiB of doubles) and multiply-adds
// (a few seconds). Beyond either, an envelope factorisation is no longer a check a user waits for.
constexpr std::size_t kMaxEnvelope = std::size_t{1} << 27;
constexpr double kMaxWork = 4e9;
// Blocks up to this many columns are factorised densely with diagonal pivoting, which stays stable on singular
// semidefinite matrices (least squares, factor models); larger ones are banded in practice and go by envelope.
constexpr int kMaxDenseBlock = 1000;

// A block of at least this many columns with at least this share of its pairs coupled (a covariance matrix held in
// full) is first put to LAPACK's Cholesky factorisation, which runs at the processor's speed where the checks below
// take seconds; where it succeeds the block is positive definite, and only a semidefinite or indefinite one needs
// them.
constexpr std::size_t kLeastLapackBlock = 64;
constexpr double kLeastLapackDensity = 0.25;

const char* const kNegativePivot =
    "the quadratic objective is not convex (a pivot of its LDL' factorisation is negative)";
const char* const kZeroPivot =
    "the quadratic objective is not convex (a zero pivot of its LDL' factorisation has a nonzero column)";

// The symmetric sparsity pattern of Q over its support, as adjacency lists (diagonal left out).
struct Pattern {
  std::vector<int> start, adj;
};

Pattern patternOf(const LowerTriangle& q) {
  Pattern g;
  g.start.assign(q.dim + 1, 0);
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      if (q.row[k] == j) continue;
      ++g.start[j + 1];
      ++g.start[q.row[k] + 1];
    }
  }
  std::partial_sum(g.start.begin(), g.start.end(), g.start.begin());
  g.adj.resize(g.start[q.dim]);
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int i = q.row[k];
      if (i == j) continue;
      g.adj[fill[j]++] = i;
      g.adj[fill[i]++] = j;
    }
  }
  return g;
}

// The connected block of `seed`, in reverse Cuthill-McKee order: a breadth-first order, neighbours by rising
// degree, reversed. It keeps the envelope, and so the fill of the factorisation, close to the block's bandwidth.
std::vector<int> blockInOrder(const Pattern& g, int seed, std::vector<char>& seen) {
  auto degree = [&](int v) { return g.start[v + 1] - g.start[v]; };
  std::vector<int> order{seed};
  seen[seed] = 1;
  for (std::size_t head = 0; head < order.size(); ++head) {
    const std::size_t first = order.size();
    const int v = order[head];
    for (int k = g.start[v]; k < g.start[v + 1]; ++k) {
      if (seen[g.adj[k]]) continue;
      seen[g.adj[k]] = 1;
      order.push_back(g.adj[k]);
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), order.end(),
              [&](int a, int b) { return degree(a) < degree(b); });
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// LDL' of a small block with the largest remaining diagonal as pivot: once that is zero, what is left of the matrix
// must be zero as well.
std::string factorDense(const LowerTriangle& q, const std::vector<int>& order, int sense, double tol,
                        std::vector<int>& local) {
  const std::size_t n = order.size();
  for (std::size_t r = 0; r < n; ++r) local[order[r]] = static_cast<int>(r);
  std::vector<double> a(n * n, 0.0);  // full symmetric
  for (int v : order) {
    for (CoinBigIndex k = q.start[v]; k < q.start[v + 1]; ++k) {
      const std::size_t i = local[v], j = local[q.row[k]];
      a[i * n + j] = a[j * n + i] = sense * q.val[k];
    }
  }
  for (int v : order) local[v] = -1;
  std::vector<std::size_t> perm(n);
  std::iota(perm.begin(), perm.end(), std::size_t{0});  // perm[k]: the row of a holding the k-th pivot
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (a[perm[i] * n + perm[i]] > a[perm[best] * n + perm[best]]) best = i;
    std::swap(perm[k], perm[best]);
    const std::size_t p = perm[k];
    const double d = a[p * n + p];
    if (d <= tol) {
      for (std::size_t i = k; i < n; ++i) {
        if (a[perm[i] * n + perm[i]] < -tol) return kNegativePivot;
        for (std::size_t j = k; j < i; ++j)
          if (std::fabs(a[perm[i] * n + perm[j]]) > std::sqrt(tol)) return kZeroPivot;
      }
      return {};
    }
    for (std::size_t i = k + 1; i < n; ++i) {
      const std::size_t ri = perm[i];
      const double l = a[ri * n + p] / d;
      if (l == 0.0) continue;
      for (std::size_t j = k + 1; j <= i; ++j) {
        const std::size_t rj = perm[j];
        a[ri * n + rj] -= l * a[rj * n + p];
        a[rj * n + ri] = a[ri * n + rj];
      }
    }
  }
  return {};
}

// LDL' of one block held row by row inside its envelope (row r from its first nonzero column to r), where all
// fill stays. A zero pivot leaves the matrix positive semidefinite only if the rest of its column is zero as well.
std::string factorEnvelope(const LowerTriangle& q, const Pattern& g, const std::vector<int>& order, int sense,
                        double tol, std::vector<int>& local) {
  const int n = static_cast<int>(order.size());
  for (int r = 0; r < n; ++r) local[order[r]] = r;
  std::vector<std::size_t> rowAt(n + 1, 0);
  std::vector<int> first(n);
  double work = 0.0;
  for (int r = 0; r < n; ++r) {
    const int v = order[r];
    first[r] = r;
    for (int k = g.start[v]; k < g.start[v + 1]; ++k) first[r] = std::min(first[r], local[g.adj[k]]);
    rowAt[r + 1] = rowAt[r] + static_cast<std::size_t>(r - first[r] + 1);
    work += 0.5 * static_cast<double>(r - first[r]) * (r - first[r]);
  }
  if (rowAt[n] > kMaxEnvelope || work > kMaxWork) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "The quadratic objective couples %d columns too widely to check it for convexity (%zu stored "
                  "entries, %.3g operations; at most %zu and %.3g)",
                  n, rowAt[n], work, kMaxEnvelope, kMaxWork);
    throw Error(QVX_NOMEMORY, text);
  }
  // l[rowAt[r] + (c - first[r])] holds A(r, c) for c <= r, then L(r, c) below the diagonal and the pivot on it.
  std::vector<double> l(rowAt[n], 0.0);
  auto at = [&](int r, int c) -> double& { return l[rowAt[r] + static_cast<std::size_t>(c - first[r])]; };
  for (int j = 0; j < q.dim; ++j) {
    if (local[j] < 0) continue;
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int a = local[j], b = local[q.row[k]];
      at(std::max(a, b), std::min(a, b)) = sense * q.val[k];
    }
  }
  std::vector<char> zeroPivot(n, 0);
  for (int r = 0; r < n; ++r) {
    double pivot = at(r, r);
    for (int c = first[r]; c < r; ++c) {
      double w = at(r, c);
      for (int k = std::max(first[r], first[c]); k < c; ++k) w -= at(r, k) * at(c, k) * at(k, k);
      if (zeroPivot[c]) {
        if (std::fabs(w) > std::sqrt(tol)) return kZeroPivot;
        at(r, c) = 0.0;
        continue;
      }
      at(r, c) = w / at(c, c);
      pivot -= w * at(r, c);
    }
    if (pivot < -tol) return kNegativePivot;
    zeroPivot[r] = pivot <= tol;
    at(r, r) = pivot;
  }
  for (int v : order) local[v] = -1;
  return {};
}

// Whether a block of n columns with `pairs` coupled pairs is large and dense enough to be held in full (a covariance
// matrix) and put to LAPACK.
bool denseEnough(std::size_t n, double pairs) {
  return n >= kLeastLapackBlock && n * n <= 2 * kMaxEnvelope &&
         pairs >= kLeastLapackDensity * 0.5 * static_cast<double>(n) * (n - 1.0);
}

// sense * Q over a block's columns in rising order: its entries off the diagonal in full (column-major, zero
// diagonal) and its diagonal apart, as lowRankSplit takes them.
struct DenseBlock {
  std::vector<int> columns;
  std::vector<double> off, diagonal;
};

DenseBlock denseOf(const LowerTriangle& q, const std::vector<int>& order, int sense, std::vector<int>& local) {
  DenseBlock b;
  b.columns = order;
  std::sort(b.columns.begin(), b.columns.end());
  const std::size_t n = order.size();
  for (std::size_t r = 0; r < n; ++r) local[b.columns[r]] = static_cast<int>(r);
  b.off.assign(n * n, 0.0);
  b.diagonal.assign(n, 0.0);
  for (int v : b.columns) {
    for (CoinBigIndex k = q.start[v]; k < q.start[v + 1]; ++k) {
      const std::size_t i = local[q.row[k]], j = local[v];
      if (i == j)
        b.diagonal[i] = sense * q.val[k];
      else
        b.off[i * n + j] = b.off[j * n + i] = sense * q.val[k];
    }
  }
  for (int v : b.columns) local[v] = -1;
  return b;
}

// Whether LAPACK's Cholesky factorisation of the block succeeds; it takes the block's entries.
bool shownPositiveDefinite(DenseBlock& b) {
  const int n = static_cast<int>(b.diagonal.size());
  for (int i = 0; i < n; ++i) b.off[static_cast<std::size_t>(i) * n + i] = b.diagonal[i];
  int info = 0;
  dpotrf_("L", &n, b.off.data(), &n, &info, 1);
  return info == 0;
}

}  // namespace

std::string convexityViolation(const LowerTriangle& q, int sense, std::optional<ColumnSplit>* split) {
  double scale = 0.0, pairs = 0.0;
  std::vector<char> inSupport(q.dim, 0);
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      scale = std::max(scale, std::fabs(q.val[k]));
      inSupport[j] = inSupport[q.row[k]] = 1;
      pairs += q.row[k] != j;
    }
  }
  std::vector<int> local(q.dim, -1);
  // A covariance matrix held in full is most often a non-negative diagonal plus V V' (a factor model's): split so,
  // it is positive semidefinite as it stands, and neither its pattern nor a factorisation is needed.
  std::vector<int> support;
  for (int j = 0; j < q.dim; ++j)
    if (inSupport[j]) support.push_back(j);
  // Where it does not split, the block over the whole support goes on to the Cholesky check of its connected part.
  std::optional<DenseBlock> whole;
  if (denseEnough(support.size(), pairs)) {
    whole = denseOf(q, support, sense, local);
    const int n = static_cast<int>(support.size());
    if (std::optional<LowRankSplit> s = lowRankSplit(whole->off, whole->diagonal, n, mostSplitRank(n))) {
      if (split) *split = ColumnSplit{std::move(whole->columns), std::move(*s)};
      return {};
    }
  }
  // Else Q is checked block by block over the connected parts of its sparsity pattern: a separable objective is as
  // many one-column blocks, and a chain-structured one is a band.
  const double tol = 1e-9 * std::max(scale, 1.0);
  const Pattern g = patternOf(q);
  std::vector<char> seen(q.dim, 0);
  for (int j = 0; j < q.dim; ++j) {
    if (!inSupport[j] || seen[j]) continue;
    const std::vector<int> order = blockInOrder(g, j, seen);
    double blockPairs = 0.0;
    for (int v : order) blockPairs += 0.5 * (g.start[v + 1] - g.start[v]);
    if (denseEnough(order.size(), blockPairs)) {
      // A connected part as large as the support is the whole of it.
      DenseBlock b = whole && order.size() == support.size() ? std::move(*whole) : denseOf(q, order, sense, local);
      if (shownPositiveDefinite(b)) continue;
    }
    std::string why = order.size() <= kMaxDenseBlock ? factorDense(q, order, sense, tol, local)
                                                     : factorEnvelope(q, g, order, sense, tol, local);
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace qvx::engine
