#include "engine/lp/qp_optimality.hpp"

#include <ClpQuadraticObjective.hpp>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/shared/dense_least_squares.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// The size of each row's terms at x: the sum of |a_ij x_j| over its entries.
std::vector<double> rowTerms(const ClpSimplex& m, const double* x) {
  std::vector<double> terms(m.numberRows(), 0.0);
  const CoinPackedMatrix& a = *m.matrix();
  for (int j = 0; j < m.numberColumns(); ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      terms[a.getIndices()[k]] += std::fabs(a.getElements()[k] * x[j]);
  return terms;
}

}  // namespace

double worstViolation(const ClpSimplex& m, double termRounding) {
  double worst = 0.0;
  auto check = [&](double v, double lo, double up, double excused) {
    if (!std::isfinite(v)) worst = HUGE_VAL;
    if (v < lo - excused) worst = std::max(worst, (lo - excused - v) / std::max(1.0, std::fabs(lo)));
    if (v > up + excused) worst = std::max(worst, (v - up - excused) / std::max(1.0, std::fabs(up)));
  };
  const int n = m.numberColumns(), rows = m.numberRows();
  const double* x = m.primalColumnSolution();
  for (int j = 0; j < n; ++j) check(x[j], m.columnLower()[j], m.columnUpper()[j], 0.0);
  std::vector<double> act(rows, 0.0);
  m.matrix()->times(x, act.data());
  const std::vector<double> terms = termRounding > 0.0 ? rowTerms(m, x) : std::vector<double>(rows, 0.0);
  for (int i = 0; i < rows; ++i) check(act[i], m.rowLower()[i], m.rowUpper()[i], termRounding * terms[i]);
  return worst;
}

bool pointFinite(const ClpSimplex& m) {
  const double* x = m.primalColumnSolution();
  return std::all_of(x, x + m.numberColumns(), [](double v) { return std::fabs(v) < kClpInfinity; });
}

namespace {

// The largest term the objective's data make at the point, with every column counted at a size of at least 1,
// w_j = max(1, |x_j|): in the objective, max |c_j| w_j + max |Q_ij| w_i w_j; in a reduced cost (inGradient), one
// width fewer, max |c_j| + max |Q_ij| max(w_i, w_j).
double largestDataTerm(const double* c, const LowerTriangle& q, const double* x, int n, bool inGradient) {
  auto width = [x](int j) { return std::max(1.0, std::fabs(x[j])); };
  double largest = 0.0;
  for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(c[j]) * (inGradient ? 1.0 : width(j)));
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const double wi = width(q.row[k]), wj = width(j);
      largest = std::max(largest, std::fabs(q.val[k]) * (inGradient ? std::max(wi, wj) : wi * wj));
    }
  }
  return largest;
}

// Takes A'y, at m's row multipliers, from d; with size, adds each term's magnitude |a_ij y_i| to size[j].
void subtractRowTerms(const ClpSimplex& m, double* d, double* size = nullptr) {
  const CoinPackedMatrix& a = *m.matrix();
  const double* y = m.dualRowSolution();
  for (int j = 0; j < m.numberColumns(); ++j) {
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      const double term = a.getElements()[k] * y[a.getIndices()[k]];
      d[j] -= term;
      if (size) size[j] += std::fabs(term);
    }
  }
}

// Puts c + Qx - A'y, at m's point and row multipliers, in m's reduced costs: those of the engine that found the point
// can be of another point (the barrier's before its crossover) or of the scaled copy it solved.
void storeReducedCosts(ClpSimplex& m, const double* c, const LowerTriangle& q) {
  std::vector<double> d(c, c + m.numberColumns());
  addGradient(q, m.primalColumnSolution(), d.data());
  subtractRowTerms(m, d.data());
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
}

// How far v stands inside [lo, up] from each side, relative to the side's size (infinite for an open side).
struct Slack {
  double below, above;
};
Slack slackOf(double v, double lo, double up) {
  return {lo > -kClpInfinity ? (v - lo) / (1.0 + std::fabs(lo)) : HUGE_VAL,
          up < kClpInfinity ? (up - v) / (1.0 + std::fabs(up)) : HUGE_VAL};
}

// Q_jj for each of n columns.
std::vector<double> diagonalOf(const LowerTriangle& q, int n) {
  std::vector<double> diag(n, 0.0);
  for (int j = 0; j < q.dim; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      if (q.row[k] == j) diag[j] += q.val[k];
  return diag;
}

}  // namespace

// In the objective's own sense the reduced costs are d = c + Qx - A'y, and a multiplier (times the direction) may be
// positive only where its lower side is finite and negative only where its upper side is. With those signs the
// duality gap is the complementarity left over. The gap says nothing about a free column (its term is d_j x_j on
// both sides), so each d_j is held to the terms it is summed from, not to the model's largest gradient, which a
// fixed column can make any size. Every tolerance is relative to sizes that scale with the data, so that a QP whose
// objective is small (a variance of 1e-6) is held to the same digits as one whose objective is large.
QpCheck qpOptimumCheck(const ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  if (worstViolation(m, kTermRounding) > tol) return QpCheck::Fails;
  const int n = m.numberColumns(), rows = m.numberRows();
  const double sense = m.optimizationDirection();
  const double* x = m.primalColumnSolution();
  const double* y = m.dualRowSolution();
  std::vector<double> d(c, c + n), size(n, 0.0);
  addGradient(q, x, d.data(), size.data());
  double magnitude = 0.0;  // of the primal objective's terms
  for (int j = 0; j < n; ++j) {
    magnitude += std::fabs(c[j] * x[j]) + 0.5 * std::fabs(x[j]) * size[j];
    size[j] += std::fabs(c[j]);  // then the terms of d_j, the row terms below
  }
  subtractRowTerms(m, d.data(), size.data());
  double largest = 0.0;
  for (double v : size) largest = std::max(largest, v);
  const CoinPackedMatrix& a = *m.matrix();
  // A multiplier of the wrong sign against an open side is a direction along which the objective falls at that
  // rate; it is held to the terms it competes with, so that only the digits the data carry excuse it: a column's
  // reduced cost to the terms it is summed from, a row's multiplier y_i through each of its terms a_ij y_i to the
  // terms of column j's reduced cost (share). Scaling a row, a column or the objective changes neither ratio. Terms
  // below the rounding of the largest one (columns of no cost whose rows' multipliers vanish) are no evidence, nor
  // are terms below the rounding of the objective's own data in a reduced cost: at an optimum at 0 every term at the
  // point is itself rounding (a reduced cost of 2e-15 against terms of 2e-15 where Q's entries are near 1). A
  // reduced cost takes rounding only through the multipliers of rows that stand at a side, each the rounding of the
  // terms that fix that multiplier (below): one of a row at neither side is 0 at the optimum, so what it carries is
  // its own size, and 0 carries nothing. A reduced cost of -55 on a column at its lower bound, against its own terms
  // of 62, had passed as rounding next to terms of 7e13 in a row the column is not in.
  const double dataRounding = 1e-12 * largestDataTerm(c, q, x, n, true);
  const double rounding = std::max(1e-12 * largest, dataRounding);
  std::vector<double> ax(rows, 0.0);
  a.times(x, ax.data());
  auto atSide = [&](int i) {
    const Slack s = slackOf(ax[i], m.rowLower()[i], m.rowUpper()[i]);
    return std::min(std::fabs(s.below), std::fabs(s.above)) <= tol;
  };
  // A row's multiplier is read off the reduced costs that must vanish, those of its columns inside their bounds, and
  // takes the rounding of the one whose terms are largest for its coefficient there; through the row it hands each
  // column that rounding times its own coefficient. A column at a bound pins no multiplier, whatever its terms: a
  // fixed column's reduced cost of 1e9 had excused -1.8e-6 on a free column against its terms of 0.04 through an
  // equation of multiplier 5e-6 that shares no column with it.
  std::vector<double> yRounding(rows, 0.0);
  auto eachEntry = [&](const auto& visit) {
    for (int j = 0; j < n; ++j)
      for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
        if (a.getElements()[k] != 0.0) visit(a.getIndices()[k], j, a.getElements()[k]);
  };
  eachEntry([&](int i, int j, double aij) {
    const Slack s = slackOf(x[j], m.columnLower()[j], m.columnUpper()[j]);
    if (std::min(s.below, s.above) > tol) yRounding[i] = std::max(yRounding[i], 1e-12 * size[j] / std::fabs(aij));
  });
  std::vector<double> share(rows, 0.0), widest(rows, 0.0), carried(n, 0.0);
  eachEntry([&](int i, int j, double aij) {
    const double term = std::fabs(aij * y[i]);
    widest[i] = std::max(widest[i], term);
    if (term > 0.0) share[i] = std::max(share[i], term / size[j]);
    carried[j] += atSide(i) ? std::fabs(aij) * yRounding[i] : term;
  });
  // Whether a multiplier is of the wrong sign against an open side by more than its share of the terms excuses, and
  // by more than the rounding it can carry.
  auto wrong = [&](double mult, double lo, double up, double excess, double term, double excused) {
    const double s = sense * mult;
    const bool openSide = (s > 0.0 && lo <= -kClpInfinity) || (s < 0.0 && up >= kClpInfinity);
    return !std::isfinite(mult) || (openSide && excess > tol && term > excused);
  };
  for (int j = 0; j < n; ++j) {
    const double excess = size[j] > 0.0 ? std::fabs(d[j]) / size[j] : 0.0;  // |d_j| <= size[j]
    const double excused = std::max(dataRounding, std::min(rounding, carried[j]));
    if (wrong(d[j], m.columnLower()[j], m.columnUpper()[j], excess, std::fabs(d[j]), excused))
      return QpCheck::Fails;
  }
  for (int i = 0; i < rows; ++i) {
    // A row over no column changes no reduced cost: its multiplier is held to the largest term of any.
    const double excess = widest[i] > 0.0 ? share[i] : largest > 0.0 ? std::fabs(y[i]) / largest : HUGE_VAL;
    if (wrong(y[i], m.rowLower()[i], m.rowUpper()[i], excess, widest[i] > 0.0 ? widest[i] : std::fabs(y[i]),
              rounding))
      return QpCheck::Fails;
  }

  // The duality gap, primal minus dual objective, summed as what it equals: the complementarity products
  // y_i (a_i x - side) and d_j (x_j - bound), each multiplier paired with the side its sign says is binding (none
  // with an open side). Summed so, the objectives' terms need not cancel: a fixed column's reduced cost can take any
  // size, and the row multipliers that make it up with it, and in the objectives their terms (1e20 has been seen)
  // and roundings would excuse any gap. For the same reason the gap is held to the primal objective and its terms.
  // Each product counts by its size: degenerate multipliers (1e3 on rows that all meet one vertex, 1e15 on two
  // equations of one column) give products of either sign, 1e-5 or 10, that cancel in the sum at a point a hair off
  // the vertex, while no side they name holds the point. The dual objective those multipliers give, as a solve
  // reports it, is held likewise: it parts from the primal one by the gap only up to the rounding of its terms, and
  // multipliers of 1e12 that cancel on two equations of one column leave products of 0 and a dual objective 1.5e-4
  // off the primal one of 3.0196.
  const double half = halfQuadratic(q, x);
  double gap = 0.0, dual = -half, dualTerms = std::fabs(half);
  auto product = [&](double mult, double lo, double up, double at) {
    const double bound = sense * mult > 0.0 ? lo : up;
    const bool finite = std::fabs(bound) < kClpInfinity;
    if (finite) gap += std::fabs(mult * (at - bound));
    dual += mult * (finite ? bound : at);
    dualTerms += std::fabs(mult * (finite ? bound : at));
  };
  for (int i = 0; i < rows; ++i) product(y[i], m.rowLower()[i], m.rowUpper()[i], ax[i]);
  for (int j = 0; j < n; ++j) product(d[j], m.columnLower()[j], m.columnUpper()[j], x[j]);
  double primal = half;
  for (int j = 0; j < n; ++j) primal += c[j] * x[j];
  const double miss = std::max(gap, std::fabs(primal - dual));
  // Against the terms' magnitude, where rounding lives, and against the objective itself, which terms far larger
  // than it (huge bounds times their multipliers) must not excuse. Where the optimum and every term vanish (a zero
  // optimum held by columns of no cost), neither has a size left: there the gap is held to the rounding of the
  // objective's own data at the point's size, a measure that scales with the objective as the others do.
  const double allowed = std::max(std::min(1e-7 * magnitude, 1e-6 * std::fabs(primal) + 1e-12 * magnitude),
                                  1e-12 * largestDataTerm(c, q, x, n, false));
  if (!(miss <= allowed)) return QpCheck::Fails;
  // The dual objective that the multipliers give, as anyone sums it from them, carries the rounding of its terms;
  // beyond the gap allowed it is no longer the optimum's value, though the sums here, with reduced costs that took
  // the same rounding, may agree: multipliers of 2e17 and -1e17 on two equations of one column, with terms of 1.2e18,
  // left the dual objective summed from the reported values at -4 against an optimum of 3.
  return kTermRounding * dualTerms <= allowed ? QpCheck::Holds : QpCheck::DualInRounding;
}

bool qpOptimumHolds(const ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  return qpOptimumCheck(m, c, q, tol) != QpCheck::Fails;
}

double sideMissesLoss(const ClpSimplex& m) {
  const double dir = m.optimizationDirection();
  const double *x = m.primalColumnSolution(), *y = m.dualRowSolution(), *d = m.dualColumnSolution();
  std::vector<double> act(m.numberRows(), 0.0);
  m.matrix()->times(x, act.data());
  double lost = 0.0;
  auto add = [&lost, dir](double u, double value, double lo, double up) {
    const double side = u * dir > 0.0 ? lo : up;
    if (u != 0.0 && std::fabs(side) < kClpInfinity) lost += std::fabs(u * (value - side));
  };
  for (int i = 0; i < m.numberRows(); ++i) add(y[i], act[i], m.rowLower()[i], m.rowUpper()[i]);
  for (int j = 0; j < m.numberColumns(); ++j) add(d[j], x[j], m.columnLower()[j], m.columnUpper()[j]);
  return lost;
}

double pricedSideMisses(const ClpSimplex& m, const double* c, const LowerTriangle& q) {
  const int n = m.numberColumns();
  const double* x = m.primalColumnSolution();
  std::vector<double> gradient(n, 0.0), size(n, 0.0);
  addGradient(q, x, gradient.data(), size.data());
  double terms = 0.0;
  for (int j = 0; j < n; ++j) terms += std::fabs(c[j] * x[j]) + std::fabs(x[j]) * size[j];
  return sideMissesLoss(m) / std::max(1.0, terms);
}

namespace {

// Multipliers for m's point from the LP that minimises the objective's gradient there over the same rows and bounds:
// the point is a QP optimum exactly when it is optimal for that LP, and then every dual optimum of the LP is
// complementary to it. The simplex gives them to its own digits where an interior point or an active-set solver
// leaves them short (their duality gaps of 1e-7 to 1e-5 relative). False, with m unchanged, if the LP ends otherwise.
bool simplexMultipliers(ClpSimplex& m, const double* c, const LowerTriangle& q) {
  const int n = m.numberColumns();
  std::vector<double> g(c, c + n);
  addGradient(q, m.primalColumnSolution(), g.data());
  // Clp's simplex aborts the process on a cost at its limit (or NaN): such a gradient has no multipliers to give.
  if (!std::all_of(g.begin(), g.end(), [](double v) { return std::fabs(v) < kClpCostLimit; })) return false;
  ClpSimplex lp;
  lp.setLogLevel(0);
  lp.loadProblem(*m.matrix(), m.columnLower(), m.columnUpper(), g.data(), m.rowLower(), m.rowUpper());
  lp.setOptimizationDirection(m.optimizationDirection());
  lp.setPrimalTolerance(m.primalTolerance());
  lp.setDualTolerance(m.dualTolerance());
  if (m.eventHandler()) lp.passInEventHandler(m.eventHandler());
  lp.dual();
  if (lp.status() != 0) return false;
  std::copy(lp.dualRowSolution(), lp.dualRowSolution() + m.numberRows(), m.dualRowSolution());
  std::copy(lp.dualColumnSolution(), lp.dualColumnSolution() + n, m.dualColumnSolution());
  return true;
}

// Whether a stop is due: the ways of showing an optimum that take more than a check are then not begun. Their set-up
// alone (a scaled copy for the simplex, HiGHS's reading of the model) hears no stop and takes seconds on a large model.
bool stopDue(const Progress* progress) { return progress && progress->mustStop(); }

// At an exact optimum a row's multiplier is 0 unless the row's activity stands at the side its sign names. The check
// excuses one that is not (a barrier's 2.9e-4, of the wrong sign, on a row of coefficients near 1e-2 that its
// activity keeps 1.8e-3 inside its side) where the terms it makes in the reduced costs are rounding next to theirs.
// Such multipliers of m's optimum are set to 0 and the reduced costs recomputed, where the conditions still hold.
// Returns whether every multiplier of m then stands at the side its sign names.
bool clearMultipliersAway(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  const int rows = m.numberRows();
  double* y = m.dualRowSolution();
  std::vector<double> act(rows, 0.0);
  m.matrix()->times(m.primalColumnSolution(), act.data());
  const std::vector<double> was(y, y + rows);
  bool cleared = false;
  for (int i = 0; i < rows; ++i) {
    const double side = m.optimizationDirection() * y[i] > 0.0 ? m.rowLower()[i] : m.rowUpper()[i];
    if (y[i] == 0.0 || (std::fabs(side) < kClpInfinity && std::fabs(act[i] - side) <= tol * (1.0 + std::fabs(side))))
      continue;
    y[i] = 0.0;
    cleared = true;
  }
  if (!cleared) return true;
  const std::vector<double> d(m.dualColumnSolution(), m.dualColumnSolution() + m.numberColumns());
  storeReducedCosts(m, c, q);
  if (qpOptimumHolds(m, c, q, tol)) return true;
  std::copy(was.begin(), was.end(), y);
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
  return false;
}

// How m's multipliers fit its point: not at all, only with a multiplier away from the side its sign names that the
// conditions need or with a dual objective lost in the rounding of its terms, or with every one at its side.
enum class Fit { None, Loose, Clean };

// Where m's multipliers meet the conditions, the reduced costs m reports become the ones the check computed, and the
// multipliers away from their sides are cleared where the conditions allow.
Fit fitOf(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  const QpCheck check = qpOptimumCheck(m, c, q, tol);
  if (check == QpCheck::Fails) return Fit::None;
  storeReducedCosts(m, c, q);
  return clearMultipliersAway(m, c, q, tol) && check == QpCheck::Holds ? Fit::Clean : Fit::Loose;
}

// How m's point fits the conditions with the multipliers it has or else those of the simplex, which m is left with.
// Multipliers that meet them only with one away from its side (a barrier's 6.9e-6 on a row 0.1 inside its only side,
// making up for 7.7e-7 missing from another row's) give way to the simplex's where those fit with none.
Fit fitWithSimplexMultipliers(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                              const Progress* progress) {
  const Fit own = fitOf(m, c, q, tol);
  if (own == Fit::Clean || stopDue(progress)) return own;
  const std::vector<double> y(m.dualRowSolution(), m.dualRowSolution() + m.numberRows());
  const std::vector<double> d(m.dualColumnSolution(), m.dualColumnSolution() + m.numberColumns());
  const Fit simplex = simplexMultipliers(m, c, q) ? fitOf(m, c, q, tol) : Fit::None;
  if (simplex == Fit::Clean || own == Fit::None) return simplex;
  std::copy(y.begin(), y.end(), m.dualRowSolution());
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
  return own;
}

}  // namespace

void settleRowFreeColumns(ClpSimplex& m, const double* c, const LowerTriangle& q) {
  const int n = m.numberColumns();
  const double sense = m.optimizationDirection();
  const CoinPackedMatrix& a = *m.matrix();
  double* x = m.primalColumnSolution();
  const std::vector<double> diag = diagonalOf(q, n);
  // Only columns that Q ties to no other movable column: each step is then exact, whatever the others do.
  std::vector<char> tied(n, 0);
  auto movable = [&m](int j) { return m.columnLower()[j] < m.columnUpper()[j]; };
  for (int j = 0; j < q.dim; ++j) {
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k) {
      const int i = q.row[k];
      if (i == j || q.val[k] == 0.0) continue;
      if (movable(i)) tied[j] = 1;
      if (movable(j)) tied[i] = 1;
    }
  }
  std::vector<double> g(c, c + n);
  addGradient(q, x, g.data());
  const std::vector<double> before(x, x + n);
  auto objective = [&] {
    double sum = halfQuadratic(q, x);
    for (int j = 0; j < n; ++j) sum += c[j] * x[j];
    return sense * sum;
  };
  const double was = objective();
  bool moved = false;
  for (int j = 0; j < n; ++j) {
    bool inRow = false;
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      inRow = inRow || a.getElements()[k] != 0.0;
    if (inRow || tied[j] || !(sense * diag[j] > 0.0)) continue;
    const double to = std::min(std::max(x[j] - g[j] / diag[j], m.columnLower()[j]), m.columnUpper()[j]);
    moved = moved || to != x[j];
    x[j] = to;
  }
  if (!moved) return;
  // The steps are exact; a worse objective would be rounding at the point's size, and the barrier's point stands.
  if (!(objective() <= was)) {
    std::copy(before.begin(), before.end(), x);
    return;
  }
  storeReducedCosts(m, c, q);
}

LowerTriangle quadraticOf(const ClpSimplex& m) {
  LowerTriangle q;
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(m.objectiveAsObject());
  const CoinPackedMatrix* matrix = quadratic ? quadratic->quadraticObjective() : nullptr;
  if (!matrix) return q;
  q.dim = matrix->getNumCols();
  q.start.push_back(0);
  for (int j = 0; j < q.dim; ++j) {
    const CoinBigIndex first = matrix->getVectorStarts()[j], end = first + matrix->getVectorLengths()[j];
    q.row.insert(q.row.end(), matrix->getIndices() + first, matrix->getIndices() + end);
    q.val.insert(q.val.end(), matrix->getElements() + first, matrix->getElements() + end);
    q.start.push_back(static_cast<CoinBigIndex>(q.val.size()));
  }
  return q;
}

double provenBound(const ClpSimplex& m, const double* xbar, const double* y, double dualTol) {
  const int n = m.numberColumns(), rows = m.numberRows();
  // In minimisation terms: f = dir * (c'x + 1/2 x'Qx), multipliers dir * y.
  const double dir = m.optimizationDirection();
  auto infinite = [](double side) { return std::fabs(side) >= 1e30; };
  const LowerTriangle q = quadraticOf(m);
  std::vector<double> g(m.objective(), m.objective() + n);
  addGradient(q, xbar, g.data());
  const double tangent = -dir * halfQuadratic(q, xbar);  // f(xbar) - g'xbar in minimisation terms
  std::vector<double> yMin(rows), aty(n);
  // The Lagrangian at scale * y: NaN where it is unbounded below beyond the tolerance.
  auto lagrangian = [&](double scale) {
    long double bound = tangent;
    std::fill(yMin.begin(), yMin.end(), 0.0);
    std::fill(aty.begin(), aty.end(), 0.0);
    for (int i = 0; i < rows; ++i) {
      const double v = scale * dir * y[i];
      const double side = v > 0.0 ? m.rowLower()[i] : m.rowUpper()[i];
      if (v == 0.0 || infinite(side) || !std::isfinite(v)) continue;
      yMin[i] = v;
      bound += static_cast<long double>(v) * side;
    }
    m.matrix()->transposeTimes(yMin.data(), aty.data());
    for (int j = 0; j < n; ++j) {
      const double d = dir * g[j] - aty[j];
      if (d == 0.0) continue;
      const double side = d > 0.0 ? m.columnLower()[j] : m.columnUpper()[j];
      if (infinite(side)) {
        if (std::fabs(d) > dualTol || !std::isfinite(d)) return std::nan("");
        continue;
      }
      bound += static_cast<long double>(d) * side;
    }
    return static_cast<double>(bound);
  };
  // The Lagrangian is concave along the ray through y: a barrier's or a primal simplex's multipliers, far from dual
  // feasible, bound better shortened (a barrier's bound of -4e11 against an optimum of -3.7e3 became -9e3 at zero).
  double best = std::nan("");
  for (double scale : {1.0, 0.5, 0.25, 0.0}) {
    const double b = lagrangian(scale);
    if (std::isnan(best) || b > best) best = b;
  }
  return dir * best - m.objectiveOffset();
}

namespace {

// The dense solve takes about 10 N^3 flops for N unknowns, 1e8 (tens of milliseconds) a round at this many; its cost
// grows as the cube where a sparse barrier's grows far slower, and larger sets are left to the barrier's own
// sharpening and HiGHS.
constexpr int kMostUnknowns = 200;
// Each round moves the sides the last solution showed wrong; a guess that needs more is not near the optimum.
constexpr int kMostRounds = 8;

enum Side : signed char { kOpen, kAtLower, kAtUpper };

struct Sides {
  std::vector<signed char> col, row;
};

// The multipliers at m's point, each as a share of the terms it competes with (as the optimality check holds
// them): a column's reduced cost against the terms it is summed from, a row's multiplier through its largest term
// against that column's. Leaves the reduced costs c + Qx - A'y in d.
void multiplierShares(const ClpSimplex& m, const double* c, const LowerTriangle& q, std::vector<double>& d,
                      std::vector<double>& colShare, std::vector<double>& rowShare) {
  const int n = m.numberColumns();
  std::vector<double> size(n, 0.0);
  d.assign(c, c + n);
  addGradient(q, m.primalColumnSolution(), d.data(), size.data());
  for (int j = 0; j < n; ++j) size[j] += std::fabs(c[j]);
  subtractRowTerms(m, d.data(), size.data());
  colShare.assign(n, 0.0);
  rowShare.assign(m.numberRows(), 0.0);
  const CoinPackedMatrix& a = *m.matrix();
  const double* y = m.dualRowSolution();
  for (int j = 0; j < n; ++j) {
    if (!(size[j] > 0.0)) continue;
    colShare[j] = std::fabs(d[j]) / size[j];
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      const int i = a.getIndices()[k];
      rowShare[i] = std::max(rowShare[i], std::fabs(a.getElements()[k] * y[i]) / size[j]);
    }
  }
}

// The side a barrier's point stands at: its slack there is below its multiplier's share, as on the central path,
// where their product falls to 0 along with the gap and the larger of the two shows which one vanishes. A fixed
// column or an equation is always at its side.
signed char guessSide(double v, double lo, double up, double signedMult, double share) {
  if (lo == up) return kAtLower;
  const Slack s = slackOf(v, lo, up);
  if (signedMult > 0.0 && s.below <= share) return kAtLower;
  if (signedMult < 0.0 && s.above <= share) return kAtUpper;
  return kOpen;
}

// The side v stands at within tol, relative to the side's size.
signed char sideOfPoint(double v, double lo, double up, double tol) {
  if (lo == up) return kAtLower;
  const Slack s = slackOf(v, lo, up);
  return s.below <= tol ? kAtLower : s.above <= tol ? kAtUpper : kOpen;
}

// A side the solution on `sides` shows wrong is moved: an open value beyond a side, or whose multiplier of more
// than tol names a side, is held there; a held one whose multiplier has the wrong sign by more than tol is let go.
// False where nothing was moved.
bool correctSide(signed char& side, double v, double lo, double up, double signedMult, double share, double tol) {
  if (lo == up) return false;
  const Slack s = slackOf(v, lo, up);
  signed char to = side;
  if (side == kOpen) {
    if (s.below < -tol || (signedMult > 0.0 && share > tol && lo > -kClpInfinity)) to = kAtLower;
    if (s.above < -tol || (signedMult < 0.0 && share > tol && up < kClpInfinity)) to = kAtUpper;
  } else if (share > tol && (side == kAtLower ? signedMult < 0.0 : signedMult > 0.0)) {
    to = kOpen;
  }
  const bool moved = to != side;
  side = to;
  return moved;
}

double sideValue(signed char side, double lo, double up) { return side == kAtUpper ? up : lo; }

unsigned char statusOf(signed char side, double lo, double up) {
  if (side == kOpen) return ClpSimplex::basic;
  if (lo == up) return ClpSimplex::isFixed;
  return side == kAtUpper ? ClpSimplex::atUpperBound : ClpSimplex::atLowerBound;
}

// The solves of one system on the sides held at most: the first, then each on what the last one left.
constexpr int kMostPasses = 4;

// What the system on the sides held leaves unmet at x: the largest of a held row's miss of its side, relative to the
// side and the terms of its activity, and a free column's reduced cost g, relative to its terms (size).
double keptResidual(const ClpSimplex& m, const std::vector<int>& at, const Sides& sides, const double* x,
                    const std::vector<double>& g, const std::vector<double>& size, const std::vector<double>& ax) {
  const int n = m.numberColumns(), rows = m.numberRows();
  const std::vector<double> terms = rowTerms(m, x);
  double worst = 0.0;
  auto relative = [](double miss, double scale) { return scale > 0.0 ? std::fabs(miss) / scale : std::fabs(miss); };
  for (int j = 0; j < n; ++j)
    if (at[j] >= 0) worst = std::max(worst, relative(g[j], size[j]));
  for (int i = 0; i < rows; ++i) {
    if (at[n + i] < 0) continue;
    const double side = sideValue(sides.row[i], m.rowLower()[i], m.rowUpper()[i]);
    worst = std::max(worst, relative(side - ax[i], std::fabs(side) + terms[i]));
  }
  return worst;
}

// Solves the KKT system of the QP with `sides` held as equations and puts its point, multipliers and activities
// into m: over the free columns F and the rows held H, the columns held standing at their sides, the correction
// (dx_F, dy_H) to the point base (x_F there) and the multipliers y (of the rows held, 0 with none) in
//   Q_FF dx_F - A_HF' dy_H = -(c + Q x - A'y)_F,   A_HF dx_F = side_H - A_H x,
// of least norm where the system is singular: where Q is singular on F the optimum is a set. False where the
// unknowns are too many or LAPACK fails.
bool solveOnSides(ClpSimplex& m, const double* c, const LowerTriangle& q, const Sides& sides, const double* base,
                  const double* multipliers) {
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<int> at(n + rows, -1);
  int unknowns = 0;
  for (int j = 0; j < n; ++j)
    if (sides.col[j] == kOpen) at[j] = unknowns++;
  for (int i = 0; i < rows; ++i)
    if (sides.row[i] != kOpen) at[n + i] = unknowns++;
  if (unknowns > kMostUnknowns) return false;

  double* x = m.primalColumnSolution();
  double* y = m.dualRowSolution();
  for (int j = 0; j < n; ++j)
    x[j] = sides.col[j] == kOpen ? base[j] : sideValue(sides.col[j], m.columnLower()[j], m.columnUpper()[j]);
  for (int i = 0; i < rows; ++i) y[i] = sides.row[i] != kOpen && multipliers ? multipliers[i] : 0.0;
  // A solve of data of many magnitudes (rows of 1.3e-5 and 4858 over columns near 3e10, multipliers of 4e15) leaves
  // a residual far above rounding, a row held 6.6e-6 off its side: the solve is repeated on what it left, as long as
  // that keeps halving and stays above the rounding of its terms.
  double left = HUGE_VAL;
  for (int pass = 0; pass < kMostPasses && unknowns > 0; ++pass) {
    std::vector<double> g(c, c + n), ax(rows, 0.0), size(n, 0.0);
    addGradient(q, x, g.data(), size.data());
    subtractRowTerms(m, g.data(), size.data());
    m.matrix()->times(x, ax.data());
    const double residual = keptResidual(m, at, sides, x, g, size, ax);
    if (pass > 0 && (residual <= kTermRounding || !(residual <= 0.5 * left))) break;
    left = residual;
    const int dim = unknowns;
    std::vector<double> k(static_cast<std::size_t>(dim) * dim, 0.0), rhs(dim, 0.0);
    auto entry = [&](int r, int col) -> double& { return k[static_cast<std::size_t>(col) * dim + r]; };
    for (int j = 0; j < q.dim; ++j) {
      for (CoinBigIndex e = q.start[j]; e < q.start[j + 1]; ++e) {
        const int i = q.row[e];
        if (at[i] < 0 || at[j] < 0) continue;
        entry(at[i], at[j]) += q.val[e];
        if (i != j) entry(at[j], at[i]) += q.val[e];
      }
    }
    const CoinPackedMatrix& a = *m.matrix();
    for (int j = 0; j < n; ++j) {
      if (at[j] < 0) continue;
      rhs[at[j]] = -g[j];
      for (CoinBigIndex e = a.getVectorStarts()[j]; e < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++e) {
        const int r = at[n + a.getIndices()[e]];
        if (r < 0) continue;
        entry(r, at[j]) += a.getElements()[e];
        entry(at[j], r) -= a.getElements()[e];
      }
    }
    for (int i = 0; i < rows; ++i)
      if (at[n + i] >= 0) rhs[at[n + i]] = sideValue(sides.row[i], m.rowLower()[i], m.rowUpper()[i]) - ax[i];
    if (!leastNormSolve(dim, k, rhs)) return false;
    for (int j = 0; j < n; ++j)
      if (at[j] >= 0) x[j] += rhs[at[j]];
    for (int i = 0; i < rows; ++i)
      if (at[n + i] >= 0) y[i] += rhs[at[n + i]];
  }
  storeReducedCosts(m, c, q);
  m.matrix()->times(x, m.primalRowSolution());
  std::vector<unsigned char> status(n + rows);
  for (int j = 0; j < n; ++j) status[j] = statusOf(sides.col[j], m.columnLower()[j], m.columnUpper()[j]);
  for (int i = 0; i < rows; ++i) status[n + i] = statusOf(sides.row[i], m.rowLower()[i], m.rowUpper()[i]);
  m.copyinStatus(status.data());
  return true;
}

// Where a row held at its side is missed beyond tol by the solution on `sides`, no point meets the sides held at
// once: the columns of the row held at a bound fix it elsewhere. Those whose move off the bound, into their range,
// takes the row towards its side are let go (a fixed column stays), as the optimum may lie just off such a bound,
// inside the tolerance (x1 at -3.07e-9 beside x1 <= 0 where 3262 x1 <= -1e-5 holds it), where a point and its
// multipliers read the bound as met. One whose move takes the row further off cannot help meet it; let go as well, it
// left the next solve beyond that bound, where it was held again, round after round (x2 >= 1e-5 beside x1 <= 0 in
// -0.0628 x1 - x2 >= 1e-5, whose optimum holds x2 and lets x1 go). False where no such column is held.
bool releaseBoundsOfMissedRows(const ClpSimplex& m, Sides& sides, double tol) {
  const CoinPackedMatrix& a = *m.matrix();
  const double* act = m.primalRowSolution();
  // The way each held row's activity must go to meet its side: +1 up, -1 down, 0 where it is met.
  std::vector<signed char> toward(m.numberRows(), 0);
  for (int i = 0; i < m.numberRows(); ++i) {
    if (sides.row[i] == kOpen) continue;
    const double side = sideValue(sides.row[i], m.rowLower()[i], m.rowUpper()[i]);
    if (std::fabs(act[i] - side) > tol * (1.0 + std::fabs(side))) toward[i] = act[i] < side ? 1 : -1;
  }
  bool released = false;
  for (int j = 0; j < m.numberColumns(); ++j) {
    if (sides.col[j] == kOpen || m.columnLower()[j] == m.columnUpper()[j]) continue;
    const double off = sides.col[j] == kAtLower ? 1.0 : -1.0;  // the way x_j moves off its bound
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      if (!(toward[a.getIndices()[k]] * off * a.getElements()[k] > 0.0)) continue;
      sides.col[j] = kOpen;
      released = true;
      break;
    }
  }
  return released;
}

// m's point as `last` holds one: its columns, then its rows' activities; and that point put back into m.
std::vector<double> pointOf(const ClpSimplex& m) {
  std::vector<double> point(m.primalColumnSolution(), m.primalColumnSolution() + m.numberColumns());
  point.insert(point.end(), m.primalRowSolution(), m.primalRowSolution() + m.numberRows());
  return point;
}
void putPoint(ClpSimplex& m, const std::vector<double>& point) {
  std::copy_n(point.begin(), m.numberColumns(), m.primalColumnSolution());
  std::copy(point.begin() + m.numberColumns(), point.end(), m.primalRowSolution());
}

// Where the last answer (`last`: its columns, then its rows' activities) met every side and m's leaves some, the step
// between them is cut where it first meets a side, as an active-set method cuts it: a side read from a multiplier
// alone can be beyond one the step meets first (a column's bound of 2258 beyond a row that holds it at 0). The sides
// held become the one met and those the point there still stands at; `last` becomes that point. False, with nothing
// changed, where no open value leaves its sides.
bool stepToFirstSide(const ClpSimplex& m, Sides& sides, std::vector<double>& last, double tol) {
  const int n = m.numberColumns(), rows = m.numberRows();
  auto lower = [&](int k) { return k < n ? m.columnLower()[k] : m.rowLower()[k - n]; };
  auto upper = [&](int k) { return k < n ? m.columnUpper()[k] : m.rowUpper()[k - n]; };
  auto side = [&](int k) -> signed char& { return k < n ? sides.col[k] : sides.row[k - n]; };
  const std::vector<double> now = pointOf(m);
  // The share of the step at which each open value leaves [lo, up]; infinite where it stays.
  std::vector<double> at(n + rows, HUGE_VAL);
  double first = HUGE_VAL;
  for (int k = 0; k < n + rows; ++k) {
    const Slack s = slackOf(now[k], lower(k), upper(k));
    if (side(k) != kOpen || (s.below >= -tol && s.above >= -tol)) continue;
    const double bound = s.below < -tol ? lower(k) : upper(k);
    at[k] = std::clamp((last[k] - bound) / (last[k] - now[k]), 0.0, 1.0);
    first = std::min(first, at[k]);
  }
  if (first == HUGE_VAL) return false;
  for (int k = 0; k < n + rows; ++k) {
    last[k] += first * (now[k] - last[k]);
    const Slack s = slackOf(last[k], lower(k), upper(k));
    if (lower(k) == upper(k)) continue;
    if (at[k] <= first * (1.0 + 1e-9)) side(k) = s.below <= s.above ? kAtLower : kAtUpper;
    else if (side(k) != kOpen && (side(k) == kAtLower ? s.below : s.above) > tol) side(k) = kOpen;
  }
  return true;
}

// Where the system on the sides held has no exact answer, its least-norm one leaves reduced costs on open columns
// beyond rounding: they point along a direction of no curvature on which the objective still falls (a face of a
// singular Hessian with a slope of 4e-7 of its terms), and no correction of a side's multiplier shows it. As an
// active-set method does, the point m holds (which meets every side) goes along it to the first side it meets, which
// is then held (see stepToFirstSide); `last` becomes that point. False where nothing falls so, or nothing is met.
bool stepAlongFlat(ClpSimplex& m, Sides& sides, std::vector<double>& last, const std::vector<double>& d,
                   const std::vector<double>& colShare, double tol) {
  constexpr double kFlatSlope = 1e-9;  // of a reduced cost's terms: an exact answer leaves 1e-15 or so
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<double> u(n, 0.0), au(rows, 0.0);
  bool falls = false;
  for (int j = 0; j < n; ++j) {
    if (sides.col[j] != kOpen || !(colShare[j] > kFlatSlope)) continue;
    u[j] = -m.optimizationDirection() * d[j];
    falls = true;
  }
  if (!falls) return false;
  m.matrix()->times(u.data(), au.data());
  double* x = m.primalColumnSolution();
  double* act = m.primalRowSolution();
  last = pointOf(m);
  // A length that takes every value moving towards a finite side past it.
  double length = 0.0;
  auto reach = [&](double v, double move, double lo, double up) {
    const double side = move < 0.0 ? lo : up;
    if (move != 0.0 && std::fabs(side) < kClpInfinity) length = std::max(length, 2.0 * (side - v) / move + 1.0);
  };
  for (int j = 0; j < n; ++j) reach(x[j], u[j], m.columnLower()[j], m.columnUpper()[j]);
  for (int i = 0; i < rows; ++i)
    if (sides.row[i] == kOpen) reach(act[i], au[i], m.rowLower()[i], m.rowUpper()[i]);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int j = 0; j < n; ++j) x[j] += length * u[j];
  for (int i = 0; i < rows; ++i) act[i] += length * au[i];
  return stepToFirstSide(m, sides, last, tol);
}

// m's point, multipliers and statuses, to put back where what was tried from them does not hold.
struct SavedPoint {
  explicit SavedPoint(const ClpSimplex& m)
      : x(m.primalColumnSolution(), m.primalColumnSolution() + m.numberColumns()),
        d(m.dualColumnSolution(), m.dualColumnSolution() + m.numberColumns()),
        act(m.primalRowSolution(), m.primalRowSolution() + m.numberRows()),
        y(m.dualRowSolution(), m.dualRowSolution() + m.numberRows()),
        status(m.statusArray(), m.statusArray() + m.numberColumns() + m.numberRows()) {}

  void restore(ClpSimplex& m) const {
    std::copy(x.begin(), x.end(), m.primalColumnSolution());
    std::copy(d.begin(), d.end(), m.dualColumnSolution());
    std::copy(act.begin(), act.end(), m.primalRowSolution());
    std::copy(y.begin(), y.end(), m.dualRowSolution());
    m.copyinStatus(status.data());
  }

  const std::vector<double> x, d, act, y;
  const std::vector<unsigned char> status;
};

// Whether the objective at m's point is lost in the rounding of its terms: their magnitude 1e18 at a point of 1e9
// along a direction of no curvature, where the value -2.4 of an optimum of 3.5 was no more than rounding.
bool valueIsRounding(const ClpSimplex& m, const double* c, const LowerTriangle& q) {
  const int n = m.numberColumns();
  const double* x = m.primalColumnSolution();
  std::vector<double> size(n, 0.0), grad(n, 0.0);
  addGradient(q, x, grad.data(), size.data());
  double value = halfQuadratic(q, x), magnitude = 0.0;
  for (int j = 0; j < n; ++j) {
    value += c[j] * x[j];
    magnitude += std::fabs(c[j] * x[j]) + 0.5 * std::fabs(x[j]) * size[j];
  }
  return 1e-15 * magnitude > 1e-6 * (std::fabs(value) + 1.0);
}

// Puts into m the point and multipliers of min c'x + 1/2 x'Qx (in m's direction) with the rows and bounds that m's
// point and multipliers name as binding held at their sides, and asks accept whether they will do; a guess whose
// solution leaves a side or names a multiplier of the wrong sign is corrected and solved again, a few times at most.
// A barrier ends a few digits short, and where the Hessian is singular or the optimum large its gap can stay above
// what the check takes; on the right sides the KKT system gives the optimum to the rounding of the data. True where
// accept said yes; otherwise m is as it was. Not tried where the free columns and binding rows are too many for the
// dense solve, or the point is not finite.
bool optimumOnItsSides(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                       const std::function<bool(ClpSimplex&)>& accept) {
  const int n = m.numberColumns(), rows = m.numberRows();
  if (!pointFinite(m)) return false;
  const double sense = m.optimizationDirection();
  const SavedPoint start(m);

  std::vector<double> d, colShare, rowShare, ax(rows, 0.0);
  multiplierShares(m, c, q, d, colShare, rowShare);
  m.matrix()->times(start.x.data(), ax.data());
  Sides guess{std::vector<signed char>(n), std::vector<signed char>(rows)};
  for (int j = 0; j < n; ++j)
    guess.col[j] = guessSide(start.x[j], m.columnLower()[j], m.columnUpper()[j], sense * d[j], colShare[j]);
  for (int i = 0; i < rows; ++i)
    guess.row[i] = guessSide(ax[i], m.rowLower()[i], m.rowUpper()[i], sense * start.y[i], rowShare[i]);
  Sides reached{std::vector<signed char>(n), std::vector<signed char>(rows)};
  for (int j = 0; j < n; ++j) reached.col[j] = sideOfPoint(start.x[j], m.columnLower()[j], m.columnUpper()[j], tol);
  for (int i = 0; i < rows; ++i) reached.row[i] = sideOfPoint(ax[i], m.rowLower()[i], m.rowUpper()[i], tol);

  // The correction to the barrier's point first: on a singular system the least-norm answer from nothing can lie
  // far from the point whose sides were read, where they no longer hold. Then from nothing: a barrier can have
  // drifted along a set of optima to 1e9 and more, where the objective's terms leave no digit of its value. Last the
  // sides the point stands at within tol, read without multipliers: a barrier's far off its point's own can name a
  // side it stands far from (a row's of 2e7 where the optimum's is 319 held a column 456 inside its bound at it).
  for (const auto& [first, fromPoint] :
       {std::pair{&guess, true}, std::pair{&guess, false}, std::pair{&reached, true}}) {
    Sides sides = *first;
    std::vector<double> base = fromPoint ? start.x : std::vector<double>(n, 0.0);
    std::vector<double> last(start.x);
    last.insert(last.end(), start.act.begin(), start.act.end());
    bool lastMet = fromPoint && worstViolation(m, kTermRounding) <= tol;
    for (int round = 0; round < kMostRounds; ++round) {
      if (!solveOnSides(m, c, q, sides, base.data(), fromPoint ? start.y.data() : nullptr)) break;
      if (!valueIsRounding(m, c, q)) {
        // A refusal can leave m with the simplex's multipliers at the point: the sides are corrected by the system's
        // own. The simplex's (0 on a row held at a multiplier of the wrong sign) had made a curved column's gradient
        // look like a slope with no curvature, and the step along it went to a bound 2.2 from the optimum.
        const SavedPoint solved(m);
        if (accept(m)) return true;
        solved.restore(m);
      }
      const bool met = worstViolation(m, kTermRounding) <= tol;
      multiplierShares(m, c, q, d, colShare, rowShare);
      if (lastMet && !met) {
        // A system with no exact answer leaves its least-norm point anywhere along the face it cannot close, and the
        // step to it can leave a side at once: cut there, it went back to the sides it had let go, round after round
        // (two bounds of a Hessian of rank 2). Its reduced costs are a direction of no curvature that keeps the rows
        // held, along which the objective falls from any point: the step goes along it from the last point instead.
        const std::vector<double> reached = pointOf(m);
        putPoint(m, last);
        if (stepAlongFlat(m, sides, last, d, colShare, tol)) {
          std::copy(last.begin(), last.begin() + n, base.begin());
          continue;
        }
        putPoint(m, reached);
        if (stepToFirstSide(m, sides, last, tol)) {
          std::copy(last.begin(), last.begin() + n, base.begin());
          continue;
        }
      }
      if (met && stepAlongFlat(m, sides, last, d, colShare, tol)) {
        std::copy(last.begin(), last.begin() + n, base.begin());
        lastMet = true;
        continue;
      }
      const double* x = m.primalColumnSolution();
      const double* act = m.primalRowSolution();
      const double* y = m.dualRowSolution();
      bool moved = false;
      for (int j = 0; j < n; ++j)
        moved |= correctSide(sides.col[j], x[j], m.columnLower()[j], m.columnUpper()[j], sense * d[j],
                             colShare[j], tol);
      for (int i = 0; i < rows; ++i)
        moved |= correctSide(sides.row[i], act[i], m.rowLower()[i], m.rowUpper()[i], sense * y[i], rowShare[i],
                             tol);
      moved = moved || (!met && releaseBoundsOfMissedRows(m, sides, tol));
      if (!moved) break;
      last = pointOf(m);
      lastMet = met;
    }
  }
  start.restore(m);
  return false;
}

}  // namespace

bool optimumOnMovedSides(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  auto holds = [&](ClpSimplex& at) { return fitWithSimplexMultipliers(at, c, q, tol, nullptr) >= Fit::Loose; };
  return optimumOnItsSides(m, c, q, tol, holds);
}

bool verifiedQpOptimum(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                       const std::function<bool()>& activeSet, Progress* progress) {
  const SavedPoint given(m);
  const int ended = m.status();
  auto fits = [&](ClpSimplex& at, Fit least) { return fitWithSimplexMultipliers(at, c, q, tol, progress) >= least; };
  auto holds = [&](ClpSimplex& at) { return fits(at, Fit::Loose); };
  // The sides a point stands at, solved exactly, finish what the barrier (or the active-set solver) left a few
  // digits short; a point of a failed barrier is worth the try too, where it is finite.
  auto finished = [&] { return !stopDue(progress) && optimumOnItsSides(m, c, q, tol, holds); };
  if (ended == 0) {
    const Fit fit = fitWithSimplexMultipliers(m, c, q, tol, progress);
    // A multiplier the conditions need away from its side is a step along which the objective still improves, by
    // less than the check can see: a barrier's point 1.7e-3 short of a bound, along a face of no curvature whose
    // slope is 4e-7 of the terms, was held there by 0.22 on a row 0.15 inside its only side. Its sides, solved
    // exactly, give the optimum with every multiplier at its side where they can.
    if (fit == Fit::Loose && !stopDue(progress) &&
        optimumOnItsSides(m, c, q, tol, [&](ClpSimplex& at) { return fits(at, Fit::Clean); }))
      return true;
    if (fit != Fit::None) return true;
  }
  if (finished()) {
    m.setProblemStatus(0);
    if (progress) progress->print("The barrier's point failed the optimality check; the optimum on its sides kept");
    return true;
  }
  if (!stopDue(progress) && activeSet() && (holds(m) || finished())) {
    m.setProblemStatus(0);
    if (progress && ended == 0)
      progress->print("The barrier's optimum failed the optimality check; HiGHS's active-set optimum kept");
    return true;
  }
  given.restore(m);
  m.setProblemStatus(ended);
  return false;
}

}  // namespace qvx::engine
