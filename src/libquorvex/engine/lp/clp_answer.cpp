#include "engine/lp/clp_answer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/lp/basis.hpp"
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
    std::unique_ptr<double[]> ray(m.infeasibilityRay());
    if (ray && provesInfeasible(m, ray.get())) out.dualRay = normalised(ray.get(), m.numberRows());
  } else if (m.status() == 2 && out.primalRay.empty()) {
    std::unique_ptr<double[]> ray(m.unboundedRay());
    if (ray) out.primalRay = normalised(ray.get(), m.numberColumns());
  }
}

void refreshStoppedPoint(ClpSimplex& m, double tol) {
  if (m.numberPrimalInfeasibilities() != 0 || worstViolation(m) <= tol) return;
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

double userObjective(const Problem& p, const LowerTriangle& q, const double* x) {
  double sum = p.objConst + halfQuadratic(q, x);
  for (int j = 0; j < p.numCols(); ++j) sum += p.obj[j] * x[j];
  return sum;
}

}  // namespace qvx::engine
