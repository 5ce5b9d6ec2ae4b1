#include "engine/lp/barrier_solve.hpp"

#include <ClpQuadraticObjective.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "engine/lp/highs_lp.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/patches/barrier_guard.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// A power of two near v > 0 where v is far from 1 (beyond 1e6 either way), else 1: model data of ordinary size
// is left as given, and scaling by a power of two changes no digit of the rest.
double scaleFor(double v) {
  constexpr double kFar = 1e6;
  if (!(v >= kFar || (v > 0.0 && v <= 1.0 / kFar)) || !std::isfinite(v)) return 1.0;
  return std::ldexp(1.0, std::ilogb(v));
}

// The bounds each column's rows imply from the others' bounds, intersected with its own, over a few passes that
// each take the last one's: a column of a small coefficient in an equation whose other columns are bounded is held
// far out by it (1.9e-6 x0 + 1000 x4 = -0.0014 with x4 in [-3, -2] puts x0 near 1.1e9), however small the
// minimiser of its objective along it alone, and the bound a column gets so from one row can push another's out.
void impliedBounds(const ClpSimplex& model, std::vector<double>& lower, std::vector<double>& upper) {
  constexpr int kPasses = 4;
  const int m = model.numberRows();
  lower.assign(model.columnLower(), model.columnLower() + model.numberColumns());
  upper.assign(model.columnUpper(), model.columnUpper() + model.numberColumns());
  for (double& v : lower) v = v > -kClpInfinity ? v : -HUGE_VAL;
  for (double& v : upper) v = v < kClpInfinity ? v : HUGE_VAL;
  CoinPackedMatrix rows(*model.matrix());
  rows.reverseOrdering();
  const int* col = rows.getIndices();
  const double* a = rows.getElements();
  // The least and the greatest value of entry k's term over its column's bounds (infinite where open).
  auto termRange = [&](CoinBigIndex k) {
    const double l = a[k] * lower[col[k]], u = a[k] * upper[col[k]];
    return std::pair{a[k] > 0.0 ? l : u, a[k] > 0.0 ? u : l};
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int i = 0; i < m; ++i) {
      const CoinBigIndex first = rows.getVectorStarts()[i], last = first + rows.getVectorLengths()[i];
      // The least and the greatest activity: the finite terms' sums and the count of open ones.
      double least = 0.0, greatest = 0.0;
      int openBelow = 0, openAbove = 0;
      for (CoinBigIndex k = first; k < last; ++k) {
        const auto [lo, up] = termRange(k);
        std::isfinite(lo) ? void(least += lo) : void(++openBelow);
        std::isfinite(up) ? void(greatest += up) : void(++openAbove);
      }
      for (CoinBigIndex k = first; k < last; ++k) {
        if (a[k] == 0.0) continue;
        const auto [lo, up] = termRange(k);
        // a x <= rowUpper - (the others' least activity), and a x >= rowLower - (their greatest).
        double termUp = HUGE_VAL, termLo = -HUGE_VAL;
        if (openBelow == (std::isfinite(lo) ? 0 : 1) && model.rowUpper()[i] < kClpInfinity)
          termUp = model.rowUpper()[i] - (least - (std::isfinite(lo) ? lo : 0.0));
        if (openAbove == (std::isfinite(up) ? 0 : 1) && model.rowLower()[i] > -kClpInfinity)
          termLo = model.rowLower()[i] - (greatest - (std::isfinite(up) ? up : 0.0));
        const int j = col[k];
        lower[j] = std::max(lower[j], (a[k] > 0.0 ? termLo : termUp) / a[k]);
        upper[j] = std::min(upper[j], (a[k] > 0.0 ? termUp : termLo) / a[k]);
      }
    }
  }
}

}  // namespace

Rescaled::Rescaled(const ClpSimplex& model, double gapShare, bool byRows) {
  const int n = model.numberColumns(), m = model.numberRows();
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  const CoinPackedMatrix* q = quadratic ? quadratic->quadraticObjective() : nullptr;
  const double* lo = model.columnLower();
  const double* up = model.columnUpper();
  shift_.assign(n, 0.0);
  for (int j = 0; j < n; ++j) {
    const double bound = lo[j] > -kClpInfinity ? lo[j] : up[j] < kClpInfinity ? up[j] : 0.0;
    if (scaleFor(std::fabs(bound)) > 1.0) shift_[j] = bound;
  }

  // The gradient at the shift, c + Q shift, is the copy's linear term; the diagonal of Q sizes each column.
  std::vector<double> obj(model.objective(), model.objective() + n), diag(n, 0.0);
  for (int j = 0; q && j < q->getNumCols(); ++j) {
    for (CoinBigIndex k = q->getVectorStarts()[j]; k < q->getVectorStarts()[j] + q->getVectorLengths()[j]; ++k) {
      const int i = q->getIndices()[k];
      const double v = q->getElements()[k];
      obj[i] += v * shift_[j];
      if (i != j) obj[j] += v * shift_[i];
      else diag[j] = v;
    }
  }
  // The minimiser along column j alone, clipped to its bounds (and those its rows imply), is the size its optimum
  // is expected to have.
  const double dir = model.optimizationDirection();
  std::vector<double> colLb(n), colUb(n), impliedLb, impliedUb;
  if (byRows) impliedBounds(model, impliedLb, impliedUb);
  scale_.assign(n, 1.0);
  for (int j = 0; j < n; ++j) {
    colLb[j] = lo[j] > -kClpInfinity ? lo[j] - shift_[j] : -COIN_DBL_MAX;
    colUb[j] = up[j] < kClpInfinity ? up[j] - shift_[j] : COIN_DBL_MAX;
    const double along = dir * diag[j] > 0.0 ? -obj[j] / diag[j] : 0.0;
    const double size = std::fabs(std::min(std::max(along, colLb[j]), colUb[j]));
    if (size > 1.0) scale_[j] = scaleFor(size);
    if (byRows) {
      const double implied =
          std::fabs(std::min(std::max(along, impliedLb[j] - shift_[j]), impliedUb[j] - shift_[j]));
      const double own = scale_[j];
      if (implied > 1.0) scale_[j] = scaleFor(implied);
      sizedByRows_ = sizedByRows_ || scale_[j] != own;
    }
    if (colLb[j] > -kClpInfinity) colLb[j] /= scale_[j];
    if (colUb[j] < kClpInfinity) colUb[j] /= scale_[j];
  }

  CoinPackedMatrix rows(*model.matrix());
  rows.reverseOrdering();
  rowScale_.assign(m, 1.0);
  rowShift_.assign(m, 0.0);
  std::vector<double> rowLb, rowUb;
  std::vector<int> dropped;
  for (int i = 0; i < m; ++i) {
    const CoinBigIndex first = rows.getVectorStarts()[i], last = first + rows.getVectorLengths()[i];
    // A row without entries whose range holds 0 constrains nothing, and gives the KKT system a zero row: two such
    // have sent Clp's barrier off to infinity. It stays out of the copy.
    if (first == last && model.rowLower()[i] <= 0.0 && model.rowUpper()[i] >= 0.0) {
      dropped.push_back(i);
      continue;
    }
    kept_.push_back(i);
    double largest = 0.0;
    for (CoinBigIndex k = first; k < last; ++k) {
      const int j = rows.getIndices()[k];
      rowShift_[i] += rows.getElements()[k] * shift_[j];
      rows.getMutableElements()[k] *= scale_[j];
      largest = std::max(largest, std::fabs(rows.getElements()[k]));
    }
    rowScale_[i] = scaleFor(largest);
    for (CoinBigIndex k = first; k < last; ++k) rows.getMutableElements()[k] /= rowScale_[i];
    rowLb.push_back(model.rowLower()[i] > -kClpInfinity ? (model.rowLower()[i] - rowShift_[i]) / rowScale_[i]
                                                        : -COIN_DBL_MAX);
    rowUb.push_back(model.rowUpper()[i] < kClpInfinity ? (model.rowUpper()[i] - rowShift_[i]) / rowScale_[i]
                                                       : COIN_DBL_MAX);
  }
  if (!dropped.empty()) rows.deleteRows(static_cast<int>(dropped.size()), dropped.data());
  // Deleting every row leaves a matrix of no columns either, and the copy's Q would not fit it.
  rows.setDimensions(static_cast<int>(kept_.size()), n);

  double largest = 0.0;
  for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(obj[j] *= scale_[j]));
  std::unique_ptr<CoinPackedMatrix> scaledQ(q ? new CoinPackedMatrix(*q) : nullptr);
  for (int j = 0; scaledQ && j < scaledQ->getNumCols(); ++j) {
    const CoinBigIndex first = scaledQ->getVectorStarts()[j];
    for (CoinBigIndex k = first; k < first + scaledQ->getVectorLengths()[j]; ++k) {
      double& v = scaledQ->getMutableElements()[k];
      v *= scale_[scaledQ->getIndices()[k]] * scale_[j];
      largest = std::max(largest, std::fabs(v));
    }
  }
  // A small quadratic objective is brought up to a largest coefficient near 1 however small: the barrier's
  // tolerances are absolute, and a variance of 1e-6 would meet them long before its optimum.
  objScale_ = q && largest > 0.0 && largest < 1.0 ? std::ldexp(1.0, std::ilogb(largest)) : scaleFor(largest);
  for (double& v : obj) v /= objScale_;
  if (scaledQ) {
    double* v = scaledQ->getMutableElements();
    for (CoinBigIndex k = 0; k < scaledQ->getNumElements(); ++k) v[k] /= objScale_;
  }

  work_.setLogLevel(0);
  work_.loadProblem(rows, colLb.data(), colUb.data(), obj.data(), rowLb.data(), rowUb.data());
  if (scaledQ) work_.loadQuadraticObjective(*scaledQ);
  work_.setOptimizationDirection(dir);
  work_.setPrimalTolerance(model.primalTolerance());
  work_.setDualTolerance(model.dualTolerance() * gapShare);
  inheritWatch(work_, model);
}

void Rescaled::mapBack(ClpSimplex& model) const {
  const int n = model.numberColumns(), m = model.numberRows();
  for (int j = 0; j < n; ++j) {
    model.primalColumnSolution()[j] = shift_[j] + scale_[j] * work_.primalColumnSolution()[j];
    model.dualColumnSolution()[j] = objScale_ * work_.dualColumnSolution()[j] / scale_[j];
  }
  // A row left out of the copy is met at activity 0 with multiplier 0, its slack basic.
  std::fill(model.primalRowSolution(), model.primalRowSolution() + m, 0.0);
  std::fill(model.dualRowSolution(), model.dualRowSolution() + m, 0.0);
  const unsigned char* workStatus = work_.statusArray();
  std::vector<unsigned char> status;
  if (workStatus) {
    status.assign(workStatus, workStatus + n);
    status.resize(n + m, ClpSimplex::basic);
  }
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    const int i = kept_[k];
    model.primalRowSolution()[i] = rowShift_[i] + rowScale_[i] * work_.primalRowSolution()[k];
    model.dualRowSolution()[i] = objScale_ * work_.dualRowSolution()[k] / rowScale_[i];
    if (workStatus) status[n + i] = workStatus[n + k];
  }
  model.copyinStatus(workStatus ? status.data() : nullptr);
  model.setProblemStatus(work_.status());
  model.setSecondaryStatus(work_.secondaryStatus());
  model.setNumberIterations(work_.numberIterations());
}

bool Rescaled::activeSetOptimum(ClpSimplex& model) {
  if (!highsQpOptimum(work_, work_.objective(), quadraticOf(work_))) return false;
  mapBack(model);
  return true;
}

BarrierEnd barrierOnly(ClpSimplex& model, Rescaled& rescaled, bool presolve, double tol) {
  ClpSolve options = withoutSigintHandler();
  options.setSolveType(ClpSolve::useBarrier);
  if (!presolve) options.setPresolveType(ClpSolve::presolveOff);
  constexpr int kNoDuplicateColumns = 128;  // ClpPresolve's bit of setDoDupcol(false), which ClpSolve passes on
  constexpr int kNoTripletons = 8;           // and of setDoTripleton(false)
  if (presolve && copiesCouldBeMany(rescaled.work()))
    options.setPresolveActions(options.presolveActions() | kNoDuplicateColumns);
  // A QP that Clp's presolve took a column out of through an equation of three curved columns (-x0 - x1 + x5 = -2)
  // was another QP: its barrier ran off to 1e15 where the optimum is -26.18, which it finds without that step.
  if (presolve && dynamic_cast<const ClpQuadraticObjective*>(rescaled.work().objectiveAsObject()))
    options.setPresolveActions(options.presolveActions() | kNoTripletons);
  CrossoverGuard guard(rescaled.work());
  const BarrierBreakdown breakdown;
  rescaled.work().initialSolve(options);
  BarrierEnd end;
  end.crossover = guard.finish(rescaled.work());
  rescaled.mapBack(model);
  // A barrier whose iterate overflowed ends on "its iteration limit" (Clp's, or ours in barrier_guard.cpp), at a
  // point of NaN or one that means nothing: a numerical failure, unless a stop came first.
  end.overflowed = breakdown.happened() || (model.status() != 5 && !pointFinite(model));
  // The barrier's own cap on its iterations, with no iteration limit set, is no limit of the solve: a QP whose
  // optimum is far out (2e12) can use them up without converging. Its point is a feasible one at best, for the QP's
  // check.
  end.capped = model.status() == 3 && model.secondaryStatus() != 9 &&  // 9: Clp's time limit
               model.maximumIterations() == std::numeric_limits<int>::max() &&
               dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  if (end.capped) model.setProblemStatus(0);
  // It runs once feasibility and boundedness are settled: a verdict of infeasible or unbounded is a failure too.
  const bool failed = end.overflowed || model.status() == 1 || model.status() == 2;
  if (failed || (model.status() == 0 && worstViolation(model) > 10.0 * tol)) model.setProblemStatus(4);
  return end;
}

void sharpenOptimum(ClpSimplex& model, const LowerTriangle& q, bool presolve, double tol) {
  auto objectiveOf = [&q](const ClpSimplex& m) {
    double sum = halfQuadratic(q, m.primalColumnSolution());
    for (int j = 0; j < m.numberColumns(); ++j) sum += m.objective()[j] * m.primalColumnSolution()[j];
    return sum;
  };
  if (qpOptimumHolds(model, model.objective(), q, tol)) return;
  const double objective = objectiveOf(model);
  // A gap of a tenth of the tolerance, relative to the objective below 1; not below 1e-4 of the tolerance, where the
  // gap would reach the rounding of the barrier's own sums.
  ClpSimplex again(model);
  inheritWatch(again, model);
  Rescaled sharper(again, 0.1 * std::min(1.0, std::max(std::fabs(objective), 1e-3)));
  barrierOnly(again, sharper, presolve, tol);
  // Its answer is kept where it holds, or is at least no worse: a second barrier can also end far off (an objective
  // of -2.5 where the first had ended near 1e-4).
  if (again.status() == 0 && (qpOptimumHolds(again, again.objective(), q, tol) ||
                              model.optimizationDirection() * (objectiveOf(again) - objective) <= 0.0))
    model = again;
}

}  // namespace qvx::engine
