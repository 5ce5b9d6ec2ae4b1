#include "engine/lp/lp_duals.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/lp/simplex_presolve.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// How far a multiplier of the wrong size or sign is from fitting a side: zero when its sign (times the
// direction) names a finite side the point meets, else the smaller of the multiplier and the distance from that
// side, each relative to its own size; a sign that names an infinite side counts in full.
double sideFault(double mult, double mScale, double value, double vScale, double lo, double up) {
  if (mult == 0.0) return 0.0;
  const double side = mult > 0.0 ? lo : up;
  const double relMult = std::fabs(mult) / mScale;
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

double multiplierFault(const LpView& lp, const double* x, const double* y, const double* rc) {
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
  double fault = 0.0;
  for (int j = 0; j < n; ++j) {
    const double scale = std::max(size[j], 1e-6 * largest);
    fault = std::max(fault, std::fabs(rc[j] - d[j]) / scale);
    fault = std::max(fault, sideFault(lp.dir * d[j], scale, x[j], 1.0, lp.colLb[j], lp.colUb[j]));
  }
  // A row multiplier is measured against the terms of the reduced costs it enters.
  for (int i = 0; i < rows; ++i)
    fault = std::max(fault, sideFault(lp.dir * y[i], largest, activity[i], activitySize[i], lp.rowLb[i],
                                      lp.rowUb[i]));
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

double dualFault(ClpSimplex& m) {
  recomputeReducedCosts(m);
  return multiplierFault(viewOf(m), m.primalColumnSolution(), m.dualRowSolution(), m.dualColumnSolution());
}

}  // namespace

bool settleDuals(ClpSimplex& m, ClpWatch& watch) {
  const double fault = dualFault(m);
  if (fault <= kExactMultipliers) return true;
  watch.progress().print("The multipliers of the optimum do not fit its point (by %.1e); the simplex goes on from "
                         "its basis at a tighter dual tolerance", fault);
  // A reduced cost within the tolerance on Clp's scaled model can be well beyond it on the model's own (a column
  // scaled down 50 times): a pass at a hundredth of the tolerance pivots on it, from the basis at hand, and puts the
  // nonbasic columns back on their bounds. What is left is the optimum's own: a multiplier of the wrong sign within
  // the tolerance, relative to the terms it is measured against.
  const double tol = m.dualTolerance();
  m.setDualTolerance(0.01 * tol);
  watch.run(m, [](ClpSimplex& lp) { lp.primal(1); });
  m.setDualTolerance(tol);
  if (m.status() == 0 && dualFault(m) <= tol) return true;
  if (watch.stopped() || watch.skipped()) return false;
  watch.progress().print("The multipliers still do not fit (by %.1e); solving again from a slack basis", dualFault(m));
  watch.run(m, [](ClpSimplex& lp) {
    lp.allSlackBasis(true);
    dualVerified(lp);
  });
  return m.status() == 0 && dualFault(m) <= tol;
}

}  // namespace qvx::engine
