#include "engine/lp/clp_solve.hpp"

#include <ClpPresolve.hpp>
#include <ClpQuadraticObjective.hpp>
#include <ClpSimplex.hpp>
#include <ClpDualRowSteepest.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/error.hpp"
#include "engine/patches/barrier_guard.hpp"
#include "engine/lp/basis.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/lp/feasibility_core.hpp"
#include "engine/lp/highs_lp.hpp"
#include "engine/lp/lp_duals.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/separable_ipm.hpp"
#include "engine/shared/infinity.hpp"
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
// d: reduced costs per column (Clp's own, or recomputed).
double dualObjective(const ClpSimplex& m, const Problem& p, const LowerTriangle& q, const double* d) {
  const double* y = m.dualRowSolution();
  const double* act = m.primalRowSolution();
  const double* x = m.primalColumnSolution();
  auto term = [&](double mult, double lo, double up, double at) {
    const double bound = p.sense * mult > 0.0 ? lo : up;
    return mult * (std::fabs(bound) < kClpInfinity ? bound : at);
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
  out.dualObjVal = dualObjective(m, p, q, m.dualColumnSolution());
  out.pool.assign(1, out.x);
}

void takeRays(ClpSimplex& m, Solution& out) {
  if (m.status() == 1) {
    std::unique_ptr<double[]> ray(m.infeasibilityRay());
    if (ray) out.dualRay = normalised(ray.get(), m.numberRows());
  } else if (m.status() == 2 && out.primalRay.empty()) {
    std::unique_ptr<double[]> ray(m.unboundedRay());
    if (ray) out.primalRay = normalised(ray.get(), m.numberColumns());
  }
}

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
// ray then leans on a row whose free column could meet it. A verdict whose ray proves nothing is handed to the
// primal simplex from where the dual stopped; its phase 1 settles feasibility over the rows and bounds.
void dualVerified(ClpSimplex& m) {
  m.dual();
  if (m.status() != 1) return;
  std::unique_ptr<double[]> ray(m.infeasibilityRay());
  if (ray && provesInfeasible(m, ray.get())) return;
  m.primal();
}

namespace {

void runSimplex(ClpSimplex& m, LpMethod method) {
  if (method == LpMethod::Primal)
    m.primal();
  else
    dualVerified(m);
}

// A simplex stopped between iterations holds basic values updated step by step and judged on Clp's scaled model:
// where Clp counts them feasible they can still miss the rows by a few times the tolerance (the primal simplex's
// phase 2 did). One factorisation of the basis it stopped at, with no iteration, recomputes them; the model keeps
// its status.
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

// What a limit or a stop leaves besides the model's status: the best bound a solve's multipliers proved (NaN for
// none), and whether the model holds no point of the solve (the stop came in a presolved copy, whose point meets
// not its rows, or before the engine had one).
struct StopEnd {
  double bound = std::nan("");
  bool noPoint = false;
  void keepBound(double b, int sense) {
    if (std::isfinite(b) && !(sense * (bound - b) >= 0.0)) bound = b;
  }
};

// Clp's presolve merges duplicate columns one pair at a time, in time quadratic in their number, and n copies of a
// column need a row of at least n entries: a budget row over 4e5 columns of equal bounds took half a minute. Past
// this many entries in a row the merging is left out. The dual simplex then takes as long on the copies (one bound
// flip per iteration), so there HiGHS answers first and the simplex starts from its optimal basis.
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

// Simplex with our own presolve step, so its time is known and a certificate of infeasibility or unboundedness
// always comes from the full model.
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

// Returns whether a point with status 0 is shown optimal.
bool barrierSolve(ClpSimplex& model, const Settings& s, ClpWatch& watch, Solution& out, StopEnd& stop) {
  if (const char* problem = barrierGuardProblem()) throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE, problem);
  std::vector<double> ray;
  BarrierEnd end;
  watch.run(model, [&](ClpSimplex& m) { end = barrierChecked(m, s.presolve, s.primalTol, ray, &watch.progress()); });
  if (!ray.empty()) out.primalRay = normalised(ray.data(), static_cast<int>(ray.size()));
  out.ipmIters = model.numberIterations();
  stop.noPoint = end.stoppedBefore;
  if (end.crossover == CrossoverGuard::Outcome::Stalled)
    watch.progress().print("The crossover after the barrier made no progress and was ended; keeping the barrier point");
  if (end.crossover == CrossoverGuard::Outcome::Looped)
    watch.progress().print("The crossover after the barrier went round in a loop and was ended where it stood");
  if (end.overflowed)
    watch.progress().print("The barrier's iterate overflowed%s",
                           model.status() == 0 ? "; HiGHS's active-set optimum kept" : "");
  else if (model.status() == 4)
    watch.progress().print("The barrier ended without a point that meets the constraints");
  return end.shownOptimal;
}

// The helper solves of a barrier solve stop under the same watch and limits as the solve itself.
void inheritWatch(ClpSimplex& helper, const ClpSimplex& model) {
  if (model.eventHandler()) helper.passInEventHandler(model.eventHandler());
  helper.setMaximumIterations(model.maximumIterations());
  const double seconds = wallSecondsLeft(model);
  if (seconds >= 0.0) helper.setMaximumWallSeconds(seconds);
}

// A power of two near v > 0 where v is far from 1 (beyond 1e6 either way), else 1: model data of ordinary size
// is left as given, and scaling by a power of two changes no digit of the rest.
double scaleFor(double v) {
  constexpr double kFar = 1e6;
  if (!(v >= kFar || (v > 0.0 && v <= 1.0 / kFar)) || !std::isfinite(v)) return 1.0;
  return std::ldexp(1.0, std::ilogb(v));
}

// Clp's barrier measures its slacks and complementarity in absolute terms. Where bounds or the optimum reach
// about 1e13, a slack drowns in the rounding of x (it comes out negative) or every dual steps to exactly zero;
// either leaves the predicted complementarity gap at zero, and the centring step then asserts on a zero target
// (ClpPredictorCorrector::setupForSolve). So the barrier runs on a copy where column j is x = shift + scale * y,
// measured from one of its finite bounds in units of the size its optimum is expected to have; rows and the
// objective are divided by their largest coefficients. Only sizes far from 1 are changed (see scaleFor), save a
// small quadratic objective's.
class Rescaled {
 public:
  // gapShare: the copy's dual tolerance, which bounds the gap the barrier ends at, as a share of model's.
  Rescaled(const ClpSimplex& model, double gapShare);
  ClpSimplex& work() { return work_; }
  // Puts the copy's point, multipliers, basis and status into model in the original units.
  void mapBack(ClpSimplex& model) const;
  // HiGHS's active-set optimum of the copy, put into model as mapBack does; false, model unchanged, where there is
  // none. The copy's units keep a far optimum (1e15) within what HiGHS takes for finite.
  bool activeSetOptimum(ClpSimplex& model);

 private:
  ClpSimplex work_;
  std::vector<double> shift_, scale_, rowScale_, rowShift_;
  double objScale_ = 1.0;
};

Rescaled::Rescaled(const ClpSimplex& model, double gapShare) {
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
  // The minimiser along column j alone, clipped to its bounds, is the size its optimum is expected to have.
  const double dir = model.optimizationDirection();
  std::vector<double> colLb(n), colUb(n);
  scale_.assign(n, 1.0);
  for (int j = 0; j < n; ++j) {
    colLb[j] = lo[j] > -kClpInfinity ? lo[j] - shift_[j] : -COIN_DBL_MAX;
    colUb[j] = up[j] < kClpInfinity ? up[j] - shift_[j] : COIN_DBL_MAX;
    const double along = dir * diag[j] > 0.0 ? -obj[j] / diag[j] : 0.0;
    const double size = std::fabs(std::min(std::max(along, colLb[j]), colUb[j]));
    if (size > 1.0) scale_[j] = scaleFor(size);
    if (colLb[j] > -kClpInfinity) colLb[j] /= scale_[j];
    if (colUb[j] < kClpInfinity) colUb[j] /= scale_[j];
  }

  CoinPackedMatrix rows(*model.matrix());
  rows.reverseOrdering();
  rowScale_.assign(m, 1.0);
  rowShift_.assign(m, 0.0);
  std::vector<double> rowLb(m), rowUb(m);
  for (int i = 0; i < m; ++i) {
    const CoinBigIndex first = rows.getVectorStarts()[i], last = first + rows.getVectorLengths()[i];
    double largest = 0.0;
    for (CoinBigIndex k = first; k < last; ++k) {
      const int j = rows.getIndices()[k];
      rowShift_[i] += rows.getElements()[k] * shift_[j];
      rows.getMutableElements()[k] *= scale_[j];
      largest = std::max(largest, std::fabs(rows.getElements()[k]));
    }
    rowScale_[i] = scaleFor(largest);
    for (CoinBigIndex k = first; k < last; ++k) rows.getMutableElements()[k] /= rowScale_[i];
    rowLb[i] =
        model.rowLower()[i] > -kClpInfinity ? (model.rowLower()[i] - rowShift_[i]) / rowScale_[i] : -COIN_DBL_MAX;
    rowUb[i] =
        model.rowUpper()[i] < kClpInfinity ? (model.rowUpper()[i] - rowShift_[i]) / rowScale_[i] : COIN_DBL_MAX;
  }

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
  for (int i = 0; i < m; ++i) {
    model.primalRowSolution()[i] = rowShift_[i] + rowScale_[i] * work_.primalRowSolution()[i];
    model.dualRowSolution()[i] = objScale_ * work_.dualRowSolution()[i] / rowScale_[i];
  }
  model.copyinStatus(work_.statusArray());
  model.setProblemStatus(work_.status());
  model.setSecondaryStatus(work_.secondaryStatus());
  model.setNumberIterations(work_.numberIterations());
}

bool Rescaled::activeSetOptimum(ClpSimplex& model) {
  if (!highsQpOptimum(work_, work_.objective(), quadraticOf(work_))) return false;
  mapBack(model);
  return true;
}

// Whether HiGHS is asked first: on small models its start costs more than Clp's whole simplex (a QP of 20 columns
// takes well under a millisecond), while on large ones Clp's simplex can take a minute where HiGHS takes a second.
bool highsFirst(const ClpSimplex& lp) { return lp.numberRows() + lp.numberColumns() >= 1000; }

// Settles whether lp, of zero objective, has a point: status 0 if so, 1 with the simplex's proof if not, 3 or 5 where
// a limit or a stop came first. HiGHS may answer "feasible"; any other answer of its is settled by the simplex.
// Without costs the dual simplex takes about an iteration per row, so on few rows it is asked alone: HiGHS's
// presolve alone then costs more, whatever the number of columns (seconds on 26 rows over 1e5 columns).
void settleFeasibility(ClpSimplex& lp, const ClpSimplex& model) {
  inheritWatch(lp, model);
  // A stop that cut HiGHS short would stop the simplex too, but only after its set-up on the whole model.
  if (lp.numberRows() < 1000 || (!highsOptimum(lp) && lp.status() != 5)) dualVerified(lp);
}

// For a convex QP (or an LP) over a nonempty feasible set: a direction d of the set's recession cone with
// Qd = 0 and c'd < 0 makes the objective unbounded. Found by an LP over |d| <= 1; empty when there is none.
std::vector<double> unboundedDirection(const ClpSimplex& model) {
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  const int n = model.numberColumns(), m = model.numberRows();
  std::vector<double> colLb(n), colUb(n), rowLb, rowUb, obj(n);
  for (int j = 0; j < n; ++j) {
    colLb[j] = model.columnLower()[j] > -kClpInfinity ? 0.0 : -1.0;
    colUb[j] = model.columnUpper()[j] < kClpInfinity ? 0.0 : 1.0;
    obj[j] = model.optimizationDirection() * model.objective()[j];
  }
  CoinPackedMatrix rows(*model.matrix());
  rows.reverseOrdering();
  for (int i = 0; i < m; ++i) {
    rowLb.push_back(model.rowLower()[i] > -kClpInfinity ? 0.0 : -COIN_DBL_MAX);
    rowUb.push_back(model.rowUpper()[i] < kClpInfinity ? 0.0 : COIN_DBL_MAX);
  }
  // Qd = 0, row by row of the symmetric Q whose lower triangle Clp holds.
  const CoinPackedMatrix* q = quadratic ? quadratic->quadraticObjective() : nullptr;
  std::vector<std::vector<std::pair<int, double>>> qRows(n);
  for (int j = 0; q && j < q->getNumCols(); ++j) {
    for (CoinBigIndex k = q->getVectorStarts()[j]; k < q->getVectorStarts()[j] + q->getVectorLengths()[j]; ++k) {
      const int i = q->getIndices()[k];
      qRows[i].emplace_back(j, q->getElements()[k]);
      if (i != j) qRows[j].emplace_back(i, q->getElements()[k]);
    }
  }
  // Room for every row at once: appending one row at a time regrows the matrix each time (quadratic).
  std::size_t extra = 0;
  for (const auto& terms : qRows) extra += terms.size();
  rows.reserve(m + n, static_cast<CoinBigIndex>(rows.getNumElements() + extra));
  for (const auto& terms : qRows) {
    if (terms.empty()) continue;
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, v] : terms) ind.push_back(j), val.push_back(v);
    rows.appendRow(static_cast<int>(ind.size()), ind.data(), val.data());
    rowLb.push_back(0.0);
    rowUb.push_back(0.0);
  }
  ClpSimplex recession;
  recession.setLogLevel(0);
  recession.loadProblem(rows, colLb.data(), colUb.data(), obj.data(), rowLb.data(), rowUb.data());
  inheritWatch(recession, model);
  // Clp starts from the basis HiGHS ends with and has the last word.
  if (highsFirst(recession)) highsOptimum(recession);
  recession.dual();
  if (recession.status() != 0 || recession.objectiveValue() > -1e-7) return {};
  const double* d = recession.primalColumnSolution();
  return std::vector<double>(d, d + n);
}

// False where the objective cannot fall without end along any direction d of the feasible set, so that the LP of
// unboundedDirection can be left out (on most models it costs as much as the barrier): d is zero on a column that
// is bounded on both sides, by its own bounds or by a row over it alone; and where Q restricted to the other
// columns is strictly diagonally dominant with a positive diagonal (in the objective's direction), it is positive
// definite there, so d'Qd > 0 for any other d, while an unbounded direction needs d'Qd = 0.
bool mayRecede(const ClpSimplex& model) {
  const int n = model.numberColumns();
  std::vector<char> free(n);
  for (int j = 0; j < n; ++j)
    free[j] = model.columnLower()[j] <= -kClpInfinity || model.columnUpper()[j] >= kClpInfinity;
  const CoinPackedMatrix& a = *model.matrix();
  std::vector<int> rowCount(model.numberRows(), 0);
  for (CoinBigIndex k = 0; k < a.getNumElements(); ++k) ++rowCount[a.getIndices()[k]];
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = a.getVectorStarts()[j]; free[j] && k < a.getVectorStarts()[j] + a.getVectorLengths()[j];
         ++k) {
      const int i = a.getIndices()[k];
      if (rowCount[i] == 1 && a.getElements()[k] != 0.0 && model.rowLower()[i] > -kClpInfinity &&
          model.rowUpper()[i] < kClpInfinity)
        free[j] = false;
    }
  }
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  const CoinPackedMatrix* q = quadratic ? quadratic->quadraticObjective() : nullptr;
  std::vector<double> diag(n, 0.0), off(n, 0.0);
  for (int j = 0; q && j < q->getNumCols(); ++j) {
    for (CoinBigIndex k = q->getVectorStarts()[j]; k < q->getVectorStarts()[j] + q->getVectorLengths()[j]; ++k) {
      const int i = q->getIndices()[k];
      const double v = q->getElements()[k];
      if (i == j) {
        diag[j] += model.optimizationDirection() * v;
      } else if (free[i] && free[j]) {
        off[i] += std::fabs(v);
        off[j] += std::fabs(v);
      }
    }
  }
  for (int j = 0; j < n; ++j)
    if (free[j] && !(diag[j] > off[j])) return true;
  return false;
}

// The barrier and its crossover on model, through its rescaled copy, once feasibility and boundedness are settled.
BarrierEnd barrierOnly(ClpSimplex& model, Rescaled& rescaled, bool presolve, double tol) {
  ClpSolve options = withoutSigintHandler();
  options.setSolveType(ClpSolve::useBarrier);
  if (!presolve) options.setPresolveType(ClpSolve::presolveOff);
  constexpr int kNoDuplicateColumns = 128;  // ClpPresolve's bit of setDoDupcol(false), which ClpSolve passes on
  if (presolve && copiesCouldBeMany(rescaled.work()))
    options.setPresolveActions(options.presolveActions() | kNoDuplicateColumns);
  CrossoverGuard guard(rescaled.work());
  const BarrierBreakdown breakdown;
  rescaled.work().initialSolve(options);
  BarrierEnd end;
  end.crossover = guard.finish(rescaled.work());
  rescaled.mapBack(model);
  // A barrier whose iterate overflowed ends on "its iteration limit" (Clp's, or ours in barrier_guard.cpp), at a
  // point of NaN or one that means nothing: a numerical failure, unless a stop came first.
  end.overflowed = breakdown.happened() || (model.status() != 5 && !pointFinite(model));
  // It runs once feasibility and boundedness are settled: a verdict of infeasible or unbounded is a failure too.
  const bool failed = end.overflowed || model.status() == 1 || model.status() == 2;
  if (failed || (model.status() == 0 && worstViolation(model) > 10.0 * tol)) model.setProblemStatus(4);
  return end;
}

// Clp's barrier ends once its primal and dual objectives differ by less than the dual tolerance, in absolute terms
// where the objective is below 1: an optimum of 1e-2 (a portfolio's variance) can be left with five digits, which the
// optimality check refuses, and the active-set fallback behind it takes seconds where the barrier took a tenth. Such
// a point is sought again by the barrier, its tolerance scaled to the objective; its answer stands where it ends
// optimal, and goes through the same check.
void sharpenSmallOptimum(ClpSimplex& model, const LowerTriangle& q, bool presolve, double tol) {
  const double* x = model.primalColumnSolution();
  double objective = halfQuadratic(q, x);
  for (int j = 0; j < model.numberColumns(); ++j) objective += model.objective()[j] * x[j];
  objective = std::fabs(objective);
  if (!(objective < 1.0) || qpOptimumHolds(model, model.objective(), q, tol)) return;
  // A gap of a tenth of the tolerance relative to the objective; not below 1e-4 of the tolerance, where the gap
  // would reach the rounding of the barrier's own sums.
  ClpSimplex again(model);
  inheritWatch(again, model);
  Rescaled sharper(again, 0.1 * std::max(objective, 1e-3));
  barrierOnly(again, sharper, presolve, tol);
  if (again.status() == 0) model = again;
}

// A QP with a diagonal Hessian goes to the interior point on the normal equations first, unless an iteration
// limit below its own is set: that limit counts Clp's barrier iterations.
bool separableRoute(const ClpSimplex& model, const LowerTriangle& q) {
  return !q.empty() && diagonalOnly(q) && model.maximumIterations() >= kSeparableIterations;
}

}  // namespace

BarrierEnd barrierChecked(ClpSimplex& model, bool presolve, double tol, std::vector<double>& ray, Progress* progress) {
  // Clp's barrier aborts on some infeasible or unbounded QPs and calls others optimal, so feasibility and
  // boundedness are settled first; an infeasible model reports the simplex's proof. The rows a free column meets
  // are left out of the question first: the whole model's LP is solved only where the rest is not shown feasible.
  // Stopped by the watch (time or an outside request) or the iteration limit: so would the barrier be.
  auto stopped = [&model](const ClpSimplex& lp) {
    if (lp.status() != 3 && lp.status() != 5) return false;
    model.setProblemStatus(lp.status());
    return true;
  };
  BarrierEnd early;
  early.stoppedBefore = true;
  FeasibilityCore core(model);
  bool feasible = core.shownFeasible();
  if (!feasible && core.reduced()) {
    settleFeasibility(core.lp(), model);
    if (stopped(core.lp())) return early;
    feasible = core.lp().status() == 0;
  }
  if (!feasible) {
    ClpSimplex feasibility;
    feasibility.setLogLevel(0);
    const std::vector<double> zero(model.numberColumns(), 0.0);
    feasibility.loadProblem(*model.matrix(), model.columnLower(), model.columnUpper(), zero.data(), model.rowLower(),
                            model.rowUpper());
    settleFeasibility(feasibility, model);
    if (feasibility.status() == 1) {
      model = feasibility;
      return {};
    }
    if (stopped(feasibility)) return early;
  }
  const LowerTriangle q = quadraticOf(model);
  // An optimum the interior point shows needs no check for an unbounded direction first.
  if (denseBlockRoute(q, model.numberRows(), model.maximumIterations())) {
    if (denseBlockOptimum(model, q, tol) != SeparableEnd::Failed) return {};
    if (progress)
      progress->print("The interior point on the dense Hessian ends without an optimum; Clp's barrier takes over");
  }
  if (mayRecede(model)) ray = unboundedDirection(model);
  if (!ray.empty()) {
    model.setProblemStatus(2);
    return {};
  }
  BarrierEnd end;
  if (separableRoute(model, q)) {
    const SeparableEnd own = separableOptimum(model, q, tol);
    if (own != SeparableEnd::Failed) return end;
    if (progress)
      progress->print("The interior point on the normal equations ends without an optimum; Clp's barrier takes over");
  }
  Rescaled rescaled(model, 1.0);
  end = barrierOnly(model, rescaled, presolve, tol);
  if ((model.status() != 0 && model.status() != 4) || q.empty()) return end;
  if (model.status() == 0) {
    sharpenSmallOptimum(model, q, presolve, tol);
    settleRowFreeColumns(model, model.objective(), q);
  }
  end.shownOptimal = verifiedQpOptimum(model, model.objective(), q, tol,
                                       [&] { return rescaled.activeSetOptimum(model); }, progress);
  // A point not shown optimal is reported only as a feasible one: the barrier's own end allows it 10 tol.
  if (!end.shownOptimal && model.status() == 0 && worstViolation(model) > tol) model.setProblemStatus(4);
  return end;
}

double userObjective(const Problem& p, const LowerTriangle& q, const double* x) {
  double sum = p.objConst + halfQuadratic(q, x);
  for (int j = 0; j < p.numCols(); ++j) sum += p.obj[j] * x[j];
  return sum;
}


int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
                    const Settings& s, Progress& progress, Solution& out) {
  const bool quadratic = !q.empty();
  const bool barrier = quadratic || s.method == LpMethod::Barrier;
  progress.engines(quadratic && diagonalOnly(q)
                       ? "an interior point on the normal equations (else Clp's barrier), after pre-checks by HiGHS or "
                         "Clp's simplex, on 1 thread"
                   : quadratic && denseBlockRoute(q, p.numRows(), s.spxMaxIterations)
                       ? "an interior point on the dense Hessian (else Clp's barrier), after pre-checks by HiGHS or "
                         "Clp's simplex, on 1 thread"
                   : quadratic ? "Clp's barrier, after pre-checks by HiGHS or Clp's simplex, on 1 thread"
                   : barrier ? "Clp's barrier on 1 thread"
                   : s.method == LpMethod::Primal ? "Clp's primal simplex on 1 thread"
                                                  : "Clp's dual simplex on 1 thread");
  ClpSimplex model;
  loadLinear(model, p, data, s);
  if (s.spxMaxIterations >= 0) model.setMaximumIterations(s.spxMaxIterations);
  ClpWatch watch(progress);

  if (quadratic) {
    model.loadQuadraticObjective(q.dim, q.start.data(), q.row.data(), q.val.data());
    progress.print("Convex quadratic objective with %zu nonzeros in its lower triangle: barrier", q.val.size());
  }
  const bool warmBasis = !barrier && !warm.colBasis.empty() && installBasis(model, warm.colBasis, warm.rowBasis);
  if (!barrier && !warm.colBasis.empty() && !warmBasis)
    progress.print("The given basis does not fit the model and is ignored");

  bool shownOptimal = true;
  StopEnd stop;
  if (barrier) {
    shownOptimal = barrierSolve(model, s, watch, out, stop);
  } else if (s.presolve && !warmBasis) {
    simplexWithPresolve(model, s, watch, out, stop);
  } else {
    // A basis left primal feasible by the changes since it was optimal goes on with the primal simplex.
    const bool primal = s.method == LpMethod::Primal ||
                        (s.method == LpMethod::Automatic && warmBasis && warm.fit == BasisFit::PrimalFeasible);
    // From a basis, the dual simplex prices by exact steepest-edge weights from the start: Clp's default starts them
    // all at 1, and then takes about twice as many pivots to a nearby optimum.
    if (warmBasis) {
      ClpDualRowSteepest steep(1);
      model.setDualRowPivotAlgorithm(steep);
    }
    watch.run(model, [&](ClpSimplex& m) { runSimplex(m, primal ? LpMethod::Primal : LpMethod::Dual); });
  }
  const bool dualsHold = quadratic || model.status() != 0 || settleDuals(model, watch);
  if (!barrier) out.spxIters = watch.iterations();

  const int status = model.status();
  switch (status) {
    case 0:
      out.status = QVX_OPTIMAL;
      if (!dualsHold) {
        out.status = QVX_SUB_OPTIMAL;
        progress.print("Warning: no simplex pass gave multipliers that fit the optimum");
      }
      if (!shownOptimal) {
        out.status = QVX_SUB_OPTIMAL;
        // A stop can cut the check's own solves short: the point is then unverified rather than failed.
        progress.setEndReason(progress.mustStop() ? progress.stopReason()
                                                  : "the barrier's point fails the check of the optimality conditions");
        progress.print("Warning: the barrier's optimum fails the check of the optimality conditions");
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
    case 5: {
      // A limit: the point is worth keeping only if it is primal feasible, to the tolerance itself. Checked here, not
      // by Clp's flags, which also say "feasible" for a model left unsolved when a stop came in a presolved copy.
      // The bound is what the last multipliers prove, not the engine's objective: the dual simplex's holds only in
      // its phase 2, the primal simplex's and the barrier's not at all.
      const bool ownPoint = !watch.skipped() && !stop.noPoint;
      if (ownPoint)
        stop.keepBound(provenBound(model, model.primalColumnSolution(), model.dualRowSolution(), s.dualTol), p.sense);
      if (ownPoint && !barrier) refreshStoppedPoint(model, s.primalTol);
      if (ownPoint && worstViolation(model) <= s.primalTol) {
        takePoint(model, p, q, out);
        out.status = QVX_SUB_OPTIMAL;
      } else {
        out.status = QVX_UNKNOWN;
      }
      setStopBound(stop.bound + p.objConst, p.sense, out);
      progress.endedBy(watch.stopped() ? progress.stopReason()
                       : model.secondaryStatus() == 9 ? "Time limit reached" : "Iteration limit reached");
      break;
    }
    default:
      out.status = QVX_UNKNOWN;
      progress.print("The %s stopped on numerical difficulties", barrier ? "barrier" : "simplex");
      return barrier ? QVX_INTERIOR_NUMERIC : QVX_SIMPLEX_NUMERIC;
  }
  return 0;
}

}  // namespace qvx::engine
