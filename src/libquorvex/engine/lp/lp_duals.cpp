#include "engine/lp/lp_duals.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/lp/unbounded_direction.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// How far a multiplier of the wrong size or sign is from fitting a side, given its size relative to the terms it is
// measured against: zero when its sign (times the direction) names a finite side the point meets, else the smaller
// of that size and the distance from that side, relative to its own size; a sign that names an infinite side counts
// in full.
double sideFault(double mult, double relMult, double value, double vScale, double lo, double up) {
  if (mult == 0.0) return 0.0;
  const double side = mult > 0.0 ? lo : up;
  if (std::fabs(side) >= kClpInfinity) return relMult;
  return std::min(relMult, std::fabs(value - side) / (vScale + std::fabs(side)));
}

}  // namespace

LpView viewOf(const ClpSimplex& m) {
  const CoinPackedMatrix& a = *m.matrix();
  return {m.numberColumns(), m.numberRows(), m.optimizationDirection(), a.getVectorStarts(), a.getVectorLengths(),
          a.getIndices(), a.getElements(), m.objective(), m.columnLower(), m.columnUpper(), m.rowLower(),
          m.rowUpper()};
}

LpView viewOf(const ColumnData& d, int sense) {
  return {d.numCols, d.numRows, static_cast<double>(sense), d.start.data(), nullptr, d.index.data(),
          d.value.data(), d.obj.data(), d.colLb.data(), d.colUb.data(), d.rowLb.data(), d.rowUb.data()};
}

double multiplierFault(const LpView& lp, const double* x, const double* y, const double* rc, const char* basic) {
  const int n = lp.numCols, rows = lp.numRows;
  std::vector<double> d(lp.obj, lp.obj + n), size(n), activity(rows, 0.0), activitySize(rows, 1.0);
  for (int j = 0; j < n; ++j) {
    size[j] = std::fabs(d[j]);
    for (CoinBigIndex k = lp.start[j]; k < lp.end(j); ++k) {
      const int i = lp.index[k];
      const double v = lp.value[k];
      d[j] -= v * y[i];
      size[j] += std::fabs(v * y[i]);
      activity[i] += v * x[j];
      activitySize[i] += std::fabs(v * x[j]);
    }
  }
  // A reduced cost summed from terms at the rounding level of the largest one is measured against that level.
  double largest = 1e-300;
  for (double v : size) largest = std::max(largest, v);
  std::vector<double> scale(n), share(rows, 0.0);
  for (int j = 0; j < n; ++j) scale[j] = std::max(size[j], 1e-6 * largest);
  // A row multiplier is measured against the terms of the reduced costs it enters, each of its terms against the
  // others of that reduced cost: a row of large coefficients moves the objective by a multiplier far below the
  // largest term (7e-10 on a row with a coefficient of 4e4 lost 2e-4 of an objective of 17). Terms below the
  // rounding of the largest one are no evidence.
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = lp.start[j]; k < lp.end(j); ++k) {
      const int i = lp.index[k];
      const double term = std::fabs(lp.value[k] * y[i]);
      if (term > 1e-12 * largest) share[i] = std::max(share[i], term / scale[j]);
    }
  }
  double fault = 0.0;
  for (int j = 0; j < n; ++j) {
    const double relative = std::fabs(d[j]) / scale[j];
    fault = std::max(fault, std::fabs(rc[j] - d[j]) / scale[j]);
    fault = std::max(fault, sideFault(lp.dir * d[j], relative, x[j], 1.0, lp.colLb[j], lp.colUb[j]));
    if (basic && basic[j]) fault = std::max(fault, relative);
  }
  for (int i = 0; i < rows; ++i) {
    const double relative = std::max(std::fabs(y[i]) / largest, share[i]);
    fault = std::max(fault, sideFault(lp.dir * y[i], relative, activity[i], activitySize[i], lp.rowLb[i],
                                      lp.rowUb[i]));
    if (basic && basic[n + i]) fault = std::max(fault, relative);
  }
  return fault;
}

namespace {

// The reduced costs c - A'y, summed anew from the model's data, so that only the row multipliers are judged: Clp's
// answer for a model without entries gives them the wrong sign under maximisation, and its updates drift.
void recomputeReducedCosts(ClpSimplex& m) {
  const LpView lp = viewOf(m);
  const double* y = m.dualRowSolution();
  double* rc = m.dualColumnSolution();
  for (int j = 0; j < lp.numCols; ++j) {
    double d = lp.obj[j];
    for (CoinBigIndex k = lp.start[j]; k < lp.end(j); ++k) d -= lp.value[k] * y[lp.index[k]];
    rc[j] = d;
  }
}

}  // namespace

double dualFault(ClpSimplex& m) {
  recomputeReducedCosts(m);
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<char> basic(static_cast<std::size_t>(n + rows));
  for (int j = 0; j < n; ++j) basic[j] = m.getColumnStatus(j) == ClpSimplex::basic;
  for (int i = 0; i < rows; ++i) basic[n + i] = m.getRowStatus(i) == ClpSimplex::basic;
  return multiplierFault(viewOf(m), m.primalColumnSolution(), m.dualRowSolution(), m.dualColumnSolution(),
                         basic.data());
}

namespace {

// Whether a pass left m at an optimum whose multipliers fit to tol and whose point still meets its rows and bounds
// on the model's own scale.
bool fits(ClpSimplex& m, double tol) {
  return m.status() == 0 && dualFault(m) <= tol && worstViolation(m) <= m.primalTolerance();
}

// Whether a pass ended unbounded, and the verdict holds: a point meets m on its own scale (settleVerdict, at the
// pass's tolerance) and the ray proves the objective unbounded on the model's own data (provesUnbounded), however
// slowly it falls. Held to a fall beyond the dual tolerance per unit of the nonbasic column it moves, a ray along
// which a column of cost 9.7e-4 grows by 1.2e-8 per unit of the column dragging it was dropped, and the slack basis's
// point, that column free at 0 under its whole cost, reported optimal; per unit of its largest entry, a ray would be
// dropped that gains 9.6e-10 where a column of 1.9e7 drags one of cost 0.018.
bool unboundedVerdict(ClpSimplex& m, ClpWatch& watch) {
  if (m.status() != 2) return false;
  watch.run(m, [](ClpSimplex& lp) { settleVerdict(lp); });
  if (m.status() != 2) return false;
  std::unique_ptr<double[]> ray(m.unboundedRay());
  return ray && provesUnbounded(m, ray.get());
}

}  // namespace

bool settleDuals(ClpSimplex& m, ClpWatch& watch, std::vector<double>& ray) {
  const double fault = dualFault(m);
  if (fault <= kExactMultipliers) return true;
  watch.progress().print("The multipliers of the optimum do not fit its point (by %.1e); the simplex goes on from "
                         "its basis at a tighter dual tolerance", fault);
  // A reduced cost within the tolerance on Clp's scaled model can be well beyond it on the model's own (a column
  // scaled down 50 times): a pass at a hundredth of the tolerance pivots on it, from the basis at hand, and puts the
  // nonbasic columns back on their bounds. What is left is the optimum's own: a multiplier of the wrong sign within
  // the tolerance, relative to the terms it is measured against.
  const double tol = m.dualTolerance();
  auto stopped = [&watch] { return watch.stopped() || watch.skipped(); };
  m.setDualTolerance(0.01 * tol);
  watch.run(m, [](ClpSimplex& lp) { lp.primal(1); });
  bool unbounded = !stopped() && unboundedVerdict(m, watch);
  // A point the scaled model counts infeasible, where the model's own data meet it (a row missed by 1e-6, within the
  // tolerance), gets multipliers of Clp's composite objective with its weight of 1e10 on the
  // infeasibility, nonzero on a basic row; and a pass can move the point off a row by more than the tolerance on the
  // model's own scale. Without scaling, the simplex judges both on the data themselves. Clp lets a free column's
  // reduced cost grow to 600 times its dual tolerance before the column enters; and a column whose terms are all
  // small is held to a millionth of the largest term of any reduced cost (-1.6e-10 on a column at its lower bound,
  // beside terms of 8, is a fault of 2e-5, which a pass at a thousandth of ours left in place 2.4e-8 short of the
  // optimum): at a hundred-thousandth of ours, the pass holds both.
  if (!unbounded && !fits(m, tol) && !stopped()) {
    watch.progress().print("The multipliers still do not fit (by %.1e); the simplex goes on without scaling",
                           dualFault(m));
    const int scaling = m.scalingFlag();
    m.scaling(0);
    m.setDualTolerance(1e-5 * tol);
    watch.run(m, [](ClpSimplex& lp) { lp.primal(1); });
    m.scaling(scaling);
    unbounded = !stopped() && unboundedVerdict(m, watch);
  }
  m.setDualTolerance(tol);
  if (unbounded) {
    watch.progress().print("The optimum's reduced costs hid a ray along which the objective falls without end");
    return false;
  }
  if (fits(m, tol)) return true;
  if (stopped()) return false;
  watch.progress().print("The multipliers still do not fit (by %.1e); solving again from a slack basis", dualFault(m));
  watch.run(m, [](ClpSimplex& lp) {
    lp.allSlackBasis(true);
    dualVerified(lp);
  });
  if (m.status() != 0 || dualFault(m) <= tol) return m.status() == 0;
  // Clp's primal simplex enters a free nonbasic column only once its reduced cost passes 100 times the relaxed
  // tolerance on the scaled model, so no pass enters one whose ray gains 9.6e-10 per unit of a column of 1.9e7 that
  // drags a column of cost 0.018 (its reduced cost, 9.6e-10, short of that even at a hundred-thousandth of ours):
  // where no pass made the multipliers fit, the direction the barrier's check seeks settles whether there is one.
  if (!stopped() && mayRecede(m)) ray = unboundedDirection(m);
  if (!ray.empty()) {
    watch.progress().print("No multipliers fit the optimum; a ray along which the objective falls without end does");
    m.setProblemStatus(2);
  }
  return false;
}

}  // namespace qvx::engine
