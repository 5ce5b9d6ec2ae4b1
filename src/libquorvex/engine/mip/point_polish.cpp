#include "engine/mip/point_polish.hpp"

#include <ClpSimplex.hpp>
#include <cmath>

#include "engine/lp/clp_answer.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/mip/stop_answer.hpp"

namespace qvx::engine {

void polishOpenGap(MipEnd& end, const MipModel& m, const Problem& p, const Settings& s, Progress& progress,
                   std::vector<double>& kept) {
  if (end.kind != MipEnd::Kind::Optimal || !end.best || !m.sos.empty() || !m.lotsizes.empty() ||
      progress.mustStop())
    return;
  const LowerTriangle linear;
  const double given = userObjective(p, linear, end.best);
  if (gapWithinTolerances(given, p.sense * end.bound + p.objConst, s)) return;
  const OsiClpSolverInterface& si = m.solver;
  ClpSimplex lp(*si.getModelPtr());
  for (int j = 0; j < si.getNumCols(); ++j)
    if (si.isInteger(j)) {
      const double v = std::round(end.best[j]);
      lp.setColumnBounds(j, v, v);
    }
  runSimplex(lp, LpMethod::Dual);
  if (lp.status() != 0) return;
  std::vector<double> x(lp.primalColumnSolution(), lp.primalColumnSolution() + si.getNumCols());
  const double found = userObjective(p, linear, x.data());
  if (!(p.sense * found < p.sense * given - 1e-9 * (1.0 + std::fabs(given))) || !meetsMipModel(si, x.data(), s, false))
    return;
  progress.print("The continuous columns, solved again with the integer ones fixed, improve the point from "
                 "%.10e to %.10e",
                 given, found);
  kept = std::move(x);
  end.best = kept.data();
}

}  // namespace qvx::engine
