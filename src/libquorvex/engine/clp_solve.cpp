#include "engine/clp_solve.hpp"

#include <ClpEventHandler.hpp>
#include <ClpPresolve.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/basis.hpp"
#include "engine/clp_watch.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

void loadLinear(ClpSimplex& model, const Problem& p, const ColumnData& d, const Settings& s) {
  model.setLogLevel(0);
  model.loadProblem(d.numCols, d.numRows, d.start.data(), d.index.data(), d.value.data(), d.colLb.data(),
                    d.colUb.data(), d.obj.data(), d.rowLb.data(), d.rowUb.data());
  model.setOptimizationDirection(p.sense);
  model.setPrimalTolerance(s.primalTol);
  model.setDualTolerance(s.dualTol);
}

// Scales a ray to unit infinity norm, so its size says nothing about the engine's internal scaling.
std::vector<double> normalised(const double* ray, int n) {
  std::vector<double> v(ray, ray + n);
  double norm = 0.0;
  for (double x : v) norm = std::max(norm, std::fabs(x));
  if (norm > 0.0)
    for (double& x : v) x /= norm;
  return v;
}

// b'y + bound'd - 1/2 x'Qx: equals the primal objective at an optimum, and bounds it from the other side at any
// dual feasible point. The bound each multiplier pairs with is the one its sign says is binding.
double dualObjective(const ClpSimplex& m, const Problem& p, const LowerTriangle& q) {
  const double* y = m.dualRowSolution();
  const double* d = m.dualColumnSolution();
  const double* act = m.primalRowSolution();
  const double* x = m.primalColumnSolution();
  auto term = [&](double mult, double lo, double up, double at) {
    const double bound = p.sense * mult > 0.0 ? lo : up;
    return mult * (std::fabs(bound) < 1e30 ? bound : at);
  };
  double sum = p.objConst - halfQuadratic(q, x);
  for (int i = 0; i < m.numberRows(); ++i) sum += term(y[i], m.rowLower()[i], m.rowUpper()[i], act[i]);
  for (int j = 0; j < m.numberColumns(); ++j) sum += term(d[j], m.columnLower()[j], m.columnUpper()[j], x[j]);
  return sum;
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
  out.dualObjVal = dualObjective(m, p, q);
  out.pool.assign(1, out.x);
}

void takeRays(ClpSimplex& m, Solution& out) {
  if (m.status() == 1) {
    std::unique_ptr<double[]> ray(m.infeasibilityRay());
    if (ray) out.dualRay = normalised(ray.get(), m.numberRows());
  } else if (m.status() == 2) {
    std::unique_ptr<double[]> ray(m.unboundedRay());
    if (ray) out.primalRay = normalised(ray.get(), m.numberColumns());
  }
}

void runSimplex(ClpSimplex& m, LpMethod method) {
  if (method == LpMethod::Primal)
    m.primal();
  else
    m.dual();
}

// Simplex with our own presolve step, so its time is known and a certificate of infeasibility or unboundedness
// always comes from the full model.
void simplexWithPresolve(ClpSimplex& model, const Settings& s, ClpWatch& watch, Solution& out) {
  ClpPresolve presolve;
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
    watch.run(model, [&](ClpSimplex& m) { m.dual(); });
    return;
  }
  if (status != 0 && !reduced->primalFeasible()) {
    model.setProblemStatus(status);
    return;
  }
  presolve.postsolve(true);
  // Postsolve can leave small infeasibilities in the full model; a warm primal pass removes them.
  if (status == 0) {
    model.checkSolution();
    if (model.numberPrimalInfeasibilities() || model.numberDualInfeasibilities())
      watch.run(model, [&](ClpSimplex& m) { m.primal(1); });
    else
      model.setProblemStatus(0);
  } else {
    model.setProblemStatus(status);
  }
}

// Largest violation of a row or bound at the model's current point, relative to the size of the side.
double worstViolation(const ClpSimplex& m) {
  double worst = 0.0;
  auto check = [&](double v, double lo, double up) {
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

void barrierSolve(ClpSimplex& model, const Settings& s, ClpWatch& watch, Solution& out) {
  watch.run(model, [&](ClpSimplex& m) { barrierChecked(m, s.presolve, s.primalTol); });
  out.ipmIters = model.numberIterations();
  if (model.status() == 4) watch.progress().print("The barrier ended at a point that violates the constraints");
}

}  // namespace

void barrierChecked(ClpSimplex& model, bool presolve, double tol) {
  // Clp's barrier aborts on some infeasible QPs and calls others optimal, so feasibility is settled first by the
  // simplex on the constraints alone; its proof is what an infeasible model reports.
  ClpSimplex feasibility;
  feasibility.setLogLevel(0);
  const std::vector<double> zero(model.numberColumns(), 0.0);
  feasibility.loadProblem(*model.matrix(), model.columnLower(), model.columnUpper(), zero.data(), model.rowLower(),
                          model.rowUpper());
  feasibility.dual();
  if (feasibility.status() == 1) {
    model = feasibility;
    return;
  }
  ClpSolve options;
  options.setSolveType(ClpSolve::useBarrier);
  if (!presolve) options.setPresolveType(ClpSolve::presolveOff);
  model.initialSolve(options);
  if (model.status() == 0 && worstViolation(model) > 10.0 * tol) model.setProblemStatus(4);
}

double userObjective(const Problem& p, const LowerTriangle& q, const double* x) {
  double sum = p.objConst + halfQuadratic(q, x);
  for (int j = 0; j < p.numCols(); ++j) sum += p.obj[j] * x[j];
  return sum;
}

int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
                    const Settings& s, Progress& progress, Solution& out) {
  ClpSimplex model;
  loadLinear(model, p, data, s);
  if (s.spxMaxIterations > 0) model.setMaximumIterations(s.spxMaxIterations);
  ClpWatch watch(progress, s);

  const bool quadratic = !q.empty();
  if (quadratic) {
    model.loadQuadraticObjective(q.dim, q.start.data(), q.row.data(), q.val.data());
    progress.print("Convex quadratic objective with %d nonzeros in its lower triangle: barrier", (int)q.val.size());
  }
  const bool barrier = quadratic || s.method == LpMethod::Barrier;
  const bool warmBasis = !barrier && !warm.colBasis.empty() && installBasis(model, warm.colBasis, warm.rowBasis);
  if (!barrier && !warm.colBasis.empty() && !warmBasis)
    progress.print("The given basis does not fit the model and is ignored");

  if (barrier) {
    barrierSolve(model, s, watch, out);
  } else if (s.presolve && !warmBasis) {
    simplexWithPresolve(model, s, watch, out);
  } else {
    watch.run(model, [&](ClpSimplex& m) { runSimplex(m, s.method); });
  }
  if (!barrier) out.spxIters = watch.iterations();

  const int status = model.status();
  switch (status) {
    case 0:
      out.status = QVX_OPTIMAL;
      // The barrier's own warning that its scaled optimum is not optimal unscaled.
      if (quadratic && model.secondaryStatus() >= 2 && model.secondaryStatus() <= 4) {
        out.status = QVX_SUB_OPTIMAL;
        progress.print("Warning: the barrier ended with small infeasibilities left (secondary status %d)",
                       model.secondaryStatus());
      }
      takePoint(model, p, q, out);
      break;
    case 1:
      out.status = QVX_INFEASIBLE;
      takeRays(model, out);
      break;
    case 2:
      out.status = QVX_UNBOUNDED;
      takeRays(model, out);
      break;
    case 3:
    case 5:
      // A limit: the point is worth keeping only if it is primal feasible.
      if (model.primalFeasible() && model.numberPrimalInfeasibilities() == 0) {
        takePoint(model, p, q, out);
        out.status = QVX_SUB_OPTIMAL;
      } else {
        out.status = QVX_UNKNOWN;
      }
      progress.print("%s limit reached", watch.timeLimitHit() || model.secondaryStatus() == 9 ? "Time"
                                                                                              : "Iteration");
      break;
    default:
      out.status = QVX_UNKNOWN;
      progress.print("The %s stopped on numerical difficulties", barrier ? "barrier" : "simplex");
      return barrier ? QVX_INTERIOR_NUMERIC : QVX_SIMPLEX_NUMERIC;
  }
  return 0;
}

}  // namespace qvx::engine
