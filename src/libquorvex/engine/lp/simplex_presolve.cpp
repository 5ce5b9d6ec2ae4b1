#include "engine/lp/simplex_presolve.hpp"

#include <ClpPresolve.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/lp/highs_lp.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// Whether y (or -y) is a Farkas proof that no point meets m's rows and bounds: over the box, (A'y)'x cannot reach the
// least value y'(Ax) takes over the row ranges.
bool provesInfeasible(const ClpSimplex& m, const double* y) {
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<double> z(n, 0.0), size(n, 0.0);
  m.matrix()->transposeTimes(y, z.data());
  const CoinPackedMatrix& a = *m.matrix();
  for (int j = 0; j < n; ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      size[j] += std::fabs(a.getElements()[k] * y[a.getIndices()[k]]);
  for (double sign : {1.0, -1.0}) {
    double rowLeast = 0.0, colMost = 0.0, magnitude = 0.0;
    for (int i = 0; i < rows; ++i) {
      const double yi = sign * y[i];
      if (yi == 0.0) continue;
      const double side = yi > 0.0 ? m.rowLower()[i] : m.rowUpper()[i];
      rowLeast += yi * side;
      magnitude += std::fabs(yi * side);
    }
    for (int j = 0; j < n; ++j) {
      const double zj = sign * z[j];
      if (std::fabs(zj) <= 1e-12 * size[j]) continue;  // cancelled to rounding
      const double side = zj > 0.0 ? m.columnUpper()[j] : m.columnLower()[j];
      colMost += zj * side;
      magnitude += std::fabs(zj * side);
    }
    if (std::isfinite(rowLeast) && std::fabs(rowLeast) < kClpInfinity && std::fabs(colMost) < kClpInfinity &&
        rowLeast - colMost > 1e-9 * (1.0 + magnitude))
      return true;
  }
  return false;
}

}  // namespace

// Clp's dual simplex can end "primal infeasible" on a feasible model: it leaves free columns superbasic and its
// ray then leans on a row whose free column could meet it, or on the bounds it gives columns without one. A verdict
// whose ray proves nothing is handed to the primal simplex from where the dual stopped; its phase 1 settles
// feasibility over the rows and bounds. That phase can itself end on numerical difficulties: from such a basis of a
// scaled model with wide entries in a row (1 and 1000) it has raised its weight on the infeasibilities to 1e30. The
// question then goes to the dual simplex without costs, which needs no bounds of its own and so proves over the
// model's: an infeasible model ends with that proof (and a zero objective), a feasible one goes on from its point.
void dualVerified(ClpSimplex& m) {
  m.dual();
  if (m.status() != 1) return;
  std::unique_ptr<double[]> ray(m.infeasibilityRay());
  if (ray && provesInfeasible(m, ray.get())) return;
  m.primal();
  if (m.status() != 4) return;
  ClpSimplex feasibility(m);
  const std::vector<double> zero(m.numberColumns(), 0.0);
  feasibility.chgObjCoefficients(zero.data());
  feasibility.dual();
  if (feasibility.status() == 1) {
    m = feasibility;
  } else if (feasibility.status() == 0) {
    m.copyinStatus(feasibility.statusArray());
    m.primal();
  }
}

void runSimplex(ClpSimplex& m, LpMethod method) {
  if (method == LpMethod::Primal)
    m.primal();
  else
    dualVerified(m);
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
  // Postsolve can leave small infeasibilities in the full model; a warm primal pass removes them.
  if (status == 0 && (model.numberPrimalInfeasibilities() || model.numberDualInfeasibilities()))
    watch.run(model, [&](ClpSimplex& m) { m.primal(1); });
  else
    model.setProblemStatus(status);
}

}  // namespace qvx::engine
