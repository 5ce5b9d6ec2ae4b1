#include "engine/lp/clp_answer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/lp/basis.hpp"
#include "engine/lp/kept_basis.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

double dualObjective(const LpView& lp, const Problem& p, const LowerTriangle& q, const double* x, const double* y,
                     const double* act, const double* d) {
  auto term = [&](double mult, double lo, double up, double at) {
    const double bound = p.sense * mult > 0.0 ? lo : up;
    return mult * (std::fabs(bound) < kClpInfinity ? bound : at);
  };
  double sum = p.objConst - halfQuadratic(q, x);
  for (int i = 0; i < lp.numRows; ++i) sum += term(y[i], lp.rowLb[i], lp.rowUb[i], act[i]);
  for (int j = 0; j < lp.numCols; ++j) sum += term(d[j], lp.colLb[j], lp.colUb[j], x[j]);
  return sum;
}

std::vector<double> normalised(const double* ray, int n) {
  std::vector<double> v(ray, ray + n);
  double norm = 0.0;
  for (double x : v) norm = std::max(norm, std::fabs(x));
  if (norm > 0.0)
    for (double& x : v) x /= norm;
  return v;
}

void takePoint(const ClpSimplex& m, const Problem& p, const LowerTriangle& q, Solution& out) {
  const int ncol = m.numberColumns(), nrow = m.numberRows();
  out.hasSolution = true;
  out.x.assign(m.primalColumnSolution(), m.primalColumnSolution() + ncol);
  out.activity.assign(m.primalRowSolution(), m.primalRowSolution() + nrow);
  out.dual.assign(m.dualRowSolution(), m.dualRowSolution() + nrow);
  out.reducedCost.assign(m.dualColumnSolution(), m.dualColumnSolution() + ncol);
  readBasis(m, out.colBasis, out.rowBasis);
  out.objVal = userObjective(p, q, out.x.data());
  out.dualObjVal = dualObjective(viewOf(m), p, q, m.primalColumnSolution(), m.dualRowSolution(),
                               m.primalRowSolution(), m.dualColumnSolution());
  out.pool.assign(1, out.x);
}

void takeRays(ClpSimplex& m, Solution& out) {
  if (m.status() == 1) {
    // provesInfeasible's slack has a part of fixed size: a ray of entries near 1e-5, whose proof falls short of its
    // sides by 1.8e-10, proves nothing until normalised.
    std::unique_ptr<double[]> ray(m.infeasibilityRay());
    std::vector<double> y = ray ? normalised(ray.get(), m.numberRows()) : std::vector<double>();
    if (ray && provesInfeasible(m, y.data())) out.dualRay = std::move(y);
  } else if (m.status() == 2 && out.primalRay.empty()) {
    std::unique_ptr<double[]> ray(m.unboundedRay());
    if (ray) out.primalRay = normalised(ray.get(), m.numberColumns());
  }
}

namespace {

// One factorisation of m's basis, with no iteration, computes its point anew; m keeps its status.
void pointOfBasis(ClpSimplex& m) {
  const int status = m.status(), limit = m.maximumIterations();
  double wall = -1.0;
  m.getDblParam(ClpMaxWallSeconds, wall);
  m.setMaximumIterations(0);
  m.setDblParam(ClpMaxWallSeconds, -1.0);
  m.primal(0);
  m.setMaximumIterations(limit);
  m.setDblParam(ClpMaxWallSeconds, wall);
  m.setProblemStatus(status);
}

// The size of the objective's terms at lp's point, held at 1 at least, as the QP's are (pricedSideMisses).
double objectiveTerms(const ClpSimplex& lp) {
  double terms = 0.0;
  for (int j = 0; j < lp.numberColumns(); ++j) terms += std::fabs(lp.objective()[j] * lp.primalColumnSolution()[j]);
  return std::max(1.0, terms);
}

// What lp's multipliers lose of its objective to its point's distance from the sides they name (sideMissesLoss),
// against objectiveTerms: zero at an exact optimum.
double pricedMisses(const ClpSimplex& lp) { return sideMissesLoss(lp) / objectiveTerms(lp); }

}  // namespace

void refreshStoppedPoint(ClpSimplex& m, double tol) {
  if (m.numberPrimalInfeasibilities() == 0 && worstViolation(m) > tol) pointOfBasis(m);
}

void refreshOptimalPoint(ClpSimplex& m) {
  if (m.status() != 0 || !(pricedMisses(m) > kRounding) || !formsBasis(m)) return;
  // The basis is the same, and so are its multipliers; Clp's pass gives those of its infeasibility where its scaled
  // model counts the point infeasible.
  const std::vector<double> y(m.dualRowSolution(), m.dualRowSolution() + m.numberRows());
  const std::vector<double> d(m.dualColumnSolution(), m.dualColumnSolution() + m.numberColumns());
  pointOfBasis(m);
  std::copy(y.begin(), y.end(), m.dualRowSolution());
  std::copy(d.begin(), d.end(), m.dualColumnSolution());
}

ClpSimplex withoutCosts(const ClpSimplex& m) {
  ClpSimplex feasibility;
  feasibility.setLogLevel(0);
  const std::vector<double> zero(m.numberColumns(), 0.0);
  feasibility.loadProblem(*m.matrix(), m.columnLower(), m.columnUpper(), zero.data(), m.rowLower(), m.rowUpper());
  return feasibility;
}

void meetSidesUnscaled(ClpSimplex& m, ClpWatch& watch, double tol) {
  if (m.status() != 0 || m.scalingFlag() <= 0) return;
  const double miss = worstMissOnOwnScale(m);
  if (miss <= tol) return;
  watch.progress().print("The optimum misses its bounds or rows by %.1e on the model's own scale; the primal simplex "
                         "goes on from its basis without scaling", miss);
  const int scaling = m.scalingFlag();
  m.scaling(0);
  watch.run(m, [](ClpSimplex& lp) { lp.primal(0); });
  m.scaling(scaling);
  // Still off its sides, or ended on the data's numerical difficulties or another verdict, the optimum gives way to
  // the question whether any point meets them there.
  const int status = m.status();
  if (status == 1 || status == 2 || status == 4 || (status == 0 && worstMissOnOwnScale(m) > tol))
    watch.run(m, [](ClpSimplex& lp) { settleOnOwnScale(lp); });
}

void settleMissedSides(ClpSimplex& m, ClpWatch& watch, double tol) {
  if (m.status() != 0 && m.status() != 2) return;
  const double miss = worstViolation(m);
  if (miss <= tol) return;
  ClpSimplex feasibility = withoutCosts(m);
  feasibility.setPrimalTolerance(m.primalTolerance());
  feasibility.scaling(0);
  watch.run(feasibility, [](ClpSimplex& lp) { dualVerified(lp); });
  if (feasibility.status() != 1) return;
  watch.progress().print("The simplex's point misses its bounds or rows by %.1e on the model's own scale, and no "
                         "point meets them", miss);
  m = feasibility;
}

std::vector<Side> finiteSides(const ClpSimplex& m) {
  std::vector<Side> sides;
  auto add = [&sides](int at, double lo, double up) {
    if (lo > -kClpInfinity) sides.push_back({at, lo, 1.0, false});
    if (up < kClpInfinity) sides.push_back({at, up, -1.0, false});
  };
  for (int i = 0; i < m.numberRows(); ++i) add(i, m.rowLower()[i], m.rowUpper()[i]);
  for (int j = 0; j < m.numberColumns(); ++j) add(-1 - j, m.columnLower()[j], m.columnUpper()[j]);
  return sides;
}

namespace {

// Sets the lower (sign > 0) or upper side of the row or column at in lp to value.
void setSide(ClpSimplex& lp, int at, double sign, double value) {
  if (at >= 0 && sign > 0.0)
    lp.setRowLower(at, value);
  else if (at >= 0)
    lp.setRowUpper(at, value);
  else if (sign > 0.0)
    lp.setColumnLower(-1 - at, value);
  else
    lp.setColumnUpper(-1 - at, value);
}

// The value of s moved out by widening times its scale.
double movedOut(const Side& s, double widening) { return s.value - s.sign * widening * s.scale(); }

}  // namespace

void widenSides(ClpSimplex& lp, const std::vector<Side>& sides, double widening) {
  for (const Side& s : sides) setSide(lp, s.at, s.sign, movedOut(s, s.held ? 0.0 : widening));
}

namespace {

// The sideMiss of the point x (of m's columns) at each of sides, m's rows and columns.
std::vector<double> missesAt(const ClpSimplex& m, const double* x, const std::vector<Side>& sides) {
  std::vector<double> act(m.numberRows(), 0.0);
  m.matrix()->times(x, act.data());
  std::vector<double> misses;
  misses.reserve(sides.size());
  for (const Side& s : sides) {
    const double value = s.at >= 0 ? act[s.at] : x[-1 - s.at];
    misses.push_back(s.sign > 0.0 ? sideMiss(value, s.value, HUGE_VAL) : sideMiss(value, -HUGE_VAL, s.value));
  }
  return misses;
}

// The largest sideMiss of lp's point at one of sides.
double worstMissAt(const ClpSimplex& lp, const std::vector<Side>& sides) {
  const std::vector<double> misses = missesAt(lp, lp.primalColumnSolution(), sides);
  return misses.empty() ? 0.0 : *std::max_element(misses.begin(), misses.end());
}

// The least widening of sides at which the point x of m's columns meets them: infinite where it misses a side held
// by more than rounding.
double wideningAt(const ClpSimplex& m, const double* x, const std::vector<Side>& sides) {
  const std::vector<double> misses = missesAt(m, x, sides);
  double widening = 0.0;
  for (std::size_t k = 0; k < sides.size(); ++k) {
    if (sides[k].held && misses[k] > kRounding) return HUGE_VAL;
    if (!sides[k].held) widening = std::max(widening, misses[k]);
  }
  return widening;
}

// Each of sides as a row of an LP over m's columns, left free, and more columns, each between 0 and its widenUp at a
// cost of its widenCost: row r's side moved out by its scale times the column widen[r] (none where widen[r] < 0).
ClpSimplex sidesLp(const ClpSimplex& m, const std::vector<Side>& sides, const std::vector<int>& widen,
                   const std::vector<double>& widenUp, const std::vector<double>& widenCost) {
  const int n = m.numberColumns(), more = static_cast<int>(widenCost.size());
  CoinPackedMatrix byRow(*m.matrix());
  byRow.reverseOrdering();
  std::vector<int> row, col;
  std::vector<double> value, lo(sides.size(), -kClpInfinity), up(sides.size(), kClpInfinity);
  auto term = [&](std::size_t r, int j, double a) {
    row.push_back(static_cast<int>(r));
    col.push_back(j);
    value.push_back(a);
  };
  for (std::size_t r = 0; r < sides.size(); ++r) {
    const Side& s = sides[r];
    if (s.at < 0)
      term(r, -1 - s.at, 1.0);
    else
      for (CoinBigIndex k = byRow.getVectorFirst(s.at); k < byRow.getVectorLast(s.at); ++k)
        term(r, byRow.getIndices()[k], byRow.getElements()[k]);
    if (widen[r] >= 0) term(r, n + widen[r], s.sign * s.scale());
    (s.sign > 0.0 ? lo : up)[r] = s.value;
  }
  const CoinPackedMatrix a(true, row.data(), col.data(), value.data(), static_cast<CoinBigIndex>(value.size()));
  std::vector<double> colLo(n + more, -kClpInfinity), colUp(n + more, kClpInfinity), cost(n + more, 0.0);
  std::fill(colLo.begin() + n, colLo.end(), 0.0);
  std::copy(widenUp.begin(), widenUp.end(), colUp.begin() + n);
  std::copy(widenCost.begin(), widenCost.end(), cost.begin() + n);
  ClpSimplex lp;
  lp.setLogLevel(0);
  lp.loadProblem(a, colLo.data(), colUp.data(), cost.data(), lo.data(), up.data());
  inheritWatch(lp, m);
  return lp;
}

// The dual simplex on lp, under watch where there is one.
void dualUnder(ClpWatch* watch, ClpSimplex& lp) {
  if (watch)
    watch->run(lp, [](ClpSimplex& l) { l.dual(); });
  else
    lp.dual();
}

}  // namespace

double leastWideningOf(const ClpSimplex& m, const std::vector<Side>& sides, ClpWatch* watch, double* point) {
  const int n = m.numberColumns();
  std::vector<int> widen(sides.size());
  for (std::size_t r = 0; r < sides.size(); ++r) widen[r] = sides[r].held ? -1 : 0;
  ClpSimplex lp = sidesLp(m, sides, widen, {kClpInfinity}, {1.0});
  dualUnder(watch, lp);
  // Clp's scaled model, and its tolerance, count a side met that the point misses by as much as the tolerance or by
  // far more (t = 0 where 478.7 x <= -1e-5 + t and 0.0894 x >= -t need t = 1.87e-9, at x = -2.09e-8; t = 0 for x <= t
  // and -6e5 x <= -0.01 + t, at x = 1.6e-8): the widening measured is the one its point needs. Where that is beyond t
  // by more than rounding, the dual simplex goes on from its basis without scaling, at a tolerance of the rounding,
  // and the point it ends at is taken where it needs less.
  if (lp.status() != 0) return HUGE_VAL;
  std::vector<double> at(lp.primalColumnSolution(), lp.primalColumnSolution() + n);
  double least = wideningAt(m, at.data(), sides);
  if (least > std::max(0.0, lp.primalColumnSolution()[n]) + kRounding) {
    lp.scaling(0);
    lp.setPrimalTolerance(kRounding);
    dualUnder(watch, lp);
    const double resolved = lp.status() == 0 ? wideningAt(m, lp.primalColumnSolution(), sides) : HUGE_VAL;
    if (resolved < least) {
      least = resolved;
      at.assign(lp.primalColumnSolution(), lp.primalColumnSolution() + n);
    }
  }
  if (point && least < HUGE_VAL) std::copy(at.begin(), at.end(), point);
  return least;
}

namespace {

// The point that meets m's sides moved out by widening, and those a multiplier presses on (held, price its size) each
// at its value or out by no more than widening, where what the multipliers lose to its misses is least: an LP of one
// row per side, its columns m's own left free and one per pressed side, solved on without scaling, at a tolerance of
// the rounding, from the basis of its scaled model. Returns whether point got it.
bool leastPricedPoint(const ClpSimplex& m, const std::vector<Side>& sides, const std::vector<double>& price,
                      double widening, ClpWatch* watch, double* point) {
  std::vector<Side> moved(sides);
  std::vector<int> widen(sides.size(), -1);
  std::vector<double> up, cost;
  for (std::size_t r = 0; r < sides.size(); ++r) {
    if (!sides[r].held) {
      moved[r].value = movedOut(sides[r], widening);
      continue;
    }
    widen[r] = static_cast<int>(cost.size());
    up.push_back(widening);
    cost.push_back(price[r] * sides[r].scale());
  }
  ClpSimplex lp = sidesLp(m, moved, widen, up, cost);
  // A pressed side stands at its value, or past it by its column: the multiplier prices a distance inside too.
  for (std::size_t r = 0; r < sides.size(); ++r)
    if (widen[r] >= 0) setSide(lp, static_cast<int>(r), -sides[r].sign, sides[r].value);
  dualUnder(watch, lp);
  if (lp.status() != 0) return false;
  lp.scaling(0);
  lp.setPrimalTolerance(kRounding);
  dualUnder(watch, lp);
  if (lp.status() != 0) return false;
  std::copy_n(lp.primalColumnSolution(), m.numberColumns(), point);
  return true;
}

// A column the widened optimum's basis puts at a widened side may be unable to go back to its own side, where a row
// of a large coefficient in it follows (x <= 0 and -6e5 x <= -1e-5: at x = 1e-9 the row is 6e-4 inside its side, at
// x = 0 it misses it by 1e-5), while another basis of the same optimum, the column basic a hair past its side and
// the row at its own, meets the model's sides to the tolerance. The primal simplex from the widened basis, without
// scaling, reaches such a basis: each nonbasic entry at a widened side that a multiplier presses on is held at its
// own side, and each other one is given the tol of its scale past its own side and pushed back to it. Only entries
// without a multiplier move, and bringing one into the basis leaves the multipliers as they were. Where the point of
// the basis it ends at, on own's sides, meets them to tol with exact multipliers, own gets that basis, its point and
// multipliers, and true returns.
bool pushBackToOwnSides(ClpSimplex& own, const ClpSimplex& wide, const std::vector<Side>& sides, double widening,
                        ClpWatch& watch, double tol) {
  const int n = wide.numberColumns();
  const double *y = wide.dualRowSolution(), *d = wide.dualColumnSolution();
  const double *act = wide.primalRowSolution(), *x = wide.primalColumnSolution();
  CoinPackedMatrix byRow(*wide.matrix());
  byRow.reverseOrdering();
  std::vector<double> push(static_cast<std::size_t>(n), 0.0);
  ClpSimplex pushed(wide);
  bool sliver = false;
  for (const Side& s : sides) {
    const int j = -1 - s.at;
    const bool basic = s.at >= 0 ? wide.getRowStatus(s.at) == ClpSimplex::basic
                                 : wide.getColumnStatus(j) == ClpSimplex::basic;
    const double mult = s.at >= 0 ? y[s.at] : d[j], value = s.at >= 0 ? act[s.at] : x[j];
    const double from = movedOut(s, widening);
    if (basic || std::fabs(value - from) > kRounding * s.scale()) continue;
    if (std::fabs(mult) > kRounding) {
      setSide(pushed, s.at, s.sign, s.value);
      setSide(pushed, s.at, -s.sign, s.value);
      continue;
    }
    setSide(pushed, s.at, -s.sign, s.value);
    setSide(pushed, s.at, s.sign, s.value - s.sign * tol * s.scale());
    sliver = true;
    // Toward its own side: up from a lower side, down from an upper one, each against its scale.
    const double cost = -s.sign / s.scale();
    if (s.at < 0)
      push[j] += cost;
    else
      for (CoinBigIndex k = byRow.getVectorFirst(s.at); k < byRow.getVectorLast(s.at); ++k)
        push[byRow.getIndices()[k]] += cost * byRow.getElements()[k];
  }
  if (!sliver) return false;
  for (int j = 0; j < n; ++j) pushed.setObjectiveCoefficient(j, push[j]);
  pushed.setOptimizationDirection(1.0);
  pushed.setPrimalTolerance(kRounding);
  pushed.scaling(0);
  watch.run(pushed, [](ClpSimplex& lp) { lp.primal(0); });
  if (pushed.status() != 0) return false;
  // The multipliers of the basis it ends at, for the model's own costs.
  for (int j = 0; j < n; ++j) pushed.setObjectiveCoefficient(j, wide.objective()[j]);
  pushed.setOptimizationDirection(wide.optimizationDirection());
  pointOfBasis(pushed);
  ClpSimplex candidate(own);
  candidate.copyinStatus(pushed.statusArray());
  std::copy_n(pushed.primalColumnSolution(), n, candidate.primalColumnSolution());
  std::copy_n(pushed.primalRowSolution(), candidate.numberRows(), candidate.primalRowSolution());
  nameNearestSides(candidate);
  pointOfBasis(candidate);
  if (!(worstMissAt(candidate, sides) <= tol)) return false;
  std::copy_n(pushed.dualRowSolution(), candidate.numberRows(), candidate.dualRowSolution());
  if (!(dualFault(candidate) <= kExactMultipliers)) return false;
  own = candidate;
  return true;
}

// Where the columns of point cannot all go to the sides their statuses name (atSides) at once, each goes on its own
// where the rows it enters still meet their sides to tol: one held at its bound would leave a row 7.9e-6 short of its
// side, while another, free to go, had been left between its bounds (at -0.0196, coded at its lower bound -0.0261).
void eachToItsSide(const ClpSimplex& m, std::vector<double>& point, const std::vector<double>& atSides, double tol) {
  std::vector<double> act(m.numberRows(), 0.0);
  m.matrix()->times(point.data(), act.data());
  const CoinPackedMatrix& a = *m.matrix();
  const int* index = a.getIndices();
  const double* value = a.getElements();
  for (int j = 0; j < m.numberColumns(); ++j) {
    const double step = atSides[j] - point[j];
    const CoinBigIndex first = a.getVectorStarts()[j], last = first + a.getVectorLengths()[j];
    bool meets = step != 0.0;
    for (CoinBigIndex k = first; k < last && meets; ++k) {
      const int i = index[k];
      meets = sideMiss(act[i] + value[k] * step, m.rowLower()[i], m.rowUpper()[i]) <= tol;
    }
    if (!meets) continue;
    point[j] = atSides[j];
    for (CoinBigIndex k = first; k < last; ++k) act[index[k]] += value[k] * step;
  }
}

// The objective's value at m's point.
double objectiveAt(const ClpSimplex& m) {
  double sum = 0.0;
  for (int j = 0; j < m.numberColumns(); ++j) sum += m.objective()[j] * m.primalColumnSolution()[j];
  return sum;
}

// own's model with the statuses of basis and the multipliers y (rows) and d, holding the point a fresh model handed
// that basis answers with (givenBasisOptimal): the basis's own point where it meets the sides to tol, else the one
// answersAtTolerance finds. Null where it has none, or its objective is not own's to the rounding.
std::unique_ptr<ClpSimplex> answerOfBasis(const ClpSimplex& own, const ClpSimplex& basis, const double* y,
                                          const double* d, double tol) {
  auto given = std::make_unique<ClpSimplex>(own);
  given->copyinStatus(basis.statusArray());
  nameNearestSides(*given);
  pointOfBasis(*given);
  std::copy_n(y, own.numberRows(), given->dualRowSolution());
  std::copy_n(d, own.numberColumns(), given->dualColumnSolution());
  if (!(dualFault(*given) <= kExactMultipliers)) return nullptr;
  if (!(worstMissOnOwnScale(*given) <= tol) && !answersAtTolerance(*given, tol)) return nullptr;
  if (!(std::fabs(objectiveAt(*given) - objectiveAt(own)) <= kRounding * objectiveTerms(own))) return nullptr;
  return given;
}

// Whether each nonbasic column of m's basis, and each nonbasic row, stands at m's point within tol of the side its
// status names, relative to its size (at least 1).
bool nonbasicAtSides(const ClpSimplex& m, double tol) {
  auto near = [tol](double value, double side) {
    return std::isnan(side) || std::fabs(value - side) <= tol * std::max(1.0, std::fabs(side));
  };
  const double *x = m.primalColumnSolution(), *act = m.primalRowSolution();
  for (int j = 0; j < m.numberColumns(); ++j)
    if (!near(x[j], columnSide(userColumnStatus(m.getColumnStatus(j)), m.columnLower()[j], m.columnUpper()[j])))
      return false;
  for (int i = 0; i < m.numberRows(); ++i)
    if (!near(act[i], rowSide(userRowStatus(m.getRowStatus(i)), m.rowLower()[i], m.rowUpper()[i]))) return false;
  return true;
}

// The point of the least widening with the pressed sides held is in general not one that own's basis takes with those
// sides held and the others moved out, as a basis handed back is answered: the basis of every column at a bound and
// every row basic, with a row at its side beside a column moved, took every side moved out instead, its misses priced
// at 3.8e-6 of an objective of 3, where this point's cost nothing. Where own's basis does not answer with this point's
// objective, the primal simplex without scaling goes from it to an optimum of the model with the sides not held moved
// out as settleAtTolerance moves them, whose objective is this point's (the multipliers price every side moved at
// zero), and own takes that basis and the point it answers with where that point's objective is this one's. Where
// own's basis answers so, own keeps this point only where it is a point of that basis, each nonbasic entry within tol
// of the side its status names, and else takes the one the basis answers with: the least widening's LP leaves what no
// side binds wherever it happens to be (a free column at 0, basic beside its row of its own coded at a side 11.5
// away), and its nonbasic columns go to their sides without the rows following (a fixed column put back on its value
// left a row coded at its side 1.3e-6 inside it).
void takeBasisOfHeldPoint(ClpSimplex& own, const std::vector<Side>& sides, double least, ClpWatch& watch, double tol) {
  if (auto given = answerOfBasis(own, own, own.dualRowSolution(), own.dualColumnSolution(), tol)) {
    if (!nonbasicAtSides(own, tol)) own = *given;
    return;
  }
  ClpSimplex held(own);
  widenSides(held, sides, wideningToSolve(least, tol));
  held.setPrimalTolerance(kRounding);
  held.scaling(0);
  watch.run(held, [](ClpSimplex& lp) { lp.primal(0); });
  if (held.status() != 0) return;
  if (auto given = answerOfBasis(own, held, held.dualRowSolution(), held.dualColumnSolution(), tol)) own = *given;
}

}  // namespace

void markPressedSides(const ClpSimplex& widened, std::vector<Side>& sides, double widening) {
  const double *y = widened.dualRowSolution(), *d = widened.dualColumnSolution();
  const double *act = widened.primalRowSolution(), *x = widened.primalColumnSolution();
  for (Side& s : sides) {
    const double mult = s.at >= 0 ? y[s.at] : d[-1 - s.at];
    const double value = s.at >= 0 ? act[s.at] : x[-1 - s.at];
    s.held = std::fabs(mult) > kRounding && std::fabs(value - movedOut(s, widening)) <= kRounding * s.scale();
  }
}

namespace {

// The size of lp's multiplier of each of sides, the price leastPricedPoint puts on moving it.
std::vector<double> multiplierSizes(const ClpSimplex& lp, const std::vector<Side>& sides) {
  std::vector<double> size;
  size.reserve(sides.size());
  for (const Side& s : sides)
    size.push_back(std::fabs(s.at >= 0 ? lp.dualRowSolution()[s.at] : lp.dualColumnSolution()[-1 - s.at]));
  return size;
}

// Where placeAtStatusSides leaves a point: every nonbasic column at the side its status names, only those that could
// go on their own (eachToItsSide), or missing the sides beyond tol either way.
enum class Placed { AllAtSides, SomeAtSides, Missing };

// That LP leaves a column its rows do not need wherever it happened to be (one in no row at 0, coded at a lower bound
// of -0.0055): each nonbasic column goes to the side its status names, where the point still meets the sides, and
// own holds the point so placed.
Placed placeAtStatusSides(ClpSimplex& own, std::vector<double> point, const std::vector<Side>& sides, double tol) {
  std::vector<double> atSides(point);
  for (int j = 0; j < own.numberColumns(); ++j) {
    const double side =
        columnSide(userColumnStatus(own.getColumnStatus(j)), own.columnLower()[j], own.columnUpper()[j]);
    if (!std::isnan(side)) atSides[j] = side;
  }
  auto meets = [&](const std::vector<double>& p) {
    std::copy(p.begin(), p.end(), own.primalColumnSolution());
    own.matrix()->times(p.data(), own.primalRowSolution());
    return worstMissAt(own, sides) <= tol;
  };
  if (meets(atSides)) return Placed::AllAtSides;
  eachToItsSide(own, point, atSides, tol);
  return meets(point) ? Placed::SomeAtSides : Placed::Missing;
}

// Where the point of the widened optimum's basis misses own's sides by more than tol, the sides its multipliers press
// on are held where they are, which keeps each multiplier's product with its side's miss at zero, and the least
// widening of the others gives own its point, and a basis that answers there when handed back where one is found
// (takeBasisOfHeldPoint); where no point meets the sides so held (0.0894 x = 0 pressed, beside 478.7 x <= -1e-5),
// leastPricedPoint does, the others moved out by widening. Returns whether that point meets the sides to tol.
bool holdPressedSides(ClpSimplex& own, const ClpSimplex& widened, std::vector<Side> sides, double widening,
                      ClpWatch& watch, double tol) {
  markPressedSides(widened, sides, widening);
  std::vector<double> point(static_cast<std::size_t>(own.numberColumns()));
  const double least = leastWideningOf(own, sides, &watch, point.data());
  const bool held = least <= tol;
  if (!held && !leastPricedPoint(own, sides, multiplierSizes(widened, sides), widening, &watch, point.data()))
    return false;
  const Placed placed = placeAtStatusSides(own, point, sides, tol);
  if (placed == Placed::Missing) return false;
  if (held) {
    takeBasisOfHeldPoint(own, sides, least, watch, tol);
    return true;
  }
  if (placed == Placed::AllAtSides) return true;
  // Some column cannot go to the side its status names. The priced point leaves an entry no multiplier presses
  // wherever its LP put it: where that is away from the side its status names (2 from it, where the side would take a
  // row past the tolerance), the point is not of the basis, and it stands only where the basis, handed back to the
  // model, answers there again without a pivot.
  if (!nonbasicAtSides(own, tol)) return false;
  ClpSimplex handedBack(own);
  return givenBasisOptimal(handedBack, watch) != GivenBasis::NotOptimal;
}

// Whether no point meets m's sides exactly, as the bounds its rows imply on their columns show: tightened in turn, a
// row's activity over them falls short of one of its sides, or a column's bounds cross, by more than the rounding of
// the terms (relative to kTermRounding's hundredfold). A few rounds settle the small chains a model met only within
// the tolerance carries (x1 held to 0 by a row of -0.01 x1, then 0.026 x0 + 2.2 x1 <= 11.14863 past its side).
bool noExactPoint(const ClpSimplex& m) {
  constexpr int kRounds = 8;
  constexpr double kSlack = 100.0 * kTermRounding;
  const int n = m.numberColumns();
  std::vector<double> lo(m.columnLower(), m.columnLower() + n), up(m.columnUpper(), m.columnUpper() + n);
  CoinPackedMatrix byRow(*m.matrix());
  byRow.reverseOrdering();
  const int* index = byRow.getIndices();
  const double* value = byRow.getElements();
  auto past = [](double a, double b, double size) { return a - b > kSlack * (size + std::fabs(a) + std::fabs(b)); };
  for (int round = 0; round < kRounds; ++round) {
    bool tightened = false;
    for (int i = 0; i < m.numberRows(); ++i) {
      const CoinBigIndex first = byRow.getVectorFirst(i), last = byRow.getVectorLast(i);
      // The least and largest activity over the columns' bounds, the terms unbounded each way counted apart.
      double least = 0.0, largest = 0.0, size = 0.0;
      int leastOpen = 0, largestOpen = 0;
      auto add = [&size](double a, double bound, double& sum, int& open) {
        if (std::fabs(bound) >= kClpInfinity) {
          ++open;
        } else {
          sum += a * bound;
          size += std::fabs(a * bound);
        }
      };
      for (CoinBigIndex k = first; k < last; ++k) {
        const double a = value[k];
        add(a, a > 0.0 ? lo[index[k]] : up[index[k]], least, leastOpen);
        add(a, a > 0.0 ? up[index[k]] : lo[index[k]], largest, largestOpen);
      }
      const double rowLo = m.rowLower()[i], rowUp = m.rowUpper()[i];
      if ((leastOpen == 0 && rowUp < kClpInfinity && past(least, rowUp, size)) ||
          (largestOpen == 0 && rowLo > -kClpInfinity && past(rowLo, largest, size)))
        return true;
      for (CoinBigIndex k = first; k < last; ++k) {
        const int j = index[k];
        const double a = value[k], low = a > 0.0 ? lo[j] : up[j], high = a > 0.0 ? up[j] : lo[j];
        // The other terms' least (largest) sum bounds a x_j from above by rowUp (from below by rowLo).
        const bool lowOpen = std::fabs(low) >= kClpInfinity, highOpen = std::fabs(high) >= kClpInfinity;
        double atMost = HUGE_VAL, atLeast = -HUGE_VAL;
        if (rowUp < kClpInfinity && leastOpen == (lowOpen ? 1 : 0))
          atMost = rowUp - (lowOpen ? least : least - a * low);
        if (rowLo > -kClpInfinity && largestOpen == (highOpen ? 1 : 0))
          atLeast = rowLo - (highOpen ? largest : largest - a * high);
        const double newUp = (a > 0.0 ? atMost : atLeast) / a, newLo = (a > 0.0 ? atLeast : atMost) / a;
        if (newUp < up[j] && past(up[j], newUp, size / std::fabs(a))) up[j] = newUp, tightened = true;
        if (newLo > lo[j] && past(newLo, lo[j], size / std::fabs(a))) lo[j] = newLo, tightened = true;
        if (past(lo[j], up[j], size / std::fabs(a))) return true;
      }
    }
    if (!tightened) break;
  }
  return false;
}

// An optimum whose point the simplex left past sides that no point meets exactly, with multipliers that fit it, stands
// at the tolerance only where those multipliers price its misses within tol, as the answer settleAtTolerance makes
// must: else the exact proof of infeasibility stands, as it does where the simplex ends infeasible. Returns whether m
// became that proof's solve.
bool provenPastPricedMisses(ClpSimplex& m, ClpWatch& watch, double tol) {
  if (!(pricedMisses(m) > tol) || !provenWithoutExactPoint(m, &watch)) return false;
  watch.progress().print("No point meets the bounds and rows exactly, and the optimum's multipliers price its point's "
                         "misses of them beyond the tolerance: the proof that no point meets them stands");
  return true;
}

}  // namespace

bool provenWithoutExactPoint(ClpSimplex& m, ClpWatch* watch) {
  if (!noExactPoint(m)) return false;
  ClpSimplex proof = withoutCosts(m);
  proof.scaling(0);
  proof.setPrimalTolerance(std::min(kRounding, 0.1 * worstMissAt(m, finiteSides(m))));
  if (!watch) inheritWatch(proof, m);
  dualUnder(watch, proof);
  if (proof.status() != 1) return false;
  std::unique_ptr<double[]> ray(proof.infeasibilityRay());
  if (!ray || !provesInfeasible(proof, normalised(ray.get(), proof.numberRows()).data())) return false;
  m = proof;
  return true;
}

bool settleAtTolerance(ClpSimplex& m, const double* cost, int sense, ClpWatch& watch, double tol, bool dualsHold) {
  if (m.status() == 0 && dualsHold) return provenPastPricedMisses(m, watch, tol);
  if (m.status() != 0 && m.status() != 1) return false;
  if (m.status() == 1 && provenAtTolerance(m, tol)) return false;
  const std::vector<Side> sides = finiteSides(m);
  const double least = leastWideningOf(m, sides, &watch);
  // Multipliers that do not fit a model met within rounding fail for another reason.
  if (least > tol || (m.status() == 0 && least <= kRounding)) return false;
  const double widening = wideningToSolve(least, tol);
  ClpSimplex widened(m);
  widenSides(widened, sides, widening);
  for (int j = 0; j < m.numberColumns(); ++j) widened.setObjectiveCoefficient(j, cost[j]);
  widened.setOptimizationDirection(sense);
  widened.setPrimalTolerance(kRounding);
  watch.run(widened, [](ClpSimplex& lp) { runSimplex(lp, LpMethod::Dual); });
  widened.setPrimalTolerance(m.primalTolerance());
  // Moving the sides leaves every direction along which the objective falls without end as it was.
  const int status = widened.status();
  if (status != 0 && status != 2) return false;
  // An optimum's basis is as optimal on m's own sides, where its point, with the other columns and rows at those
  // sides, may meet them to the tolerance. The multipliers are the basis's own: Clp's pass that computes the point
  // anew, where its scaled model counts it infeasible, leaves those of the infeasibility instead.
  ClpSimplex own(widened);
  widenSides(own, sides, 0.0);
  bool onOwnSides = false;
  if (status == 0) {
    pointOfBasis(own);
    std::copy_n(widened.dualRowSolution(), m.numberRows(), own.dualRowSolution());
    std::copy_n(widened.dualColumnSolution(), m.numberColumns(), own.dualColumnSolution());
    onOwnSides = worstMissAt(own, sides) <= tol || pushBackToOwnSides(own, widened, sides, widening, watch, tol) ||
                 holdPressedSides(own, widened, sides, widening, watch, tol);
  }
  // Else the widened model's point (an unbounded verdict's, the one its ray starts from) stands, with its sides,
  // where it meets m's own to the tolerance.
  if (!onOwnSides) std::copy_n(widened.primalColumnSolution(), m.numberColumns(), own.primalColumnSolution());
  const double miss = worstMissAt(own, sides);
  if (!(miss <= tol)) return false;
  // An optimum that its multipliers price off by more than the tolerance meets the optimality conditions nowhere
  // near the model's sides: the exact verdict stands.
  if (status == 0 && !(pricedMisses(own) <= tol)) return false;
  watch.progress().print("No point meets the bounds and rows exactly; the model with its sides moved out by %.1e of "
                         "their size answers for it, its point missing them by %.1e", widening, miss);
  m = onOwnSides ? own : widened;
  return true;
}

bool provenAtTolerance(ClpSimplex& m, double tol) {
  std::unique_ptr<double[]> ray(m.infeasibilityRay());
  return ray && provesInfeasible(m, ray.get(), tol);
}

double leastWidening(const ClpSimplex& m) { return leastWideningOf(m, finiteSides(m), nullptr); }

// Twice the least widening leaves the simplex room to reach a vertex past its own rounding of it, and half the way to
// tol, at a tolerance of the rounding, leaves its point room to meet the sides as given to tol.
double wideningToSolve(double least, double tol) { return std::min(2.0 * least + kRounding, 0.5 * (least + tol)); }

namespace {

// Clp puts an entry of a fixed status at the value it holds, which on a copy whose sides are moved apart leaves it
// between them (an equation of side 0 at 0, its sides at -tol and tol), and takes sides nearer than its primal
// tolerance, on its scaled model, for fixed: on lp, without scaling and at a tolerance of the rounding, each such
// entry goes to the side its multiplier names instead, the lower one without.
void fixedToSides(ClpSimplex& lp) {
  lp.scaling(0);
  lp.setPrimalTolerance(kRounding);
  const double dir = lp.optimizationDirection();
  auto side = [dir](double mult) { return dir * mult < 0.0 ? ClpSimplex::atUpperBound : ClpSimplex::atLowerBound; };
  for (int j = 0; j < lp.numberColumns(); ++j)
    if (lp.getColumnStatus(j) == ClpSimplex::isFixed) lp.setColumnStatus(j, side(lp.dualColumnSolution()[j]));
  for (int i = 0; i < lp.numberRows(); ++i)
    if (lp.getRowStatus(i) == ClpSimplex::isFixed) lp.setRowStatus(i, side(lp.dualRowSolution()[i]));
}

// The least widening of m's sides (those held stay put) at which the point of m's basis meets them, to the rounding:
// each side's value at the basis's point moves in proportion to the widening w (the point at w = 0 is m's own, the
// one at w = tol that of m's copy with its sides moved out by tol), so the least w that the sides it falls behind ask
// for answers where it is within the most that those it runs past allow, and within tol. Infinite where none is. No
// simplex runs on the widened sides, so none needs the room past its own rounding that settleAtTolerance leaves it;
// the least widening's point is the one that answer reports where the sides its multipliers press on are held.
// point gets the basis's point at that widening, on the same line: Clp, asked for it, takes sides moved apart by less
// than its tolerance for one side (an equation moved out by 5.8e-11), and puts the entry between them.
double basisWidening(const ClpSimplex& m, const std::vector<Side>& sides, double tol, std::vector<double>& point) {
  ClpSimplex moved(m);
  fixedToSides(moved);
  widenSides(moved, sides, tol);
  pointOfBasis(moved);
  const double *x0 = m.primalColumnSolution(), *x1 = moved.primalColumnSolution();
  std::vector<double> act0(m.numberRows(), 0.0), act1(m.numberRows(), 0.0);
  m.matrix()->times(x0, act0.data());
  m.matrix()->times(x1, act1.data());
  double least = 0.0, most = HUGE_VAL;
  for (const Side& s : sides) {
    const double v0 = s.at >= 0 ? act0[s.at] : x0[-1 - s.at], v1 = s.at >= 0 ? act1[s.at] : x1[-1 - s.at];
    // The room left at w is ahead + w * gain.
    const double ahead = s.sign * (v0 - s.value) + kRounding * s.scale();
    const double gain = s.sign * (v1 - v0) / tol + (s.held ? 0.0 : s.scale());
    if (ahead < 0.0 && gain <= 0.0) return HUGE_VAL;
    if (ahead < 0.0) least = std::max(least, -ahead / gain);
    if (ahead >= 0.0 && gain < 0.0) most = std::min(most, ahead / -gain);
  }
  if (!(least <= most && least <= tol)) return HUGE_VAL;
  point.resize(static_cast<std::size_t>(m.numberColumns()));
  for (int j = 0; j < m.numberColumns(); ++j) point[j] = x0[j] + least / tol * (x1[j] - x0[j]);
  return least;
}

// Which sides holdPressed holds: none; each at which m's basis holds a nonbasic entry under a multiplier beyond
// rounding (the basis's point stays at the side its code names); or those the multipliers press on, which for an
// entry of equal sides is the one its multiplier's sign names, whichever its code names.
enum class Hold { None, AtStatus, Pressed };

// Marks held each of sides that hold asks for.
void holdPressed(const ClpSimplex& m, std::vector<Side>& sides, Hold hold) {
  const double dir = m.optimizationDirection();
  for (Side& s : sides) {
    const int j = -1 - s.at;
    const ClpSimplex::Status status = s.at >= 0 ? m.getRowStatus(s.at) : m.getColumnStatus(j);
    const double mult = s.at >= 0 ? m.dualRowSolution()[s.at] : m.dualColumnSolution()[j];
    const double lower = s.at >= 0 ? m.rowLower()[s.at] : m.columnLower()[j];
    const double upper = s.at >= 0 ? m.rowUpper()[s.at] : m.columnUpper()[j];
    bool atSide = status == ClpSimplex::isFixed ||
                  status == (s.sign > 0.0 ? ClpSimplex::atLowerBound : ClpSimplex::atUpperBound);
    // The code of an entry of equal sides names either of them (the user's names the lower one), but its multiplier
    // presses on one only: the one an answer at the tolerance held, where its widened optimum stood.
    if (hold == Hold::Pressed && status != ClpSimplex::basic && lower == upper)
      atSide = s.sign * dir * mult > 0.0;
    s.held = hold != Hold::None && atSide && std::fabs(mult) > kRounding;
  }
}

// Where the bounds the rows imply do not show that no point meets the sides exactly (a column free below, tied by an
// equation to a multiple of another, enters a row that falls short only with the two combined), the LP of the least
// widening settles it, for a basis whose point misses the sides on its own scale beyond tol by no more than this many
// times tol, and only once that point answers: one met to tol needs no answer at the tolerance, and one further off
// is taken for a basis the model's exact points refute (one given after the sides changed) and costs nothing more.
constexpr double kNearMisses = 100.0;

}  // namespace

bool answersAtTolerance(ClpSimplex& m, double tol) {
  const bool shown = noExactPoint(m);
  const double ownMiss = shown ? 0.0 : worstMissOnOwnScale(m);
  if (!shown && !(ownMiss > tol && ownMiss <= kNearMisses * tol)) return false;
  auto noneExact = [&m, shown] { return shown || leastWidening(m) > kRounding; };
  std::vector<Side> sides = finiteSides(m);
  if (worstMissAt(m, sides) <= tol) return pricedMisses(m) <= tol && noneExact();
  // The basis's point with the sides moved out by the least widening it allows (those its multipliers press on held,
  // as hold asks), where one is within tol. The multipliers are the basis's own, as in settleAtTolerance.
  auto widenedPoint = [&m, &sides, tol](Hold hold) -> std::optional<ClpSimplex> {
    holdPressed(m, sides, hold);
    std::vector<double> point;
    if (!(basisWidening(m, sides, tol, point) <= tol)) return std::nullopt;
    ClpSimplex at(m);
    std::copy(point.begin(), point.end(), at.primalColumnSolution());
    at.matrix()->times(point.data(), at.primalRowSolution());
    return at;
  };
  // Where no widening of the others lets the basis's point hold the pressed sides, the answer at the tolerance put the
  // misses where its multipliers price them least, the others moved out as settleAtTolerance moves them
  // (holdPressedSides): the basis answers at that point again, where the point with every side moved answered
  // elsewhere or priced them past tol (at 1.05e-6 of objective terms of 18.4, beside a pressed row and fixed column).
  auto pricedPoint = [&m, &sides, tol]() -> std::optional<ClpSimplex> {
    const double least = leastWidening(m);
    if (!(least <= tol)) return std::nullopt;
    holdPressed(m, sides, Hold::Pressed);
    std::vector<double> point(static_cast<std::size_t>(m.numberColumns()));
    if (!leastPricedPoint(m, sides, multiplierSizes(m, sides), wideningToSolve(least, tol), nullptr, point.data()))
      return std::nullopt;
    ClpSimplex at(m);
    const Placed placed = placeAtStatusSides(at, point, sides, tol);
    if (placed == Placed::Missing || (placed == Placed::SomeAtSides && !nonbasicAtSides(at, tol))) return std::nullopt;
    return at;
  };
  // The sides its multipliers press on held first, as the answer at the tolerance holds them, which keeps each
  // multiplier's product with its side's miss at zero (a column under a reduced cost of -623 moved out by 8.5e-7 of
  // its bound would price the misses at 3e-5 of the objective's terms); then their misses priced least; then every
  // side moved.
  for (int way = 0; way < 3; ++way) {
    const std::optional<ClpSimplex> at =
        way == 0 ? widenedPoint(Hold::AtStatus) : way == 1 ? pricedPoint() : widenedPoint(Hold::None);
    if (!at || !(worstMissAt(*at, sides) <= tol && pricedMisses(*at) <= tol)) continue;
    if (!noneExact()) return false;
    std::copy_n(at->primalColumnSolution(), m.numberColumns(), m.primalColumnSolution());
    std::copy_n(at->primalRowSolution(), m.numberRows(), m.primalRowSolution());
    return true;
  }
  return false;
}

double userObjective(const Problem& p, const LowerTriangle& q, const double* x) {
  double sum = p.objConst + halfQuadratic(q, x);
  for (int j = 0; j < p.numCols(); ++j) sum += p.obj[j] * x[j];
  return sum;
}

}  // namespace qvx::engine
