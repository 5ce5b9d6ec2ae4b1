#include "engine/lp/qp_optimality.hpp"

#include <ClpQuadraticObjective.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/shared/infinity.hpp"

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
  if (worstViolation(m) > tol) return false;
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
  // point is itself rounding (a reduced cost of 2e-15 against terms of 2e-15 where Q's entries are near 1).
  const double rounding = 1e-12 * std::max(largest, largestDataTerm(c, q, x, n, true));
  std::vector<double> share(rows, 0.0), widest(rows, 0.0);
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      const int i = a.getIndices()[k];
      const double term = std::fabs(a.getElements()[k] * y[i]);
      widest[i] = std::max(widest[i], term);
      if (term > 0.0) share[i] = std::max(share[i], term / size[j]);
    }
  }
  // Whether a multiplier is of the wrong sign against an open side by more than its share of the terms excuses.
  auto wrong = [&](double mult, double lo, double up, double excess, double term) {
    const double s = sense * mult;
    const bool openSide = (s > 0.0 && lo <= -kClpInfinity) || (s < 0.0 && up >= kClpInfinity);
    return !std::isfinite(mult) || (openSide && excess > tol && term > rounding);
  };
  for (int j = 0; j < n; ++j) {
    const double excess = size[j] > 0.0 ? std::fabs(d[j]) / size[j] : 0.0;  // |d_j| <= size[j]
    if (wrong(d[j], m.columnLower()[j], m.columnUpper()[j], excess, std::fabs(d[j]))) return false;
  }
  for (int i = 0; i < rows; ++i) {
    // A row over no column changes no reduced cost: its multiplier is held to the largest term of any.
    const double excess = widest[i] > 0.0 ? share[i] : largest > 0.0 ? std::fabs(y[i]) / largest : HUGE_VAL;
    if (wrong(y[i], m.rowLower()[i], m.rowUpper()[i], excess, widest[i] > 0.0 ? widest[i] : std::fabs(y[i])))
      return false;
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
  std::vector<double> ax(rows, 0.0);
  a.times(x, ax.data());
  const double half = halfQuadratic(q, x);
  double gap = 0.0, dual = -half;
  auto product = [&](double mult, double lo, double up, double at) {
    const double bound = sense * mult > 0.0 ? lo : up;
    const bool finite = std::fabs(bound) < kClpInfinity;
    if (finite) gap += std::fabs(mult * (at - bound));
    dual += mult * (finite ? bound : at);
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
  return (miss <= 1e-7 * magnitude && miss <= 1e-6 * std::fabs(primal) + 1e-12 * magnitude) ||
         miss <= 1e-12 * largestDataTerm(c, q, x, n, false);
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
// conditions need, or with every one at its side.
enum class Fit { None, Loose, Clean };

// Where m's multipliers meet the conditions, the reduced costs m reports become the ones the check computed, and the
// multipliers away from their sides are cleared where the conditions allow.
Fit fitOf(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol) {
  if (!qpOptimumHolds(m, c, q, tol)) return Fit::None;
  storeReducedCosts(m, c, q);
  return clearMultipliersAway(m, c, q, tol) ? Fit::Clean : Fit::Loose;
}

// Whether m's point, with the multipliers it has or else those of the simplex, meets the conditions. Multipliers
// that meet them only with one away from its side (a barrier's 6.9e-6 on a row 0.1 inside its only side, making up
// for 7.7e-7 missing from another row's) give way to the simplex's where those fit with none.
bool holdsWithSimplexMultipliers(ClpSimplex& m, const double* c, const LowerTriangle& q, double tol,
                                 const Progress* progress) {
  const Fit own = fitOf(m, c, q, tol);
  if (own == Fit::Clean || stopDue(progress)) return own != Fit::None;
  const std::vector<double> y(m.dualRowSolution(), m.dualRowSolution() + m.numberRows());
  const std::vector<double> d(m.dualColumnSolution(), m.dualColumnSolution() + m.numberColumns());
  const Fit simplex = simplexMultipliers(m, c, q) ? fitOf(m, c, q, tol) : Fit::None;
  if (simplex == Fit::Clean || own == Fit::None) return simplex != Fit::None;
  std::copy(y.begin(), y.end(), m.dualRowSolution());
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
  return true;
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
