#include "engine/lp/separable_ipm.hpp"

#include <ClpEventHandler.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/lp/dense_newton.hpp"
#include "engine/lp/normal_equations.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

bool diagonalOnly(const LowerTriangle& q) {
  for (int j = 0; j < q.dim; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      if (q.row[k] != j) return false;
  return true;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A column with no curvature and no finite bound has no term in H: this keeps H^-1 finite. The residuals are
// computed exactly at every iteration, so it changes the directions only, by less than the digits the end needs.
constexpr double kFreeRegularisation = 1e-8;
// M H^-1 M' + delta I: delta is zero until a factorisation fails, as it does where rows depend on others
// (duplicated equations); it then starts at kLeastDelta relative to the largest H^-1 and grows by kDeltaGrowth, up to
// kMostDelta, while the factorisation fails.
constexpr double kLeastDelta = 1e-14, kMostDelta = 1e-6, kDeltaGrowth = 100.0;
// Share of the way to the nearest bound a step takes.
constexpr double kStepShare = 0.995;
// A column whose slack to a bound is within this (relative to the bound, at least 1) is put on it at the end.
constexpr double kHair = 1e-9;
// A factorisation cannot be stopped: one of more work than this (seconds) or a factor of more nonzeros (about
// 0.8 GB) is left to Clp's barrier, whose KKT system can be far sparser than the normal equations of columns that
// meet many rows.
constexpr double kMostFlops = 2e10, kMostFactorNonzeros = 1e8;

// The QP as the interior point sees it: minimise c'v + 1/2 v'(diag(q) + Q_off)v subject to M v = b and
// lo <= v <= up, over the model's columns that are not fixed, then one slack per row with two different sides (its
// row reads a'x - s = 0). Fixed columns go into b (and, through Q_off, into c); rows with no finite side are left
// out. Q_off, the Hessian's entries off its diagonal, couples the columns of `block` (dense, column-major); it is
// empty for a separable objective. The objective is divided by objScale.
struct Form {
  int rows = 0;
  std::vector<int> start{0}, index;
  std::vector<double> value;
  std::vector<double> c, q, lo, up, b;
  std::vector<int> column;  // the model's column of each v_j up to the slacks
  std::vector<int> rowOf;   // M's row of each model row, -1 where left out
  std::vector<int> block;
  std::vector<double> off;
  double objScale = 1.0;
  int cols() const { return static_cast<int>(c.size()); }
};

void addColumn(Form& f, double c, double q, double lo, double up) {
  f.c.push_back(c);
  f.q.push_back(q);
  f.lo.push_back(lo <= -kClpInfinity ? -kInf : lo);
  f.up.push_back(up >= kClpInfinity ? kInf : up);
  f.start.push_back(static_cast<int>(f.index.size()));
}

// Puts the Hessian's entries off its diagonal into f: those between two columns of v into Q_off over the columns they
// couple, those with a fixed column into c. Then divides the objective by a power of two near its largest
// coefficient where that is below 1 (a variance of 1e-4): the interior point's measures are absolute at that scale.
void addCoupling(Form& f, const ClpSimplex& m, const LowerTriangle& q) {
  const double sense = m.optimizationDirection();
  const double *colLo = m.columnLower(), *colUp = m.columnUpper();
  std::vector<int> place(m.numberColumns(), -1), inBlock(f.cols(), -1);
  for (std::size_t k = 0; k < f.column.size(); ++k) place[f.column[k]] = static_cast<int>(k);
  auto offDiagonal = [&](auto&& visit) {
    for (int j = 0; j < q.dim; ++j)
      for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
        if (q.row[k] != j) visit(q.row[k], j, sense * q.val[k]);
  };
  offDiagonal([&](int i, int j, double v) {
    if (place[i] >= 0 && place[j] >= 0) {
      inBlock[place[i]] = inBlock[place[j]] = 0;
    } else if (place[i] >= 0 && colLo[j] == colUp[j]) {
      f.c[place[i]] += v * colLo[j];
    } else if (place[j] >= 0 && colLo[i] == colUp[i]) {
      f.c[place[j]] += v * colLo[i];
    }
  });
  for (int k = 0; k < f.cols(); ++k)
    if (inBlock[k] == 0) {
      inBlock[k] = static_cast<int>(f.block.size());
      f.block.push_back(k);
    }
  const std::size_t nd = f.block.size();
  f.off.assign(nd * nd, 0.0);
  offDiagonal([&](int i, int j, double v) {
    if (place[i] < 0 || place[j] < 0) return;
    const std::size_t a = inBlock[place[i]], b = inBlock[place[j]];
    f.off[a * nd + b] = f.off[b * nd + a] = v;
  });
  double most = 0.0;
  for (const auto* part : {&f.c, &f.q, &f.off})
    for (double v : *part) most = std::max(most, std::fabs(v));
  if (!(most > 0.0 && most < 1.0)) return;
  f.objScale = std::ldexp(1.0, std::ilogb(most));
  for (auto* part : {&f.c, &f.q, &f.off})
    for (double& v : *part) v /= f.objScale;
}

// The model in the interior point's form; none where it does not fit (crossed sides, curvature of the wrong sign,
// on the normal equations a column dense enough to fill M H^-1 M'). coupled: whether Q has entries off its diagonal,
// which go to a dense block.
std::optional<Form> formOf(const ClpSimplex& m, const LowerTriangle& q, bool coupled) {
  const int n = m.numberColumns(), rows = m.numberRows();
  const double sense = m.optimizationDirection();
  std::vector<double> curvature(n, 0.0);
  for (int j = 0; j < q.dim; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      if (q.row[k] == j) curvature[j] = q.val[k];
  const CoinPackedMatrix& a = *m.matrix();
  const CoinBigIndex* colStart = a.getVectorStarts();
  const int* colLength = a.getVectorLengths();
  const double *colLo = m.columnLower(), *colUp = m.columnUpper(), *rowLo = m.rowLower(), *rowUp = m.rowUpper();

  std::vector<double> shift(rows, 0.0);
  std::vector<char> movable(rows, 0);  // whether the row has an entry on a column that is not fixed
  for (int j = 0; j < n; ++j) {
    if (colLo[j] > colUp[j]) return std::nullopt;
    for (CoinBigIndex k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      if (colLo[j] == colUp[j]) shift[a.getIndices()[k]] += a.getElements()[k] * colLo[j];
      else if (a.getElements()[k] != 0.0) movable[a.getIndices()[k]] = 1;
    }
  }
  const double tol = m.primalTolerance();
  Form f;
  f.rowOf.assign(rows, -1);
  for (int i = 0; i < rows; ++i) {
    if (rowLo[i] > rowUp[i]) return std::nullopt;
    if (rowLo[i] <= -kClpInfinity && rowUp[i] >= kClpInfinity) continue;
    // A row over fixed columns alone is met or broken before any iteration. Kept, it would be a slack between sides
    // that its fixed activity meets: where that is a side, the slack's multiplier grows without bound as the slack
    // goes to zero (4e12 has been reported, with a dual objective off in its sixth digit), and the fixed columns'
    // reduced costs take any multiplier up. Left out, it gets the multiplier 0, which is an optimal one.
    if (!movable[i]) {
      if (shift[i] < rowLo[i] - tol || shift[i] > rowUp[i] + tol) return std::nullopt;
      continue;
    }
    f.rowOf[i] = f.rows++;
    f.b.push_back(rowLo[i] == rowUp[i] ? rowLo[i] - shift[i] : 0.0);
  }
  // Column j puts up to length^2 entries into M H^-1 M', which its analysis forms: a model whose columns put in
  // more than kMostProductTerms is left to Clp's barrier, as is one with a dense column.
  constexpr double kMostProductTerms = 5e7;
  const double dense = std::max(64.0, 10.0 * std::sqrt(static_cast<double>(f.rows)));
  double productTerms = 0.0;
  for (int j = 0; j < n; ++j) {
    if (colLo[j] == colUp[j]) continue;
    const double qj = sense * curvature[j];
    productTerms += static_cast<double>(colLength[j]) * colLength[j];
    if (qj < 0.0 || (!coupled && (colLength[j] > dense || productTerms > kMostProductTerms))) return std::nullopt;
    for (CoinBigIndex k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      const int r = f.rowOf[a.getIndices()[k]];
      if (r < 0 || a.getElements()[k] == 0.0) continue;
      f.index.push_back(r);
      f.value.push_back(a.getElements()[k]);
    }
    f.column.push_back(j);
    addColumn(f, sense * m.objective()[j], qj, colLo[j], colUp[j]);
  }
  for (int i = 0; i < rows; ++i) {
    if (f.rowOf[i] < 0 || rowLo[i] == rowUp[i]) continue;
    f.index.push_back(f.rowOf[i]);
    f.value.push_back(-1.0);
    addColumn(f, 0.0, 0.0, rowLo[i] - shift[i], rowUp[i] - shift[i]);
  }
  // CHOLMOD wants each column's rows in order.
  std::vector<std::pair<int, double>> entries;
  for (int j = 0; j < f.cols(); ++j) {
    const int first = f.start[j], end = f.start[j + 1];
    if (std::is_sorted(f.index.begin() + first, f.index.begin() + end)) continue;
    entries.clear();
    for (int k = first; k < end; ++k) entries.emplace_back(f.index[k], f.value[k]);
    std::sort(entries.begin(), entries.end());
    for (int k = first; k < end; ++k) std::tie(f.index[k], f.value[k]) = entries[k - first];
  }
  if (coupled) addCoupling(f, m, q);
  return f;
}

double largest(const std::vector<double>& v) {
  double most = 0.0;
  for (double x : v) most = std::max(most, std::fabs(x));
  return most;
}

// Whether a stop is asked: m's event handler (the solve's watch) is told of an iteration as Clp's barrier tells it,
// without a model, and answers 0 when the solve must stop.
bool stopAsked(ClpSimplex& m) {
  ClpEventHandler* handler = m.eventHandler();
  if (!handler) return false;
  ClpSimplex* owner = handler->simplex();
  handler->setSimplex(nullptr);
  const int answer = handler->event(ClpEventHandler::endOfIteration);
  handler->setSimplex(owner);
  return answer == 0;
}

// The primal-dual iterates over a Form. Bounds are kept as sl = v - lo and su = up - v, strictly positive, with
// their multipliers zl and zu; a side that is open has neither (both stay zero).
class Iterates {
 public:
  explicit Iterates(const Form& f);

  // One predictor-corrector step; false on numerical trouble.
  bool step();
  // Relative primal and dual infeasibility and complementarity of the current point.
  double primalResidual() const { return primalResidual_; }
  double dualResidual() const { return dualResidual_; }
  double gap() const { return gap_; }
  const std::vector<double>& v() const { return v_; }
  const std::vector<double>& y() const { return y_; }
  const std::vector<double>& sl() const { return sl_; }
  const std::vector<double>& su() const { return su_; }
  // Whether the Newton system was set up and fits the limits on its factorisation.
  bool ready() const {
    if (dense_) return true;  // its size was weighed by denseBlockRoute
    return normal_->ready() && normal_->flops() <= kMostFlops && normal_->factorNonzeros() <= kMostFactorNonzeros;
  }
  // Computes the residuals of the current point.
  void measure();

 private:
  bool hasLo(int j) const { return std::isfinite(f_.lo[j]); }
  bool hasUp(int j) const { return std::isfinite(f_.up[j]); }
  // M v (size rows) and M'y (size cols).
  void times(const std::vector<double>& v, std::vector<double>& out) const;
  void transposeTimes(const std::vector<double>& y, std::vector<double>& out) const;
  bool factorize();
  // The direction for complementarity targets tl, tu (per column): dv, dy, dzl, dzu.
  bool direction(const std::vector<double>& tl, const std::vector<double>& tu);
  // Largest step in (0, 1] along the direction that keeps the bounds' slacks and multipliers positive.
  double longestStep() const;

  const Form& f_;
  const int n_, m_;
  // The Newton system: on the normal equations for a separable objective, else with the Hessian's dense block.
  std::unique_ptr<NormalEquations> normal_;
  std::unique_ptr<DenseNewton> dense_;
  std::vector<double> v_, sl_, su_, zl_, zu_, y_;
  std::vector<double> rp_, rd_, hinv_;
  std::vector<double> dv_, dy_, dzl_, dzu_;
  std::vector<double> work_, rhs_;
  double delta_ = 0.0;
  double bScale_, cScale_;
  double primalResidual_ = kInf, dualResidual_ = kInf, gap_ = kInf, mu_ = kInf;
  int pairs_ = 0;
};

Iterates::Iterates(const Form& f)
    : f_(f), n_(f.cols()), m_(f.rows), v_(n_), sl_(n_, 0.0),
      su_(n_, 0.0), zl_(n_, 0.0), zu_(n_, 0.0), y_(m_, 0.0), rp_(m_), rd_(n_), hinv_(n_), dv_(n_), dy_(m_),
      dzl_(n_), dzu_(n_), work_(n_), rhs_(m_) {
  if (f.block.empty())
    normal_ = std::make_unique<NormalEquations>(f.rows, f.cols(), f.start, f.index, f.value);
  else
    dense_ = std::make_unique<DenseNewton>(f.rows, f.start, f.index, f.value, f.block, f.off);
  bScale_ = 1.0 + largest(f.b);
  cScale_ = 1.0 + largest(f.c);
  auto placed = [&](int j, double at) {
    const double lo = f.lo[j], up = f.up[j];
    const double margin = std::min(1.0, 0.5 * (up - lo));  // up - lo is infinite where a side is open
    const double least = lo + margin;
    return std::max(least, std::min(at, up - margin));  // the midpoint, from either side, where the sides are close
  };
  for (int j = 0; j < n_; ++j) v_[j] = placed(j, 0.0);
  // Each slack starts at its row's activity, as near to it as its sides allow.
  const int columns = static_cast<int>(f.column.size());
  std::vector<double> activity(m_, 0.0);
  for (int j = 0; j < columns; ++j)
    for (int k = f.start[j]; k < f.start[j + 1]; ++k) activity[f.index[k]] += f.value[k] * v_[j];
  for (int j = columns; j < n_; ++j) v_[j] = placed(j, activity[f.index[f.start[j]]]);
  // A side's multiplier starts at the size of the column's gradient there (at least 1) over its distance from the
  // point (at least 1): far sides (bounds of 1e9) then start with products of the same size as near ones, not a
  // billion times larger.
  for (int j = 0; j < n_; ++j) {
    const double size = std::max(1.0, std::fabs(f.c[j] + f.q[j] * v_[j]));
    if (hasLo(j)) {
      sl_[j] = v_[j] - f.lo[j];
      zl_[j] = size / std::max(1.0, sl_[j]);
      ++pairs_;
    }
    if (hasUp(j)) {
      su_[j] = f.up[j] - v_[j];
      zu_[j] = size / std::max(1.0, su_[j]);
      ++pairs_;
    }
  }
}

void Iterates::times(const std::vector<double>& v, std::vector<double>& out) const {
  std::fill(out.begin(), out.end(), 0.0);
  for (int j = 0; j < n_; ++j) {
    const double vj = v[j];
    if (vj == 0.0) continue;
    for (int k = f_.start[j]; k < f_.start[j + 1]; ++k) out[f_.index[k]] += f_.value[k] * vj;
  }
}

void Iterates::transposeTimes(const std::vector<double>& y, std::vector<double>& out) const {
  for (int j = 0; j < n_; ++j) {
    double sum = 0.0;
    for (int k = f_.start[j]; k < f_.start[j + 1]; ++k) sum += f_.value[k] * y[f_.index[k]];
    out[j] = sum;
  }
}

void Iterates::measure() {
  times(v_, rp_);
  double rpMax = 0.0;
  for (int i = 0; i < m_; ++i) {
    rp_[i] = f_.b[i] - rp_[i];
    rpMax = std::max(rpMax, std::fabs(rp_[i]));
  }
  transposeTimes(y_, rd_);
  std::vector<double> coupling(n_, 0.0);
  if (dense_) dense_->addOffDiagonal(v_.data(), coupling.data());
  double rdMax = 0.0, primal = 0.0, complementarity = 0.0;
  for (int j = 0; j < n_; ++j) {
    rd_[j] = f_.c[j] + f_.q[j] * v_[j] + coupling[j] - rd_[j] - zl_[j] + zu_[j];
    rdMax = std::max(rdMax, std::fabs(rd_[j]));
    primal += (f_.c[j] + 0.5 * (f_.q[j] * v_[j] + coupling[j])) * v_[j];
    complementarity += sl_[j] * zl_[j] + su_[j] * zu_[j];
  }
  mu_ = pairs_ ? complementarity / pairs_ : 0.0;
  primalResidual_ = rpMax / bScale_;
  dualResidual_ = rdMax / cScale_;
  gap_ = complementarity / (1.0 + std::fabs(primal));
}

bool Iterates::factorize() {
  double most = 0.0;
  for (int j = 0; j < n_; ++j) {
    double h = f_.q[j] + (hasLo(j) ? zl_[j] / sl_[j] : 0.0) + (hasUp(j) ? zu_[j] / su_[j] : 0.0);
    if (!hasLo(j) && !hasUp(j)) h += kFreeRegularisation;
    if (!(h > 0.0) || !std::isfinite(h)) return false;
    work_[j] = h;
    hinv_[j] = 1.0 / h;
    most = std::max(most, hinv_[j]);
  }
  if (dense_) return dense_->factorize(work_.data());
  // The diagonal of M H^-1 M' is at most the largest H^-1 times the largest squared row norm; the former is a
  // cheap stand-in for the scale delta is relative to.
  if (delta_ == 0.0 && normal_->factorize(hinv_.data(), 0.0)) return true;
  for (double delta = std::max(delta_, kLeastDelta); delta <= kMostDelta; delta *= kDeltaGrowth)
    if (normal_->factorize(hinv_.data(), delta * std::max(1.0, most))) {
      delta_ = delta;
      return true;
    }
  return false;
}

bool Iterates::direction(const std::vector<double>& tl, const std::vector<double>& tu) {
  // (Q + Zl/Sl + Zu/Su) dv - M'dy = g, M dv = rp; g = -rd + (tl - sl zl)/sl - (tu - su zu)/su.
  for (int j = 0; j < n_; ++j) {
    double g = -rd_[j];
    if (hasLo(j)) g += tl[j] / sl_[j] - zl_[j];
    if (hasUp(j)) g -= tu[j] / su_[j] - zu_[j];
    work_[j] = g;
  }
  if (dense_) {
    dense_->solve(work_.data(), rp_.data(), dv_.data(), dy_.data());
  } else {
    for (int j = 0; j < n_; ++j) work_[j] *= hinv_[j];
    times(work_, rhs_);
    for (int i = 0; i < m_; ++i) rhs_[i] = rp_[i] - rhs_[i];
    if (!normal_->solve(rhs_.data())) return false;
    dy_ = rhs_;
    transposeTimes(dy_, dv_);
    for (int j = 0; j < n_; ++j) dv_[j] = work_[j] + hinv_[j] * dv_[j];
  }
  for (int j = 0; j < n_; ++j) {
    dzl_[j] = hasLo(j) ? (tl[j] - zl_[j] * dv_[j]) / sl_[j] - zl_[j] : 0.0;
    dzu_[j] = hasUp(j) ? (tu[j] + zu_[j] * dv_[j]) / su_[j] - zu_[j] : 0.0;
    if (!std::isfinite(dv_[j]) || !std::isfinite(dzl_[j]) || !std::isfinite(dzu_[j])) return false;
  }
  return true;
}

double Iterates::longestStep() const {
  double alpha = 1.0;
  auto limit = [&alpha](double value, double change) {
    if (change < 0.0) alpha = std::min(alpha, -value / change);
  };
  for (int j = 0; j < n_; ++j) {
    if (hasLo(j)) {
      limit(sl_[j], dv_[j]);
      limit(zl_[j], dzl_[j]);
    }
    if (hasUp(j)) {
      limit(su_[j], -dv_[j]);
      limit(zu_[j], dzu_[j]);
    }
  }
  return alpha;
}

bool Iterates::step() {
  if (!factorize()) return false;
  // Predictor: the affine direction, complementarity targets zero.
  std::vector<double> tl(n_, 0.0), tu(n_, 0.0);
  if (!direction(tl, tu)) return false;
  const double affine = longestStep();
  double muAffine = 0.0;
  for (int j = 0; j < n_; ++j) {
    if (hasLo(j)) muAffine += (sl_[j] + affine * dv_[j]) * (zl_[j] + affine * dzl_[j]);
    if (hasUp(j)) muAffine += (su_[j] - affine * dv_[j]) * (zu_[j] + affine * dzu_[j]);
  }
  muAffine = pairs_ ? muAffine / pairs_ : 0.0;
  const double sigma = mu_ > 0.0 ? std::pow(std::min(1.0, muAffine / mu_), 3) : 0.0;
  // Corrector: centred targets with the predictor's second-order term.
  for (int j = 0; j < n_; ++j) {
    if (hasLo(j)) tl[j] = sigma * mu_ - dv_[j] * dzl_[j];
    if (hasUp(j)) tu[j] = sigma * mu_ + dv_[j] * dzu_[j];
  }
  if (!direction(tl, tu)) return false;
  const double alpha = std::min(1.0, kStepShare * longestStep());
  for (int j = 0; j < n_; ++j) {
    v_[j] += alpha * dv_[j];
    if (hasLo(j)) {
      sl_[j] += alpha * dv_[j];
      zl_[j] += alpha * dzl_[j];
    }
    if (hasUp(j)) {
      su_[j] -= alpha * dv_[j];
      zu_[j] += alpha * dzu_[j];
    }
  }
  for (int i = 0; i < m_; ++i) y_[i] += alpha * dy_[i];
  return alpha > 0.0;
}

// Writes the iterate into m in its own terms: the point (a column within a hair of a bound it is held at is put on
// it), the row activities, y in m's sense and the reduced costs d = c + Qx - A'y.
// hair: 0 leaves every column where the iterate has it.
void writeBack(ClpSimplex& m, const Form& f, const LowerTriangle& q, const Iterates& it, double hair = kHair) {
  const int n = m.numberColumns(), rows = m.numberRows();
  const double sense = m.optimizationDirection();
  double* x = m.primalColumnSolution();
  for (int j = 0; j < n; ++j)
    if (m.columnLower()[j] == m.columnUpper()[j]) x[j] = m.columnLower()[j];
  for (std::size_t k = 0; k < f.column.size(); ++k) {
    double xj = it.v()[k];
    if (std::isfinite(f.lo[k]) && it.sl()[k] <= hair * std::max(1.0, std::fabs(f.lo[k]))) xj = f.lo[k];
    if (std::isfinite(f.up[k]) && it.su()[k] <= hair * std::max(1.0, std::fabs(f.up[k]))) xj = f.up[k];
    x[f.column[k]] = xj;
  }
  std::fill(m.primalRowSolution(), m.primalRowSolution() + rows, 0.0);
  m.matrix()->times(x, m.primalRowSolution());
  double* y = m.dualRowSolution();
  for (int i = 0; i < rows; ++i) y[i] = f.rowOf[i] < 0 ? 0.0 : sense * f.objScale * it.y()[f.rowOf[i]];
  double* d = m.dualColumnSolution();
  std::copy(m.objective(), m.objective() + n, d);
  addGradient(q, x, d);
  std::vector<double> ay(n, 0.0);
  m.matrix()->transposeTimes(y, ay.data());
  for (int j = 0; j < n; ++j) d[j] -= ay[j];
}

// Clp's statuses for the point: a column or row at a side is at that bound, every other one basic.
void setStatuses(ClpSimplex& m) {
  auto place = [](double at, double lo, double up) {
    if (at == lo) return ClpSimplex::atLowerBound;
    if (at == up) return ClpSimplex::atUpperBound;
    return ClpSimplex::basic;
  };
  for (int j = 0; j < m.numberColumns(); ++j)
    m.setColumnStatus(j, place(m.primalColumnSolution()[j], m.columnLower()[j], m.columnUpper()[j]));
  for (int i = 0; i < m.numberRows(); ++i) m.setRowStatus(i, ClpSimplex::basic);
}

}  // namespace

bool denseBlockRoute(const LowerTriangle& q, int rows, int iterationLimit) {
  if (q.empty() || (iterationLimit >= 0 && iterationLimit < kSeparableIterations)) return false;
  std::vector<char> coupled(q.dim, 0);
  double entries = 0.0;
  for (int j = 0; j < q.dim; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      if (q.row[k] != j && q.val[k] != 0.0) {
        coupled[j] = coupled[q.row[k]] = 1;
        ++entries;
      }
  const double nd = static_cast<double>(std::count(coupled.begin(), coupled.end(), 1));
  const double m = rows;
  // A dense factorisation pays where the block is large and dense (Clp's KKT factorisation handles a few products
  // of columns well); its Schur complement over the rows is dense too, and is to cost no more than the block's own
  // factorisation, or little.
  constexpr double kLeastBlock = 50, kLeastDensity = 0.25, kSmallWork = 1e7;
  return nd >= kLeastBlock && entries >= kLeastDensity * nd * (nd - 1.0) / 2.0 &&
         m * m * m <= std::max(nd * nd * nd, kSmallWork) && denseNewtonFlops(nd, m) <= kMostFlops;
}

namespace {

// The check of an optimum is a pass over the data: it is made once the interior point's own measures are met (at
// most kTarget), again at each later iteration while they hold and the check does not.
constexpr double kTarget = 1e-9;

// The interior point's iterations over form from its starting point. sharp: a measure below kTarget the iterations
// go on to, before the first check, while each shrinks it tenfold; where an iteration costs little against a check
// (the factor form of a dense Q), the more accurate point passes it at the first or second try.
SeparableEnd iterated(ClpSimplex& m, const Form& form, const LowerTriangle& q, double tol, double sharp = kTarget) {
  Iterates it(form);
  if (!it.ready()) return SeparableEnd::Failed;
  // No progress: the largest measure has not shrunk tenfold over this many iterations.
  constexpr int kStall = 20;
  // Where the multipliers of an optimum vanish (rows that a free column leaves slack in effect), the check holds each
  // reduced cost to the size of the terms it is summed from, and the iterates' multipliers shrink with their errors
  // without ever meeting it. After this many iterations that meet the measures but not the check, the simplex is
  // asked for multipliers at the point, as it is for Clp's barrier.
  constexpr int kChecksBeforeSimplex = 3;
  int checks = 0;
  std::vector<double> worst;
  for (int k = 0; k < kSeparableIterations; ++k) {
    it.measure();
    const double measure = std::max({it.primalResidual(), it.dualResidual(), it.gap()});
    if (!std::isfinite(measure)) return SeparableEnd::Failed;
    if (measure <= kTarget && (measure <= sharp || checks > 0 || worst.empty() || measure > 0.1 * worst.back())) {
      ++checks;
      auto shown = [&](double hair) {
        writeBack(m, form, q, it, hair);
        setStatuses(m);
        // Multipliers whose dual objective is lost in its terms' rounding lie far out along a set of them (two
        // equations of one column) that further iterations do not leave: the simplex's are asked for at once.
        const QpCheck check = checks < kChecksBeforeSimplex ? qpOptimumCheck(m, m.objective(), q, tol)
                                                            : QpCheck::DualInRounding;
        if (check != QpCheck::DualInRounding) return check == QpCheck::Holds;
        // The check asks the simplex only about a point that ended optimal.
        m.setProblemStatus(0);
        return verifiedQpOptimum(m, m.objective(), q, tol, [] { return false; }, nullptr);
      };
      // Where many columns near their bounds share a row (a budget over 2000 assets), their hairs add up to a move
      // of the row that the duality gap of a small objective (a variance of 1e-8) notices: the point as it is can
      // hold where the one put on the bounds does not.
      if (shown(kHair) || shown(0.0)) {
        m.setNumberIterations(k);
        m.setProblemStatus(0);
        return SeparableEnd::Optimal;
      }
      if (checks == kChecksBeforeSimplex) return SeparableEnd::Failed;
    }
    worst.push_back(measure);
    if (k >= kStall && measure > 0.1 * worst[k - kStall]) return SeparableEnd::Failed;
    if (stopAsked(m)) {
      writeBack(m, form, q, it);
      setStatuses(m);
      m.setNumberIterations(k);
      m.setProblemStatus(5);
      return SeparableEnd::Stopped;
    }
    if (!it.step()) return SeparableEnd::Failed;
  }
  return SeparableEnd::Failed;
}

// The split of f's dense block that `given` holds, at f's scale (sense * Q / objScale); none where the block has a
// column that given does not. The block's columns are a subset of given's where some are fixed: the split of a
// principal submatrix is that of its rows.
std::optional<LowRankSplit> splitOver(const Form& f, const ColumnSplit& given) {
  const int nd = static_cast<int>(f.block.size()), n = static_cast<int>(given.columns.size());
  const int r = given.split.rank;
  LowRankSplit split;
  split.rank = r;
  split.diagonal.resize(nd);
  split.factor.resize(static_cast<std::size_t>(nd) * r);
  const double root = std::sqrt(f.objScale);
  for (int b = 0; b < nd; ++b) {
    const int column = f.column[f.block[b]];
    const auto at = std::lower_bound(given.columns.begin(), given.columns.end(), column);
    if (at == given.columns.end() || *at != column) return std::nullopt;
    const std::size_t j = at - given.columns.begin();
    split.diagonal[b] = given.split.diagonal[j] / f.objScale;
    for (int t = 0; t < r; ++t)
      split.factor[static_cast<std::size_t>(t) * nd + b] = given.split.factor[static_cast<std::size_t>(t) * n + j] / root;
  }
  return split;
}

// The dense block of f split into a diagonal and a product V V' of low rank r, as the factor form: each of its
// columns keeps the diagonal's part as its curvature, and r rows V'v - w = 0 bring in r free columns w of curvature
// 1, so that v'Qv = v'diag v + w'w. None where the block is no such split or r is too large for the normal equations
// (each block column then meets r rows) to pay against the dense factorisation.
std::optional<Form> lowRankForm(const Form& f, const ColumnSplit* given) {
  const int nd = static_cast<int>(f.block.size());
  std::optional<LowRankSplit> split = given ? splitOver(f, *given) : std::nullopt;
  if (!split) {
    std::vector<double> diagonal(nd);
    for (int b = 0; b < nd; ++b) diagonal[b] = f.q[f.block[b]];
    split = lowRankSplit(f.off, diagonal, nd, mostSplitRank(nd));
  }
  if (!split) return std::nullopt;
  const int r = split->rank;
  std::vector<int> at(f.cols(), -1);
  for (int b = 0; b < nd; ++b) at[f.block[b]] = b;
  Form g;
  g.rows = f.rows + r;
  g.b = f.b;
  g.b.resize(g.rows, 0.0);
  g.column = f.column;
  g.rowOf = f.rowOf;
  g.objScale = f.objScale;
  for (int j = 0; j < f.cols(); ++j) {
    for (int k = f.start[j]; k < f.start[j + 1]; ++k) {
      g.index.push_back(f.index[k]);
      g.value.push_back(f.value[k]);
    }
    if (at[j] >= 0)
      for (int t = 0; t < r; ++t) {
        const double v = split->factor[static_cast<std::size_t>(t) * nd + at[j]];
        if (v == 0.0) continue;
        g.index.push_back(f.rows + t);
        g.value.push_back(v);
      }
    addColumn(g, f.c[j], at[j] >= 0 ? split->diagonal[at[j]] : f.q[j], f.lo[j], f.up[j]);
  }
  for (int t = 0; t < r; ++t) {
    g.index.push_back(f.rows + t);
    g.value.push_back(-1.0);
    addColumn(g, 0.0, 1.0, -kInf, kInf);
  }
  return g;
}

SeparableEnd interiorOptimum(ClpSimplex& m, const LowerTriangle& q, double tol, bool coupled, Progress* progress,
                             const ColumnSplit* split) {
  if (!m.primalColumnSolution() || !m.primalRowSolution() || !m.dualRowSolution() || !m.dualColumnSolution())
    return SeparableEnd::Failed;
  const std::optional<Form> form = formOf(m, q, coupled);
  if (!form) return SeparableEnd::Failed;
  // The factor form's answer is checked against the model's own Q as any other; where it is not shown, the dense
  // factorisation starts again.
  if (coupled)
    if (const std::optional<Form> factored = lowRankForm(*form, split)) {
      const int rank = factored->rows - form->rows;
      if (progress)
        progress->print("The dense Hessian is a diagonal plus a product of rank %d: the interior point takes its "
                        "factor form", rank);
      constexpr double kFactorFormTarget = 1e-11;
      const SeparableEnd end = iterated(m, *factored, q, tol, kFactorFormTarget);
      if (end != SeparableEnd::Failed) return end;
      if (progress) progress->print("The factor form ends without an optimum; the dense factorisation takes over");
    }
  return iterated(m, *form, q, tol);
}

}  // namespace

SeparableEnd separableOptimum(ClpSimplex& m, const LowerTriangle& q, double tol) {
  return interiorOptimum(m, q, tol, false, nullptr, nullptr);
}

SeparableEnd denseBlockOptimum(ClpSimplex& m, const LowerTriangle& q, double tol, Progress* progress,
                               const ColumnSplit* split) {
  return interiorOptimum(m, q, tol, true, progress, split);
}

}  // namespace qvx::engine
