#include "engine/lp/simplex_presolve.hpp"

#include <ClpPresolve.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/lp/highs_lp.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/simplex_verdict.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

void dualVerified(ClpSimplex& m) { runSimplex(m, LpMethod::Dual); }

void runSimplex(ClpSimplex& m, LpMethod method) {
  unitScaleOfEmptyColumns(m);
  if (method == LpMethod::Primal)
    m.primal();
  else
    m.dual();
  confirmInfeasible(m);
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
