#include "engine/mip/point_polish.hpp"

#include <ClpSimplex.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/lp/clp_answer.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/mip/stop_answer.hpp"
#include "engine/shared/clp_watch.hpp"

namespace qvx::engine {

namespace {

// lp (a minimisation) solved as the LP's own answer settles a simplex's: held to proof, its point held to the model's
// own scale, and where no point meets its sides exactly, answered at the tolerance. Returns whether lp is answered at
// the tolerance: the simplex's own optimum (as answersAtTolerance judges it), or the answer that took the place of
// its verdict of infeasible.
bool solvedAtTolerance(ClpSimplex& lp, Progress& progress, double tol) {
  ClpWatch watch(progress, false);
  const std::vector<double> cost(lp.objective(), lp.objective() + lp.numberColumns());
  watch.run(lp, [](ClpSimplex& m) { runSimplex(m, LpMethod::Dual); });
  meetSidesUnscaled(lp, watch, tol);
  settleMissedSides(lp, watch, tol);
  if (lp.status() == 0) return answersAtTolerance(lp, tol);
  return lp.status() == 1 && settleAtTolerance(lp, cost.data(), 1, watch, tol, true);
}

// si's LP with each integer column fixed at x's value rounded.
ClpSimplex withIntegersFixed(const OsiClpSolverInterface& si, const double* x) {
  ClpSimplex lp(*si.getModelPtr());
  for (int j = 0; j < si.getNumCols(); ++j)
    if (si.isInteger(j)) {
      const double v = std::round(x[j]);
      lp.setColumnBounds(j, v, v);
    }
  return lp;
}

}  // namespace

void polishOpenGap(MipEnd& end, const MipModel& m, const Problem& p, const Settings& s, Progress& progress,
                   std::vector<double>& kept) {
  if (end.kind != MipEnd::Kind::Optimal || !end.best || !m.sos.empty() || !m.lotsizes.empty() ||
      progress.mustStop())
    return;
  const LowerTriangle linear;
  const double given = userObjective(p, linear, end.best);
  if (gapWithinTolerances(given, p.sense * end.bound + p.objConst, s)) return;
  std::vector<double> x = betterWithIntegersFixed(m.solver, end.best, p, s);
  if (x.empty()) return;
  progress.print("The continuous columns, solved again with the integer ones fixed, improve the point from "
                 "%.10e to %.10e",
                 given, userObjective(p, linear, x.data()));
  kept = std::move(x);
  end.best = kept.data();
}

std::vector<double> betterWithIntegersFixed(const OsiClpSolverInterface& si, const double* x, const Problem& p,
                                            const Settings& s) {
  const LowerTriangle linear;
  ClpSimplex lp = withIntegersFixed(si, x);
  runSimplex(lp, LpMethod::Dual);
  if (lp.status() != 0) return {};
  std::vector<double> better(lp.primalColumnSolution(), lp.primalColumnSolution() + si.getNumCols());
  const double given = userObjective(p, linear, x), found = userObjective(p, linear, better.data());
  if (!(p.sense * found < p.sense * given - 1e-9 * (1.0 + std::fabs(given))) ||
      !meetsMipModel(si, better.data(), s, false))
    return {};
  return better;
}

std::vector<double> continuousSettled(const OsiClpSolverInterface& si, const double* x, const Settings& s,
                                      Progress& progress, bool* atTolerance) {
  ClpSimplex lp = withIntegersFixed(si, x);
  const bool answeredAtTolerance = solvedAtTolerance(lp, progress, s.primalTol);
  if (atTolerance) *atTolerance = answeredAtTolerance;
  if (lp.status() != 0) return {};
  std::vector<double> settled(lp.primalColumnSolution(), lp.primalColumnSolution() + si.getNumCols());
  // The answer at the tolerance moves every side, the fixed values of the integer columns too (x0 = 1 to 1 - 8.3e-7,
  // where the rows on x1 cross by 1.4e-6 with x0 whole): they keep the whole values they were fixed at.
  for (int j = 0; j < si.getNumCols(); ++j)
    if (si.isInteger(j)) settled[j] = std::round(x[j]);
  if (!meetsMipModel(si, settled.data(), s, false)) return {};
  return settled;
}

void meetRowsOffPoint(MipEnd& end, const MipModel& m, const OsiClpSolverInterface& own, const Settings& s,
                      Progress& progress, std::vector<double>& kept) {
  if (!end.best || !m.sos.empty() || !m.lotsizes.empty() || progress.mustStop() ||
      meetsMipModel(own, end.best, s, false))
    return;
  std::vector<double> x = continuousSettled(own, end.best, s, progress);
  if (x.empty()) return;
  progress.print("The point misses the rows or bounds beyond the tolerance; its continuous columns, solved again with "
                 "the integer ones fixed, meet them");
  kept = std::move(x);
  end.best = kept.data();
  // A point kept in the pool is a solution too.
  end.saved.erase(std::remove_if(end.saved.begin(), end.saved.end(),
                                 [&](const double* saved) { return !meetsMipModel(own, saved, s, false); }),
                  end.saved.end());
}

bool relaxationMetOnlyAtTolerance(const OsiClpSolverInterface& si, const Settings& s, Progress& progress) {
  ClpSimplex lp(*si.getModelPtr());
  return solvedAtTolerance(lp, progress, s.primalTol);
}

}  // namespace qvx::engine
