#include "engine/sdp/sdp_admm.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/sparse_merge.hpp"
#include "engine/sdp/anderson.hpp"

extern "C" {
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
}

namespace qvx::engine {

namespace {

// The interior point factors the rows x rows Schur matrix (rows^3 / 3 flops) in each of its 15 to 40 iterations;
// the method here takes 300 to 700 iterations of one eigendecomposition per block and a few passes over the
// matrices. In units of the factor's flops (its BLAS runs near peak), a block of dimension d costs about
// max(2400 d^2, 10 d^3) per iteration: measured from d = 50 to 300, where LAPACK's eigensolver runs well below
// the factor's speed. The method is chosen where the factor costs kSchurRatio times its iteration (the graph
// programs of 200 vertices and up; not max-cut over many small blocks, whose rows are as few as the blocks'
// dimensions), and gives up after the work of kBudget factors, about the interior point's whole solve.
constexpr double kSchurRatio = 20.0;
constexpr double kBudget = 30.0;
// A stop is heard between iterations: blocks whose eigendecompositions take more than a second or two (dimensions
// beyond about a thousand) stay with the interior point, which DSDP can stop in its set-up too.
constexpr double kMaxIterationWork = 1e10;
// Its iterations per iteration of the interior point's limit (IPM/MaxIterations), so that a low limit stops both.
constexpr int kIterationsPerIpmIteration = 10;
// Over-relaxation of the primal step: on graph programs of 100 to 300 vertices 1.4 to 1.5 took the fewest
// iterations with the acceleration, about a sixth fewer than 1.6 and a tenth fewer than the plain step.
constexpr double kRelax = 1.5;
// Steps the acceleration extrapolates from.
constexpr int kMemory = 5;
// The penalty follows the ratio of the primal to the dual residual, checked every kAdapt iterations.
constexpr int kAdapt = 20;
// The residuals are measured every kCheck iterations (a divisor of kAdapt): three more passes over the matrices.
constexpr int kCheck = 5;
constexpr double kImbalance = 1.5, kPenaltyStep = 1.3;

using Size = std::size_t;

struct Term {
  int block, r, c;  // r >= c
  double val;       // counts twice in <A, Z> off the diagonal
};

// The rows kept, their entries merged, and the costs, in full symmetric matrices per block.
struct Data {
  std::vector<int> dim;
  std::vector<Size> start;  // row i's terms: [start[i], start[i + 1])
  std::vector<Term> terms;
  std::vector<Size> lpStart;
  std::vector<std::pair<int, double>> lp;  // (kept column, coefficient)
  std::vector<double> rhs, norm2;          // per row: right-hand side, squared norm (A A' diagonal)
  std::vector<std::vector<double>> cost;   // per block, dim x dim
  std::vector<double> lpCost;              // per kept column
  int m = 0, n = 0;
};

// The row's entries merged per position, zeros dropped.
using Entries = std::vector<std::pair<std::pair<int, int>, double>>;  // ((block, packed position), value)

void mergedRow(const ConicForm::Row& r, const KeptParts& kept, Entries& sdp, std::vector<std::pair<int, double>>& lp) {
  sdp.clear();
  lp.clear();
  for (const ConicForm::SdpEntry& e : r.sdp) sdp.push_back({{e.block, e.pos}, e.val});
  for (const auto& [c, v] : r.lp)
    if (kept.col[c] >= 0) lp.emplace_back(kept.col[c], v);
  sortAndMerge(sdp, Repeats::sum, Zeros::drop);
  sortAndMerge(lp, Repeats::sum, Zeros::drop);
}

// False when two kept rows share an entry or a column (A A' is then not diagonal).
bool disjointRows(const ConicForm& f, const KeptParts& kept) {
  std::vector<std::vector<char>> usedEntry(f.blockDim.size());
  for (std::size_t b = 0; b < f.blockDim.size(); ++b)
    usedEntry[b].assign(static_cast<Size>(f.blockDim[b]) * (f.blockDim[b] + 1) / 2, 0);
  std::vector<char> usedCol(kept.n, 0);
  Entries sdp;
  std::vector<std::pair<int, double>> lp;
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    if (kept.row[i] < 0) continue;
    mergedRow(f.rows[i], kept, sdp, lp);
    for (const auto& [key, v] : sdp)
      if (std::exchange(usedEntry[key.first][key.second], 1)) return false;
    for (const auto& [c, v] : lp)
      if (std::exchange(usedCol[c], 1)) return false;
  }
  return true;
}

double schurWork(int m) { return static_cast<double>(m) * m * m / 3.0; }

double iterationWork(const ConicForm& f) {
  double work = 0.0;
  for (int d : f.blockDim) work += std::max(2400.0, 10.0 * d) * d * static_cast<double>(d);
  return work;
}

Data buildData(const ConicForm& f, const KeptParts& kept) {
  Data d;
  d.dim = f.blockDim;
  d.m = kept.m;
  d.n = kept.n;
  d.start.push_back(0);
  d.lpStart.push_back(0);
  Entries sdp;
  std::vector<std::pair<int, double>> lp;
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    if (kept.row[i] < 0) continue;
    mergedRow(f.rows[i], kept, sdp, lp);
    double norm2 = 0.0;
    for (const auto& [key, v] : sdp) {
      const auto [r, c] = packedEntry(key.second);
      d.terms.push_back({key.first, r, c, v});
      norm2 += (r == c ? 1.0 : 2.0) * v * v;
    }
    for (const auto& [c, v] : lp) {
      d.lp.emplace_back(c, v);
      norm2 += v * v;
    }
    d.start.push_back(d.terms.size());
    d.lpStart.push_back(d.lp.size());
    d.rhs.push_back(f.rows[i].rhs);
    d.norm2.push_back(norm2);
  }
  for (int dim : d.dim) d.cost.emplace_back(static_cast<Size>(dim) * dim, 0.0);
  for (const ConicForm::SdpEntry& e : f.objective.sdp) {
    const auto [r, c] = packedEntry(e.pos);
    const Size dim = d.dim[e.block];
    d.cost[e.block][r * dim + c] += e.val;
    if (r != c) d.cost[e.block][c * dim + r] += e.val;
  }
  d.lpCost.assign(kept.n, 0.0);
  for (const auto& [c, v] : f.objective.lp)
    if (kept.col[c] >= 0) d.lpCost[kept.col[c]] += v;
  return d;
}

// The primal point (blocks and columns) or the dual slack, in the same layout.
struct Point {
  std::vector<std::vector<double>> blocks;
  std::vector<double> cols;
};

Point zeroPoint(const Data& d) {
  Point p;
  for (int dim : d.dim) p.blocks.emplace_back(static_cast<Size>(dim) * dim, 0.0);
  p.cols.assign(d.n, 0.0);
  return p;
}

// <A_i, P> for every row.
void apply(const Data& d, const Point& p, std::vector<double>& out) {
  out.assign(d.m, 0.0);
  for (int i = 0; i < d.m; ++i) {
    double sum = 0.0;
    for (Size k = d.start[i]; k < d.start[i + 1]; ++k) {
      const Term& t = d.terms[k];
      sum += (t.r == t.c ? 1.0 : 2.0) * t.val * p.blocks[t.block][static_cast<Size>(t.r) * d.dim[t.block] + t.c];
    }
    for (Size k = d.lpStart[i]; k < d.lpStart[i + 1]; ++k) sum += d.lp[k].second * p.cols[d.lp[k].first];
    out[i] = sum;
  }
}

// p -= sum_i y_i A_i.
void subtractAdjoint(const Data& d, const std::vector<double>& y, Point& p) {
  for (int i = 0; i < d.m; ++i) {
    for (Size k = d.start[i]; k < d.start[i + 1]; ++k) {
      const Term& t = d.terms[k];
      const Size dim = d.dim[t.block];
      p.blocks[t.block][t.r * dim + t.c] -= y[i] * t.val;
      if (t.r != t.c) p.blocks[t.block][t.c * dim + t.r] -= y[i] * t.val;
    }
    for (Size k = d.lpStart[i]; k < d.lpStart[i + 1]; ++k) p.cols[d.lp[k].first] -= y[i] * d.lp[k].second;
  }
}

double inner(const Point& a, const Point& b) {
  double sum = 0.0;
  for (Size k = 0; k < a.blocks.size(); ++k)
    for (Size e = 0; e < a.blocks[k].size(); ++e) sum += a.blocks[k][e] * b.blocks[k][e];
  for (Size j = 0; j < a.cols.size(); ++j) sum += a.cols[j] * b.cols[j];
  return sum;
}

double norm(const std::vector<double>& v) {
  double sum = 0.0;
  for (double e : v) sum += e * e;
  return std::sqrt(sum);
}

double norm(const Point& p) { return std::sqrt(inner(p, p)); }

// Entries of the lower triangles and columns.
Size packedSize(const Data& d) {
  Size n = d.n;
  for (int dim : d.dim) n += static_cast<Size>(dim) * (dim + 1) / 2;
  return n;
}

// out = a * p + b * q, elementwise (out may be p or q).
void combine(double a, const Point& p, double b, const Point& q, Point& out) {
  for (Size k = 0; k < p.blocks.size(); ++k)
    for (Size e = 0; e < p.blocks[k].size(); ++e) out.blocks[k][e] = a * p.blocks[k][e] + b * q.blocks[k][e];
  for (Size j = 0; j < p.cols.size(); ++j) out.cols[j] = a * p.cols[j] + b * q.cols[j];
}

double distance(const Point& p, const Point& q) {
  double sum = 0.0;
  for (Size k = 0; k < p.blocks.size(); ++k)
    for (Size e = 0; e < p.blocks[k].size(); ++e) {
      const double diff = p.blocks[k][e] - q.blocks[k][e];
      sum += diff * diff;
    }
  for (Size j = 0; j < p.cols.size(); ++j) sum += (p.cols[j] - q.cols[j]) * (p.cols[j] - q.cols[j]);
  return std::sqrt(sum);
}

// The lower triangles of X and of factor * S in one vector (the matrices are symmetric), and back with S divided by
// the factor given.
void pack(const Point& x, const Point& s, double factor, std::vector<double>& out) {
  Size at = 0;
  for (const Point* p : {&x, &s}) {
    const double scale = p == &x ? 1.0 : factor;
    for (const std::vector<double>& b : p->blocks) {
      const Size dim = static_cast<Size>(std::sqrt(static_cast<double>(b.size())) + 0.5);
      for (Size r = 0; r < dim; ++r) {
        const double* row = &b[r * dim];
        for (Size c = 0; c <= r; ++c) out[at++] = scale * row[c];
      }
    }
    for (double e : p->cols) out[at++] = scale * e;
  }
}

void unpack(const std::vector<double>& in, double factor, Point& x, Point& s) {
  Size at = 0;
  for (Point* p : {&x, &s}) {
    const double scale = p == &x ? 1.0 : factor;
    for (std::vector<double>& b : p->blocks) {
      const Size dim = static_cast<Size>(std::sqrt(static_cast<double>(b.size())) + 0.5);
      for (Size r = 0; r < dim; ++r)
        for (Size c = 0; c <= r; ++c) b[r * dim + c] = b[c * dim + r] = scale * in[at++];
    }
    for (double& e : p->cols) e = scale * in[at++];
  }
}

// Splits one symmetric block V into its parts on the cone and off it: slack = V_+, primal = -V_- / mu, both
// positive semidefinite as sums of outer products, the smaller of the two built from its eigenvectors and the other
// from V. False when LAPACK fails.
class Splitter {
 public:
  explicit Splitter(int dim)
      : dim_(dim), vectors_(static_cast<Size>(dim) * dim), values_(dim), scaled_(vectors_.size()) {
    if (dim == 0) return;
    double workSize = 0.0;
    int iworkSize = 0, info = 0;
    const int query = -1;
    dsyevd_("V", "L", &dim_, vectors_.data(), &dim_, values_.data(), &workSize, &query, &iworkSize, &query, &info, 1,
            1);
    work_.resize(static_cast<Size>(workSize) + 1);
    iwork_.resize(static_cast<Size>(std::max(iworkSize, 1)));
  }

  bool split(const std::vector<double>& v, double mu, std::vector<double>& primal, std::vector<double>& slack) {
    if (dim_ == 0) return true;
    vectors_ = v;
    const int lwork = static_cast<int>(work_.size()), liwork = static_cast<int>(iwork_.size());
    int info = 0;
    dsyevd_("V", "L", &dim_, vectors_.data(), &dim_, values_.data(), work_.data(), &lwork, iwork_.data(), &liwork,
            &info, 1, 1);
    if (info != 0) return false;
    const int negative = static_cast<int>(std::lower_bound(values_.begin(), values_.end(), 0.0) - values_.begin());
    const bool primalSide = negative <= dim_ - negative;
    const int first = primalSide ? 0 : negative, count = primalSide ? negative : dim_ - negative;
    for (int j = 0; j < count; ++j) {
      const double w = values_[first + j];
      const double s = std::sqrt(primalSide ? -w / mu : w);
      for (int r = 0; r < dim_; ++r)
        scaled_[static_cast<Size>(j) * dim_ + r] = s * vectors_[static_cast<Size>(first + j) * dim_ + r];
    }
    std::vector<double>& built = primalSide ? primal : slack;
    outerProduct(count, built);
    // The other part from V = slack - mu * primal.
    const Size size = v.size();
    if (primalSide)
      for (Size e = 0; e < size; ++e) slack[e] = v[e] + mu * primal[e];
    else
      for (Size e = 0; e < size; ++e) primal[e] = (slack[e] - v[e]) / mu;
    return true;
  }

 private:
  // out = W W' for the first count columns of scaled_, both triangles.
  void outerProduct(int count, std::vector<double>& out) {
    const double one = 1.0, zero = 0.0;
    const int k = std::max(count, 1);
    if (count == 0) std::fill(scaled_.begin(), scaled_.begin() + dim_, 0.0);
    dsyrk_("L", "N", &dim_, &k, &one, scaled_.data(), &dim_, &zero, out.data(), &dim_, 1, 1);
    for (int c = 0; c < dim_; ++c)
      for (int r = c + 1; r < dim_; ++r)
        out[static_cast<Size>(r) * dim_ + c] = out[static_cast<Size>(c) * dim_ + r];
  }

  int dim_;
  std::vector<double> vectors_, values_, scaled_, work_;
  std::vector<int> iwork_;
};

struct Residuals {
  double primal = 0.0, dual = 0.0, gap = 0.0, primalObj = 0.0, dualObj = 0.0;
  bool within(const SdpOptions& o) const { return primal <= o.primalTol && dual <= o.dualTol && gap <= o.gapTol; }
};

// The residuals of (X, y, S) from scratch, as the interior point measures them: ||A(X) - b|| / (1 + ||b||),
// ||C - A'y - S|| / (1 + ||C||) and the objectives' gap relative to their size.
Residuals measure(const Data& d, const Point& cost, const Point& x, const std::vector<double>& y, const Point& s) {
  Residuals r;
  std::vector<double> ax;
  apply(d, x, ax);
  for (int i = 0; i < d.m; ++i) ax[i] -= d.rhs[i];
  r.primal = norm(ax) / (1.0 + norm(d.rhs));
  Point rest = cost;
  subtractAdjoint(d, y, rest);
  for (Size k = 0; k < rest.blocks.size(); ++k)
    for (Size e = 0; e < rest.blocks[k].size(); ++e) rest.blocks[k][e] -= s.blocks[k][e];
  for (Size j = 0; j < rest.cols.size(); ++j) rest.cols[j] -= s.cols[j];
  r.dual = norm(rest) / (1.0 + norm(cost));
  r.primalObj = inner(cost, x);
  for (int i = 0; i < d.m; ++i) r.dualObj += d.rhs[i] * y[i];
  r.gap = sdpGap(r.primalObj, r.dualObj);
  return r;
}

void fillResult(const ConicForm& f, const KeptParts& kept, const Data& d, const Point& x, const std::vector<double>& y,
                SdpResult& res) {
  res.hasPoint = true;
  res.y.assign(f.rows.size(), 0.0);
  for (std::size_t i = 0; i < f.rows.size(); ++i)
    if (kept.row[i] >= 0) res.y[i] = y[kept.row[i]];
  res.x.assign(f.numCols(), 0.0);
  for (int j = 0; j < f.numCols(); ++j)
    if (kept.col[j] >= 0) res.x[j] = x.cols[kept.col[j]];
  res.blocks.clear();
  for (std::size_t b = 0; b < d.dim.size(); ++b) {
    const Size dim = d.dim[b];
    std::vector<double>& packed = res.blocks.emplace_back(dim * (dim + 1) / 2);
    for (Size r = 0; r < dim; ++r)
      for (Size c = 0; c <= r; ++c) packed[r * (r + 1) / 2 + c] = x.blocks[b][r * dim + c];
  }
}

}  // namespace

bool admmTakes(const ConicForm& f) {
  // Free columns are eliminated into other rows, which then share entries.
  const bool freeColumns = std::find(f.free.begin(), f.free.end(), 1) != f.free.end();
  if (f.blockDim.empty() || freeColumns || zeroObjective(f)) return false;
  const KeptParts kept = keptParts(f, 0.0);
  if (kept.m < 1 || kept.emptyRowInfeasible) return false;
  const double iteration = iterationWork(f);
  if (iteration > kMaxIterationWork || schurWork(kept.m) < kSchurRatio * iteration) return false;
  return disjointRows(f, kept);
}

SdpResult runAdmm(const ConicForm& f, const SdpOptions& o, Progress& progress) {
  const KeptParts kept = keptParts(f, o.primalTol);
  const Data d = buildData(f, kept);
  SdpResult res;
  Point cost = zeroPoint(d);
  cost.blocks = d.cost;
  cost.cols = d.lpCost;
  // The iterate (X, S) and what one step makes of it: the multipliers, the cone parts X^ and S^ of V.
  Point x = zeroPoint(d), s = zeroPoint(d), v = zeroPoint(d), xHat = zeroPoint(d), sHat = zeroPoint(d);
  std::vector<double> y(d.m, 0.0), ax, as, state, mapped, costRows;
  apply(d, cost, costRows);
  std::vector<Splitter> splitters;
  for (int dim : d.dim) splitters.emplace_back(dim);
  Anderson anderson(kMemory, 2 * packedSize(d));
  state.resize(2 * packedSize(d));
  mapped.resize(state.size());

  // A penalty of the size of the costs over the size of the scaled right-hand side balances the two residuals from
  // the start; it adapts from there. Without the 1 + that the residuals' scales carry: on graph programs that
  // started it 10 to 15 times lower than where it settled, which cost a fifth to a third more iterations.
  double scaledRhs = 0.0;
  for (int i = 0; i < d.m; ++i) scaledRhs += d.rhs[i] * d.rhs[i] / d.norm2[i];
  const double costNorm = norm(cost), rhsNorm = std::sqrt(scaledRhs);
  double mu = costNorm > 0.0 && rhsNorm > 0.0 ? costNorm / rhsNorm : (1.0 + costNorm) / (1.0 + rhsNorm);
  const double rhsScale = 1.0 + norm(d.rhs), costScale = 1.0 + norm(cost);
  const int limit =
      static_cast<int>(std::min<double>(static_cast<double>(o.maxIterations) * kIterationsPerIpmIteration,
                                        kBudget * schurWork(d.m) / std::max(1.0, iterationWork(f))));
  bool headerShown = false;
  double primal = 0.0, dual = 0.0;  // relative residuals at the last check
  res.why = "an iteration budget spent short of the tolerances";
  for (int it = 1; it <= limit; ++it) {
    if (progress.mustStop()) {
      res.stop = SdpResult::Stop::TimeLimit;
      fillResult(f, kept, d, xHat, y, res);
      return res;
    }
    // y = (A A')^-1 (mu (b - A(X)) + A(C - S)), the rows' squared norms being A A'.
    apply(d, x, ax);
    apply(d, s, as);
    for (int i = 0; i < d.m; ++i) y[i] = (mu * (d.rhs[i] - ax[i]) + costRows[i] - as[i]) / d.norm2[i];
    // V = C - A'y - mu X = S^ - mu X^, S^ and X^ positive semidefinite and orthogonal.
    combine(1.0, cost, -mu, x, v);
    subtractAdjoint(d, y, v);
    for (Size k = 0; k < v.blocks.size(); ++k)
      if (!splitters[k].split(v.blocks[k], mu, xHat.blocks[k], sHat.blocks[k])) {
        res.why = "an eigendecomposition that failed";
        return res;
      }
    for (int j = 0; j < d.n; ++j) {
      sHat.cols[j] = std::max(v.cols[j], 0.0);
      xHat.cols[j] = std::max(-v.cols[j], 0.0) / mu;
    }
    res.iterations = it;
    if (it % kCheck == 0) {
      // C - A'y - S^ = mu (X - X^): the dual residual without another pass.
      dual = mu * distance(x, xHat) / costScale;
      apply(d, xHat, ax);
      for (int i = 0; i < d.m; ++i) ax[i] -= d.rhs[i];
      primal = norm(ax) / rhsScale;
      if (!std::isfinite(primal) || !std::isfinite(dual)) {
        res.why = "a point that is not finite";
        return res;
      }
      double dualObj = 0.0;
      for (int i = 0; i < d.m; ++i) dualObj += d.rhs[i] * y[i];
      const double primalObj = inner(cost, xHat);
      const double gap = sdpGap(primalObj, dualObj);
      if (progress.due()) {
        if (!headerShown) progress.print("%10s  %20s  %20s  %8s", "Iteration", "Primal Obj.", "Dual Obj.", "Time");
        headerShown = true;
        progress.print("%10d  %20.10e  %20.10e  %7.0fs", it, o.sense * (primalObj + f.constant),
                       o.sense * (dualObj + f.constant), progress.elapsed());
      }
      if (primal <= o.primalTol && dual <= o.dualTol && gap <= o.gapTol) {
        // Confirmed from scratch on the point handed back.
        const Residuals r = measure(d, cost, xHat, y, sHat);
        if (r.within(o)) {
          res.stop = SdpResult::Stop::Converged;
          res.type = SdpResult::Type::Feasible;
          res.primalObj = r.primalObj + f.constant;
          res.dualObj = r.dualObj + f.constant;
          fillResult(f, kept, d, xHat, y, res);
          return res;
        }
      }
    }
    // The next iterate: the over-relaxed step, extrapolated over the last few (S scaled to X's size by 1 / mu).
    pack(x, s, 1.0 / mu, state);
    combine(1.0 - kRelax, x, kRelax, xHat, x);
    pack(x, sHat, 1.0 / mu, mapped);
    anderson.step(state, mapped);
    unpack(mapped, mu, x, s);
    if (it % kAdapt == 0) {
      const double before = mu;
      if (primal > kImbalance * dual) mu *= kPenaltyStep;
      else if (dual > kImbalance * primal) mu /= kPenaltyStep;
      if (mu != before) anderson.reset();
    }
  }
  res.stop = SdpResult::Stop::Numerical;
  return res;
}

}  // namespace qvx::engine
