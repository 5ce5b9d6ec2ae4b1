#include "engine/lp/simplex_presolve.hpp"

#include <ClpFactorization.hpp>
#include <ClpPackedMatrix.hpp>
#include <ClpPresolve.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/lp/basis.hpp"
#include "engine/lp/highs_lp.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

void unitScaleOfEmptyColumns(ClpSimplex& m) {
  const int n = m.numberColumns();
  auto empty = [&m](int j) { return m.matrix()->getVectorLengths()[j] == 0; };
  int j = 0;
  while (j < n && !empty(j)) ++j;
  if (j == n || m.scalingFlag() <= 0) return;
  if (!m.columnScale()) m.clpMatrix()->scale(&m, &m);
  // Clp keeps the inverse factors behind the factors, in the same array.
  double* scale = m.mutableColumnScale();
  if (!scale) return;
  for (; j < n; ++j)
    if (empty(j)) scale[j] = scale[n + j] = 1.0;
}

bool provesInfeasible(const ClpSimplex& m, const double* y, double tol) {
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<double> z(n, 0.0), size(n, 0.0);
  m.matrix()->transposeTimes(y, z.data());
  const CoinPackedMatrix& a = *m.matrix();
  for (int j = 0; j < n; ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      size[j] += std::fabs(a.getElements()[k] * y[a.getIndices()[k]]);
  for (double sign : {1.0, -1.0}) {
    double rowLeast = 0.0, colMost = 0.0, magnitude = 0.0, widened = 0.0;
    for (int i = 0; i < rows; ++i) {
      const double yi = sign * y[i];
      if (yi == 0.0) continue;
      const double side = yi > 0.0 ? m.rowLower()[i] : m.rowUpper()[i];
      rowLeast += yi * side;
      magnitude += std::fabs(yi * side);
      widened += std::fabs(yi) * (1.0 + std::fabs(side));
    }
    for (int j = 0; j < n; ++j) {
      const double zj = sign * z[j];
      if (std::fabs(zj) <= 1e-12 * size[j]) continue;  // cancelled to rounding
      const double side = zj > 0.0 ? m.columnUpper()[j] : m.columnLower()[j];
      colMost += zj * side;
      magnitude += std::fabs(zj * side);
      widened += std::fabs(zj) * (1.0 + std::fabs(side));
    }
    if (std::isfinite(rowLeast) && std::fabs(rowLeast) < kClpInfinity && std::fabs(colMost) < kClpInfinity &&
        rowLeast - colMost > 1e-9 * (1.0 + magnitude) + tol * widened)
      return true;
  }
  return false;
}

std::vector<int> emptyRowsExcludingZero(const ColumnData& d) {
  std::vector<int> rows;
  int i = 0;
  while (i < d.numRows && d.rowLb[i] <= 0.0 && d.rowUb[i] >= 0.0) ++i;
  if (i == d.numRows) return rows;
  std::vector<char> used(d.numRows, 0);
  for (int k : d.index) used[k] = 1;
  for (; i < d.numRows; ++i)
    if (!used[i] && (d.rowLb[i] > 0.0 || d.rowUb[i] < 0.0)) rows.push_back(i);
  return rows;
}

int emptyRowProof(const ColumnData& d, double tol, std::vector<double>& ray) {
  for (int i : emptyRowsExcludingZero(d)) {
    if (sideMiss(0.0, d.rowLb[i], d.rowUb[i]) <= tol) continue;
    ray.assign(d.numRows, 0.0);
    ray[i] = d.rowLb[i] > 0.0 ? -1.0 : 1.0;
    return i;
  }
  return -1;
}

namespace {

// The largest coefficient of each of m's rows.
std::vector<double> largestInRows(const ClpSimplex& m) {
  std::vector<double> largest(m.numberRows(), 0.0);
  const CoinPackedMatrix& a = *m.matrix();
  for (int j = 0; j < m.numberColumns(); ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      largest[a.getIndices()[k]] = std::max(largest[a.getIndices()[k]], std::fabs(a.getElements()[k]));
  return largest;
}

bool rayProves(ClpSimplex& m) {
  std::unique_ptr<double[]> ray(m.infeasibilityRay());
  return ray && provesInfeasible(m, ray.get());
}

// Stopped by a limit or the watch: the verdict is that of the stop.
bool stopped(const ClpSimplex& m) { return m.status() == 3 || m.status() == 5; }

// The dual simplex without costs has no dual infeasibility to work off first, and its ray is the proof sought.
void dualWithoutCosts(ClpSimplex& m) {
  const int n = m.numberColumns();
  const std::vector<double> cost(m.objective(), m.objective() + n);
  for (int j = 0; j < n; ++j)
    if (cost[j] != 0.0) m.setObjectiveCoefficient(j, 0.0);
  m.dual();
  for (int j = 0; j < n; ++j)
    if (cost[j] != 0.0) m.setObjectiveCoefficient(j, cost[j]);
}

// Clp's scale factors for m with each row divided by its largest coefficient and the columns left as they are: the
// tolerance then measures a row as the bound it puts on its largest term's column (worstMissOnOwnScale). Clp keeps
// a factor's inverse behind the factors, in the same array, and solves with the factors it finds.
void rowsToUnitSize(ClpSimplex& m) {
  const int n = m.numberColumns(), rows = m.numberRows();
  m.scaling(1);
  if (!m.rowScale()) m.clpMatrix()->scale(&m, &m);
  double* row = m.mutableRowScale();
  double* col = m.mutableColumnScale();
  if (!row || !col) return;
  const std::vector<double> largest = largestInRows(m);
  for (int i = 0; i < rows; ++i) {
    row[i] = largest[i] > 0.0 ? 1.0 / largest[i] : 1.0;
    row[rows + i] = 1.0 / row[i];
  }
  for (int j = 0; j < n; ++j) col[j] = col[n + j] = 1.0;
}

bool unproven(ClpSimplex& m) { return m.status() == 2 || m.status() == 4 || (m.status() == 1 && !rayProves(m)); }

}  // namespace

double sideMiss(double value, double lower, double upper, double largest) {
  if (!std::isfinite(value)) return HUGE_VAL;
  const double below = lower - value, above = value - upper;
  if (below <= 0.0 && above <= 0.0) return 0.0;
  const double miss = std::max(below, above), side = below > 0.0 ? lower : upper;
  return std::max(miss / std::max(1.0, std::fabs(side)), largest > 0.0 ? miss / largest : 0.0);
}

double worstMissOnOwnScale(const ClpSimplex& m) {
  const std::vector<double> largest = largestInRows(m);
  std::vector<double> act(m.numberRows(), 0.0);
  m.matrix()->times(m.primalColumnSolution(), act.data());
  double worst = 0.0;
  for (int j = 0; j < m.numberColumns(); ++j)
    worst = std::max(worst, sideMiss(m.primalColumnSolution()[j], m.columnLower()[j], m.columnUpper()[j]));
  for (int i = 0; i < m.numberRows(); ++i)
    worst = std::max(worst, sideMiss(act[i], m.rowLower()[i], m.rowUpper()[i], largest[i]));
  return worst;
}

void settleOnOwnScale(ClpSimplex& m) {
  constexpr double kExactTolerance = 1e-9;
  const int scaling = m.scalingFlag();
  const double tol = m.primalTolerance();
  rowsToUnitSize(m);
  m.setPrimalTolerance(std::min(tol, kExactTolerance));
  dualWithoutCosts(m);
  // An infeasible end at the basis it started from can come without a ray: from the slack basis it has one.
  if (m.status() == 1 && !rayProves(m)) {
    m.allSlackBasis(true);
    dualWithoutCosts(m);
  }
  m.setPrimalTolerance(tol);
  const bool proven = m.status() == 1 && rayProves(m);
  auto unscaledPrimal = [&m, scaling] {
    m.scaling(0);
    m.primal();
    m.scaling(scaling);
  };
  if (stopped(m) || proven) return m.scaling(scaling);
  unscaledPrimal();
  if (m.status() != 0) return;
  // An optimum on the data's own scale can still leave a reduced cost beyond the tolerance that Clp let grow there
  // (3e-5 on a free column): the primal simplex on Clp's scaling goes on from it, and where it calls the point's
  // model infeasible without a proof, or stops on numerical difficulties, the data's own scale has the last word.
  m.primal();
  if (m.status() == 4 || (m.status() == 1 && !rayProves(m))) unscaledPrimal();
}

void settleVerdict(ClpSimplex& m) {
  if (m.status() == 2) return settleOnOwnScale(m);
  if (m.status() != 4 && (m.status() != 1 || rayProves(m))) return;
  dualWithoutCosts(m);
  if (stopped(m) || (m.status() == 1 && rayProves(m))) return;
  // From the point found, or where the dual simplex was left, the primal simplex settles both questions; a point
  // found on the scaled model only, and so a verdict of either kind, goes on to the model's own scale.
  m.primal();
  if (unproven(m)) settleOnOwnScale(m);
}

void dualVerified(ClpSimplex& m) { runSimplex(m, LpMethod::Dual); }

void compactFactorAreas(ClpSimplex& m) {
  constexpr double kClpSlack = 20000.0, kSlack = 2000.0;
  ClpFactorization* f = m.factorization();
  // 0 until the first factorisation; afterwards it holds any enlargement Clp made.
  if (!f || f->areaFactor() != 0.0) return;
  // Clp's areas hold 3 entries per basic variable and per basis entry, counted here by the matrix's.
  const double entries = 3.0 * (2.0 * m.numberRows() + static_cast<double>(m.getNumElements()));
  f->areaFactor((entries + kSlack) / (entries + kClpSlack));
}

void runSimplex(ClpSimplex& m, LpMethod method) {
  unitScaleOfEmptyColumns(m);
  keepScaledGaps(m);
  compactFactorAreas(m);
  if (method == LpMethod::Primal)
    m.primal();
  else
    m.dual();
  settleVerdict(m);
}

bool copiesCouldBeMany(const ClpSimplex& m) {
  constexpr int kLongestMergedRow = 20000;
  const CoinPackedMatrix& a = *m.matrix();
  const int* row = a.getIndices();
  const CoinBigIndex* start = a.getVectorStarts();
  const int* length = a.getVectorLengths();
  std::vector<int> count(static_cast<std::size_t>(m.numberRows()), 0);
  for (int j = 0; j < m.numberColumns(); ++j)
    for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k)
      if (++count[static_cast<std::size_t>(row[k])] > kLongestMergedRow) return true;
  return false;
}

void simplexWithPresolve(ClpSimplex& model, const Settings& s, ClpWatch& watch, Solution& out, StopEnd& stop) {
  ClpPresolve presolve;
  if (copiesCouldBeMany(model)) {
    presolve.setDoDupcol(false);
    bool answered = false;
    watch.run(model, [&](ClpSimplex& m) {
      answered = highsOptimum(m).has_value();
      if (answered) runSimplex(m, s.method);
    });
    // A stop inside HiGHS leaves the model untouched: no point of this solve.
    if (!answered && model.status() == 5) stop.noPoint = true;
    if (answered || model.status() == 5) return;
  }
  const double t0 = watch.progress().elapsed();
  std::unique_ptr<ClpSimplex> reduced(presolve.presolvedModel(model, 1e-8, false, 5));
  out.presolveTime = watch.progress().elapsed() - t0;
  if (!reduced) {
    watch.progress().print("Presolve found the model infeasible or unbounded; solving it without presolve");
    watch.run(model, [&](ClpSimplex& m) { runSimplex(m, s.method); });
    return;
  }
  watch.progress().print("Presolved: %d rows, %d columns, %d nonzeros", reduced->numberRows(),
                         reduced->numberColumns(), static_cast<int>(reduced->getNumElements()));
  watch.run(*reduced, [&](ClpSimplex& m) { runSimplex(m, s.method); });
  const int status = reduced->status();
  if (status == 1 || status == 2) {
    watch.run(model, [&](ClpSimplex& m) { dualVerified(m); });
    return;
  }
  // The presolved model has the same optimum (its objective offset included), so its multipliers bound it too.
  const bool limit = status == 3 || status == 5;
  if (limit)
    stop.keepBound(provenBound(*reduced, reduced->primalColumnSolution(), reduced->dualRowSolution(), s.dualTol),
                   static_cast<int>(model.optimizationDirection()));
  if (limit) refreshStoppedPoint(*reduced, s.primalTol);
  // A stopped simplex's point is taken back to the full model only where it meets the presolved rows: the dual
  // simplex's iterates do not until its end.
  if (status != 0 && (limit ? worstViolation(*reduced) > s.primalTol : !reduced->primalFeasible())) {
    model.setProblemStatus(status);
    stop.noPoint = true;
    return;
  }
  presolve.postsolve(true);
  model.checkSolution();
  // Postsolve can leave small infeasibilities in the full model; a warm primal pass removes them. Presolve reads
  // feasibility at its own tolerance, and the pass can find the full model infeasible, or stop on numerical
  // difficulties where its rows are met only within the tolerance: its verdict is settled as the simplex's is. Its
  // scaled sides are kept apart as runSimplex keeps them: else a row 2e-5 wide over a coefficient of 1000 is taken
  // for fixed and left at the middle of its range.
  if (status == 0 && (model.numberPrimalInfeasibilities() || model.numberDualInfeasibilities()))
    watch.run(model, [&](ClpSimplex& m) {
      keepScaledGaps(m);
      m.primal(1);
      settleVerdict(m);
    });
  else
    model.setProblemStatus(status);
}

}  // namespace qvx::engine
