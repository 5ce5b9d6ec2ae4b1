#include "engine/lp/qp_optimality.hpp"

#include <ClpQuadraticObjective.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qvx::engine {

double worstViolation(const ClpSimplex& m) {
  double worst = 0.0;
  auto check = [&](double v, double lo, double up) {
    if (!std::isfinite(v)) worst = HUGE_VAL;
    if (v < lo) worst = std::max(worst, (lo - v) / (1.0 + std::fabs(lo)));
    if (v > up) worst = std::max(worst, (v - up) / (1.0 + std::fabs(up)));
  };
  for (int j = 0; j < m.numberColumns(); ++j)
    check(m.primalColumnSolution()[j], m.columnLower()[j], m.columnUpper()[j]);
  std::vector<double> act(m.numberRows(), 0.0);
  m.matrix()->times(m.primalColumnSolution(), act.data());
  for (int i = 0; i < m.numberRows(); ++i) check(act[i], m.rowLower()[i], m.rowUpper()[i]);
  return worst;
}

bool pointFinite(const ClpSimplex& m) {
  const double* x = m.primalColumnSolution();
  return std::all_of(x, x + m.numberColumns(), [](double v) { return std::isfinite(v); });
}

namespace {

// The largest term the objective's data make at the point, with every column counted at a size of at least 1:
// max |c_j| w_j + max |Q_ij| w_i w_j, w_j = max(1, |x_j|).
double objectiveDataSize(const double* c, const LowerTriangle& q, const double* x, int n) {
  auto width = [x](int j) { return std::max(1.0, std::fabs(x[j])); };
  double largest = 0.0;
  for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(c[j]) * width(j));
  for (int j = 0; j < q.dim; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      largest = std::max(largest, std::fabs(q.val[k]) * width(j) * width(q.row[k]));
  return largest;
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
bool qpOptimumHolds(const ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  if (worstViolation(m) > 10.0 * tol) return false;
  const int n = m.numberColumns(), rows = m.numberRows();
  const double sense = m.optimizationDirection();
  const double* x = m.primalColumnSolution();
  const double* y = m.dualRowSolution();
  const double* act = m.primalRowSolution();
  std::vector<double> d(c, c + n), size(n, 0.0);
  addGradient(q, x, d.data(), size.data());
  double magnitude = 0.0;  // of the primal objective's terms first
  for (int j = 0; j < n; ++j) magnitude += std::fabs(c[j] * x[j]) + 0.5 * std::fabs(x[j]) * size[j];
  const CoinPackedMatrix& a = *m.matrix();
  double largest = 0.0;
  for (int j = 0; j < n; ++j) {
    size[j] += std::fabs(c[j]);
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      const double term = a.getElements()[k] * y[a.getIndices()[k]];
      d[j] -= term;
      size[j] += std::fabs(term);
    }
    largest = std::max(largest, size[j]);
  }
  // A multiplier of the wrong sign against an open side is a direction along which the objective falls at that
  // rate; it is held to the terms it competes with, so that only the digits the data carry excuse it. For a row's
  // multiplier those are, in each of its columns j, the terms of j's reduced cost over |a_ij|, the most of which
  // (its reach) is what a wrong y_i is measured against. A column's reduced cost is held to its terms, or, where
  // they are all rounding (a column of no cost whose rows' multipliers vanish), to the term a_ij y_i that a
  // multiplier of its row's reach would make. Scaling a row, a column or the objective changes none of the ratios.
  // Terms below the rounding of the largest one are no evidence either way.
  std::vector<double> reach(rows, 0.0), widest(rows, 0.0), against(size);
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      const int i = a.getIndices()[k];
      const double v = std::fabs(a.getElements()[k]);
      if (v > 0.0) reach[i] = std::max(reach[i], size[j] / v);
      widest[i] = std::max(widest[i], v);
    }
  }
  for (int j = 0; j < n; ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      against[j] = std::max(against[j], std::fabs(a.getElements()[k]) * reach[a.getIndices()[k]]);
  const double rounding = 1e-12 * largest;
  // Whether a multiplier, whose terms in the reduced costs come to `term`, is of the wrong sign against an open side
  // by more than the digits of the data excuse.
  auto wrong = [&](double mult, double lo, double up, double scale, double term) {
    const double s = sense * mult;
    const bool openSide = (s > 0.0 && lo <= -1e30) || (s < 0.0 && up >= 1e30);
    return !std::isfinite(mult) || (openSide && std::fabs(mult) > tol * scale && term > rounding);
  };
  for (int j = 0; j < n; ++j)
    if (wrong(d[j], m.columnLower()[j], m.columnUpper()[j], against[j], std::fabs(d[j]))) return false;
  for (int i = 0; i < rows; ++i)
    if (wrong(y[i], m.rowLower()[i], m.rowUpper()[i], reach[i], std::fabs(y[i]) * widest[i])) return false;

  // b'y + bound'd - 1/2 x'Qx, each multiplier paired with the side its sign says is binding.
  const double half = halfQuadratic(q, x);
  double dual = -half;
  auto term = [&](double mult, double lo, double up, double at) {
    const double bound = sense * mult > 0.0 ? lo : up;
    const double v = mult * (std::fabs(bound) < 1e30 ? bound : at);
    magnitude += std::fabs(v);
    dual += v;
  };
  for (int i = 0; i < rows; ++i) term(y[i], m.rowLower()[i], m.rowUpper()[i], act[i]);
  for (int j = 0; j < n; ++j) term(d[j], m.columnLower()[j], m.columnUpper()[j], x[j]);
  double primal = half;
  for (int j = 0; j < n; ++j) primal += c[j] * x[j];
  // Against the terms' magnitude, where rounding lives, and against the objective itself, which terms far larger
  // than it (huge bounds times their multipliers) must not excuse. Where the optimum and every term vanish (a zero
  // optimum held by columns of no cost), neither has a size left: there the gap is held to the rounding of the
  // objective's own data at the point's size, a measure that scales with the objective as the others do.
  const double gap = std::fabs(primal - dual);
  return (gap <= 1e-7 * magnitude && gap <= 1e-6 * std::max(std::fabs(primal), std::fabs(dual)) + 1e-12 * magnitude) ||
         gap <= 1e-12 * objectiveDataSize(c, q, x, n);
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

// Whether m's point, with the multipliers it has or else those of the simplex, meets the conditions.
bool holdsWithSimplexMultipliers(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                                 const Progress* progress) {
  if (qpOptimumHolds(m, c, q, tol)) return true;
  return !stopDue(progress) && simplexMultipliers(m, c, q) && qpOptimumHolds(m, c, q, tol);
}

}  // namespace

void settleRowFreeColumns(ClpSimplex& m, const double* c, const LowerTriangle& q) {
  const int n = m.numberColumns();
  const double sense = m.optimizationDirection();
  const CoinPackedMatrix& a = *m.matrix();
  double* x = m.primalColumnSolution();
  const std::vector<double> diag = diagonalOf(q, n);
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
    if (inRow || !(sense * diag[j] > 0.0)) continue;
    const double to = std::min(std::max(x[j] - g[j] / diag[j], m.columnLower()[j]), m.columnUpper()[j]);
    moved = moved || to != x[j];
    x[j] = to;
  }
  if (!moved) return;
  // Each column's step is exact for it alone; columns tied to each other through Q may together overshoot.
  if (!(objective() <= was)) {
    std::copy(before.begin(), before.end(), x);
    return;
  }
  std::vector<double> d(c, c + n);
  addGradient(q, x, d.data());
  const double* y = m.dualRowSolution();
  for (int j = 0; j < n; ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      d[j] -= a.getElements()[k] * y[a.getIndices()[k]];
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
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

bool verifiedQpOptimum(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                       const std::function<bool()>& activeSet, Progress* progress) {
  const int n = m.numberColumns(), rows = m.numberRows();
  const std::vector<double> x(m.primalColumnSolution(), m.primalColumnSolution() + n);
  const std::vector<double> d(m.dualColumnSolution(), m.dualColumnSolution() + n);
  const std::vector<double> act(m.primalRowSolution(), m.primalRowSolution() + rows);
  const std::vector<double> y(m.dualRowSolution(), m.dualRowSolution() + rows);
  const std::vector<unsigned char> status(m.statusArray(), m.statusArray() + n + rows);
  const int ended = m.status();
  if (ended == 0 && holdsWithSimplexMultipliers(m, c, q, tol, progress)) return true;
  if (!stopDue(progress) && activeSet() && holdsWithSimplexMultipliers(m, c, q, tol, progress)) {
    m.setProblemStatus(0);
    if (progress && ended == 0)
      progress->print("The barrier's optimum failed the optimality check; HiGHS's active-set optimum kept");
    return true;
  }
  std::copy(x.begin(), x.end(), m.primalColumnSolution());
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
  std::copy(act.begin(), act.end(), m.primalRowSolution());
  std::copy(y.begin(), y.end(), m.dualRowSolution());
  m.copyinStatus(status.data());
  m.setProblemStatus(ended);
  return false;
}

}  // namespace qvx::engine
