#include "engine/lp/clp_solve.hpp"

#include <ClpFactorization.hpp>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/error.hpp"
#include "engine/lp/basis.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/lp/feasibility_core.hpp"
#include "engine/lp/kept_basis.hpp"
#include "engine/lp/lp_duals.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/separable_ipm.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/lp/unbounded_direction.hpp"
#include "engine/patches/barrier_guard.hpp"
#include "engine/shared/clp_watch.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

constexpr int kWarmDenseKernel = 20;

// Clp builds its catalogue of messages anew in every model it constructs, a tenth of a small re-solve's time; a copy
// of a blank model takes it packed in one block. Never destroyed: a solve on a thread the interpreter leaves running
// at exit may still copy it.
const ClpSimplex& blankModel() {
  static const ClpSimplex* const blank = new ClpSimplex;
  return *blank;
}

void loadLinear(ClpSimplex& model, const Problem& p, const ColumnData& d, const Settings& s) {
  model.setLogLevel(0);
  model.loadProblem(d.numCols, d.numRows, d.start.data(), d.index.data(), d.value.data(), d.colLb.data(),
                    d.colUb.data(), d.obj.data(), d.rowLb.data(), d.rowUb.data());
  // A row without entries whose sides miss 0 within the tolerance (emptyRowProof takes the others) is met by every
  // point, but Clp's check of a model without entries holds its sides to 0 exactly and ends "infeasible".
  for (int i : emptyRowsExcludingZero(d)) {
    if (d.rowLb[i] > 0.0)
      model.setRowLower(i, 0.0);
    else
      model.setRowUpper(i, 0.0);
  }
  model.setOptimizationDirection(p.sense);
  model.setPrimalTolerance(s.primalTol);
  model.setDualTolerance(s.dualTol);
}

// Returns whether a point with status 0 is shown optimal.
bool barrierSolve(ClpSimplex& model, const ColumnSplit* split, const Settings& s, ClpWatch& watch, Solution& out,
                  StopEnd& stop) {
  if (const char* problem = barrierGuardProblem()) throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE, problem);
  std::vector<double> ray;
  BarrierEnd end;
  watch.run(model,
            [&](ClpSimplex& m) { end = barrierChecked(m, s.presolve, s.primalTol, ray, &watch.progress(), split); });
  if (!ray.empty()) out.primalRay = normalised(ray.data(), static_cast<int>(ray.size()));
  out.ipmIters = model.numberIterations();
  stop.noPoint = end.stoppedBefore;
  if (end.overflowed)
    watch.progress().print("The barrier's iterate overflowed%s",
                           model.status() == 0 ? "; HiGHS's active-set optimum kept" : "");
  else if (model.status() == 4)
    watch.progress().print("The barrier ended without a point that meets the constraints");
  return end.shownOptimal;
}

// A QP with a diagonal Hessian goes to the interior point on the normal equations first, unless an iteration
// limit below its own is set: that limit counts Clp's barrier iterations.
bool separableRoute(const ClpSimplex& model, const LowerTriangle& q) {
  return !q.empty() && diagonalOnly(q) && model.maximumIterations() >= kSeparableIterations;
}

// A miss of a side, relative to its size, that a point of the simplex's may carry where the side is met exactly (as
// FeasibilityCore's points are held to).
constexpr double kMetExactly = 1e-9;

// A QP whose rows and bounds a point meets only within the tolerance may have no point that meets them exactly, and
// then no interior point converges (x = 1e-8 misses -8x = 0 by 8e-8, and the row 1000x >= 1e-5 leaves no other): each
// side that x misses by more than kMetExactly is moved out past it, by twice the miss but never by more than the
// tolerance. A QP whose sides no point meets, but one meets them moved out by their least widening within the
// tolerance, is solved on them so widened. Either is answered as the LP is at the tolerance (settleAtTolerance): its
// optimum is checked on the sides it was solved on, and then its point held to the sides as given to the tolerance.
// On the sides as given no optimum passes the check where no point meets them exactly (the gap a multiplier of 177
// makes over a miss of 1.2e-9 is 2e-7, as large as the objective's terms), nor one found on sides that cross.
class SidesAdmitting {
 public:
  SidesAdmitting(ClpSimplex& model, const double* x, double tol) : given_(givenSides(model)) {
    const int n = model.numberColumns(), m = model.numberRows();
    std::vector<double> act(m, 0.0);
    model.matrix()->times(x, act.data());
    bool moved = false;
    auto admit = [&](double v, double& lo, double& up) {
      const double lowSize = 1.0 + std::fabs(lo), upSize = 1.0 + std::fabs(up);
      if (v < lo - kMetExactly * lowSize) lo -= std::min(2.0 * (lo - v), tol * lowSize), moved = true;
      if (v > up + kMetExactly * upSize) up += std::min(2.0 * (v - up), tol * upSize), moved = true;
    };
    for (int j = 0; j < n; ++j) admit(x[j], model.columnLower()[j], model.columnUpper()[j]);
    for (int i = 0; i < m; ++i) admit(act[i], model.rowLower()[i], model.rowUpper()[i]);
    if (moved) model_ = &model;
  }
  SidesAdmitting(ClpSimplex& model, const std::vector<Side>& sides, double widening)
      : model_(&model), given_(givenSides(model)) {
    widenSides(model, sides, widening);
  }
  bool moved() const { return model_ != nullptr; }
  SidesAdmitting(const SidesAdmitting&) = delete;
  SidesAdmitting& operator=(const SidesAdmitting&) = delete;
  ~SidesAdmitting() { putBack(); }

  void putBack() {
    if (!model_) return;
    const int n = model_->numberColumns(), m = model_->numberRows();
    const double* side = given_.data();
    for (double* to : {model_->columnLower(), model_->columnUpper()}) std::copy_n(side, n, to), side += n;
    for (double* to : {model_->rowLower(), model_->rowUpper()}) std::copy_n(side, m, to), side += m;
    model_ = nullptr;
  }

 private:
  static std::vector<double> givenSides(const ClpSimplex& model) {
    const int n = model.numberColumns(), m = model.numberRows();
    std::vector<double> given;
    given.reserve(2 * (n + m));
    for (const double* side : {model.columnLower(), model.columnUpper()}) given.insert(given.end(), side, side + n);
    for (const double* side : {model.rowLower(), model.rowUpper()}) given.insert(given.end(), side, side + m);
    return given;
  }

  ClpSimplex* model_ = nullptr;
  // The column bounds, then the row sides, each lower then upper, as given.
  std::vector<double> given_;
};

// What the crossover guard did to end a crossover, if anything, said in progress (may be null).
void reportCrossover(CrossoverGuard::Outcome crossover, Progress* progress) {
  if (!progress) return;
  if (crossover == CrossoverGuard::Outcome::Stalled)
    progress->print("The crossover after the barrier made no progress and was ended; keeping the barrier point");
  if (crossover == CrossoverGuard::Outcome::Diverged)
    progress->print("The crossover after the barrier ran off to infinity and was ended; keeping the barrier point");
  if (crossover == CrossoverGuard::Outcome::Looped)
    progress->print("The crossover after the barrier went round in a loop and was ended where it stood");
}

// Sharpens the barrier's optimum of the QP in model where it fails the check, and checks it (verifiedQpOptimum):
// whether it is shown optimal.
bool checkedQpOptimum(ClpSimplex& model, Rescaled& rescaled, const LowerTriangle& q, const BarrierEnd& end,
                      bool presolve, double tol, Progress* progress) {
  if (model.status() == 0) {
    // A barrier that used up its iterations would use them up again.
    if (!end.capped) sharpenOptimum(model, q, presolve, tol);
    settleRowFreeColumns(model, model.objective(), q);
  }
  return verifiedQpOptimum(model, model.objective(), q, tol, [&] { return rescaled.activeSetOptimum(model); },
                           progress);
}

// An optimum found with every side moved out by widening takes the sides its multipliers press on out with it, and
// they can price its misses of the sides as given beyond the tolerance (a bound moved 7e-8 under a reduced cost of
// 2.4e4) where a point that leaves those sides where they are given meets the others to the tolerance. As the LP's
// answer at the tolerance does, the sides pressed are held as given and the others moved out by the least widening
// that leaves a point; model, its sides then put back, gets the optimum there, sought from the one it holds. Returns
// whether it did.
bool optimumHoldingPressedSides(ClpSimplex& model, const LowerTriangle& q, double widening, double tol) {
  std::vector<Side> sides = finiteSides(model);
  markPressedSides(model, sides, widening);
  const double least = leastWideningOf(model, sides, nullptr);
  if (!(least <= tol)) return false;
  SidesAdmitting held(model, sides, wideningToSolve(least, tol));
  return optimumOnMovedSides(model, model.objective(), q, tol);
}

}  // namespace

BarrierEnd barrierChecked(ClpSimplex& model, bool presolve, double tol, std::vector<double>& ray, Progress* progress,
                          const ColumnSplit* split) {
  // Clp's barrier aborts on some infeasible or unbounded QPs and calls others optimal, so feasibility and
  // boundedness are settled first; an infeasible model reports the simplex's proof. The rows a free column meets
  // are left out of the question first: the whole model's LP is solved only where the rest is not shown feasible.
  // Stopped by the watch (time or an outside request) or the iteration limit: so would the barrier be.
  auto stopped = [&model](int status) {
    if (status != 3 && status != 5) return false;
    model.setProblemStatus(status);
    return true;
  };
  BarrierEnd early;
  early.stoppedBefore = true;
  const LowerTriangle q = quadraticOf(model);
  FeasibilityCore core(model);
  bool feasible = core.shownFeasible();
  if (!feasible && core.reduced()) {
    settleFeasibility(core.lp(), model);
    if (stopped(core.lp().status())) return early;
    // A QP whose rows are met only within the tolerance has its sides moved past a point of the whole model's.
    feasible = core.lp().status() == 0 && (q.empty() || worstViolation(core.lp()) <= kMetExactly);
  }
  // The question for the whole model, without costs, settled by settle; an infeasible end replaces the model.
  auto wholeInfeasible = [&model](auto settle) {
    ClpSimplex feasibility = withoutCosts(model);
    settle(feasibility);
    if (feasibility.status() == 1) model = feasibility;
    return feasibility.status();
  };
  std::optional<SidesAdmitting> admitting;
  // The verdict of infeasible that the least widening of the sides overrides, where its answer may not stand, and the
  // widening the sides are solved on.
  std::optional<ClpSimplex> noExactPoint;
  double widening = 0.0;
  if (!feasible) {
    const int status = wholeInfeasible([&](ClpSimplex& lp) {
      settleFeasibility(lp, model);
      if (lp.status() == 0 && !q.empty()) admitting.emplace(model, lp.primalColumnSolution(), tol);
      if (lp.status() == 1 && !q.empty() && !provenAtTolerance(lp, tol)) {
        const double least = leastWidening(lp);
        if (least > tol) return;
        noExactPoint.emplace(lp);
        widening = wideningToSolve(least, tol);
        admitting.emplace(model, finiteSides(model), widening);
        lp.setProblemStatus(0);
      }
    });
    if (status == 1) return {};
    if (stopped(status)) return early;
  }
  // An optimum the interior point shows needs no check for an unbounded direction first. Sides moved out for a model
  // met only within the tolerance go to Clp's barrier, whose optimum is held to the sides as given below.
  const bool sidesMoved = admitting && admitting->moved();
  if (!sidesMoved && denseBlockRoute(q, model.numberRows(), model.maximumIterations())) {
    if (denseBlockOptimum(model, q, tol, progress, split) != SeparableEnd::Failed) return {};
    if (progress)
      progress->print("The interior point on the dense Hessian ends without an optimum; Clp's barrier takes over");
  }
  if (mayRecede(model)) ray = unboundedDirection(model);
  if (!ray.empty()) {
    // An unbounded verdict claims a point, as the simplex's does (settleVerdict): one that meets the model within the
    // tolerance on Clp's scaled copy only is not enough.
    const int status = wholeInfeasible([&model](ClpSimplex& lp) {
      inheritWatch(lp, model);
      settleOnOwnScale(lp);
    });
    if (stopped(status)) return early;
    if (status == 1)
      ray.clear();
    else
      model.setProblemStatus(2);
    return {};
  }
  BarrierEnd end;
  if (!sidesMoved && separableRoute(model, q)) {
    const SeparableEnd own = separableOptimum(model, q, tol);
    if (own != SeparableEnd::Failed) return end;
    if (progress)
      progress->print("The interior point on the normal equations ends without an optimum; Clp's barrier takes over");
  }
  Rescaled rescaled(model, 1.0);
  // Clp's presolve, at its own tolerance, loses moved sides that leave a column little room (x between -4.16e-8 and
  // -2.07e-8 through rows of 0.089 and 479), and the barrier then ends 1e-5 off them, as the sharper barrier would.
  presolve = presolve && !sidesMoved;
  end = barrierOnly(model, rescaled, presolve, tol);
  reportCrossover(end.crossover, progress);
  if ((model.status() != 0 && model.status() != 4) || q.empty()) return end;
  end.shownOptimal = checkedQpOptimum(model, rescaled, q, end, presolve, tol, progress);
  if (model.status() == 4 && !(progress && progress->mustStop())) {
    // Where the barrier and every way of finishing its point failed, its copy is sized to the bounds the rows imply
    // too, and the answer there replaces the failure where it is an optimum or a feasible point.
    Rescaled byRows(model, 1.0, true);
    if (byRows.sizedByRows()) {
      if (progress) progress->print("The barrier ends without an optimum; it runs again sized by what the rows imply");
      ClpSimplex again(model);
      inheritWatch(again, model);
      BarrierEnd second = barrierOnly(again, byRows, presolve, tol);
      reportCrossover(second.crossover, progress);
      if (again.status() == 0 || again.status() == 4) {
        second.shownOptimal = checkedQpOptimum(again, byRows, q, second, presolve, tol, progress);
        if (again.status() == 0) model = again, end = second;
      }
    }
  }
  auto verified = [&] {
    return verifiedQpOptimum(model, model.objective(), q, tol, [&] { return rescaled.activeSetOptimum(model); },
                             progress);
  };
  if (admitting) {
    // The optimum of the moved sides answers for the model's where its point meets them, and its multipliers price
    // its misses, to the tolerance, or else the optimum with the sides it presses on held where they are given does;
    // else, as for the LP, a verdict of infeasible stands, and a model that a point meets has its optimum sought on its
    // own sides.
    admitting->putBack();
    auto answering = [&] {
      return end.shownOptimal && worstViolation(model, kTermRounding) <= tol &&
             pricedSideMisses(model, model.objective(), q) <= tol;
    };
    bool answers = answering();
    if (!answers && noExactPoint && end.shownOptimal && optimumHoldingPressedSides(model, q, widening, tol))
      answers = answering();
    if (!answers && noExactPoint) {
      model = *noExactPoint;
      return {};
    }
    if (!answers) end.shownOptimal = verified();
    // Where no optimum holds and no point meets the sides exactly, the proof that none does stands, as it does for the
    // sides moved out together: an optimum whose points within the tolerance miss a bound by 2.5e-8 under a multiplier
    // of 142 had been left SUB_OPTIMAL, and a barrier that ended 1e-5 off -24.8 x = 1e-5 had raised.
    if (!end.shownOptimal && provenWithoutExactPoint(model, nullptr)) {
      if (progress)
        progress->print("No point meets the bounds and rows exactly, and no optimum of them moved out holds on them: "
                        "the proof that no point meets them stands");
      return {};
    }
  }
  // A point not shown optimal is reported only as a feasible one: the barrier's own end allows it 10 tol.
  if (!end.shownOptimal && model.status() == 0 && worstViolation(model) > tol) model.setProblemStatus(4);
  return end;
}

int solveContinuous(const Problem& p, const ColumnData& data, const LowerTriangle& q, const ColumnSplit* split,
                    const WarmStart& warm, const Settings& s, Progress& progress, Solution& out) {
  const bool quadratic = !q.empty();
  const bool barrier = quadratic || s.method == LpMethod::Barrier;
  // Clp's check of a model without entries ends "infeasible and unbounded" where such a row meets a column that
  // improves without end, and gives no proof.
  const int emptyRow = emptyRowProof(data, s.primalTol, out.dualRay);
  if (emptyRow >= 0) {
    progress.engines("none, a row without entries excludes 0");
    progress.print("Row %d has no entries and its sides exclude 0: no point meets it", emptyRow);
    out.status = QVX_INFEASIBLE;
    return 0;
  }
  const LastBasis last = barrier ? LastBasis::NotKept : lastBasisStaysOptimal(p, data, warm, s, out);
  if (last == LastBasis::Kept) {
    progress.engines("none, the last solve's basis stays optimal after the changes");
    return 0;
  }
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
  ClpSimplex model(blankModel());
  loadLinear(model, p, data, s);
  if (s.spxMaxIterations >= 0) model.setMaximumIterations(s.spxMaxIterations);
  ClpWatch watch(progress);

  if (quadratic) {
    model.loadQuadraticObjective(q.dim, q.start.data(), q.row.data(), q.val.data());
    progress.print("Convex quadratic objective with %zu nonzeros in its lower triangle: barrier", q.val.size());
  }
  bool warmBasis = !barrier && !warm.colBasis.empty() && installBasis(model, warm.colBasis, warm.rowBasis);
  if (!barrier && !warm.colBasis.empty() && !warmBasis)
    progress.print("The given basis does not fit the model and is ignored");

  bool shownOptimal = true;
  // The dual pricing weights drift from their values with every pivot of the primal simplex, which does not update
  // them; past a tenth of the rows in pivots they are handed on no more, and computing them anew pays.
  bool weightsHold = true;
  StopEnd stop;
  bool simplex = !barrier;
  GivenBasis given = GivenBasis::NotOptimal;
  long barrierIterations = 0;
  if (barrier) {
    shownOptimal = barrierSolve(model, split, s, watch, out, stop);
    // The barrier ends without an answer on some LPs that the simplex solves: one met only within the tolerance by
    // a bound's share of a row (1e-5 short of its side at the bound, which the simplex leaves 1e-9 beyond).
    simplex = !quadratic && model.status() == 4;
    if (simplex) {
      progress.print("The barrier ended without an answer; the dual simplex solves the LP");
      barrierIterations = watch.iterations();
      model.allSlackBasis(true);
      warmBasis = !warm.colBasis.empty() && installBasis(model, warm.colBasis, warm.rowBasis);
    }
  }
  if (simplex && s.presolve && !warmBasis) {
    simplexWithPresolve(model, s, watch, out, stop);
  } else if (simplex && warmBasis && (warm.lastX.empty() || last == LastBasis::AtTolerance) &&
             (given = givenBasisOptimal(model, watch)) != GivenBasis::NotOptimal) {
    progress.print(given == GivenBasis::Optimal ? "The given basis is optimal"
                                                : "No point meets the bounds and rows exactly; the given basis's point "
                                                  "meets them to the tolerance");
  } else if (simplex) {
    // A basis left primal feasible by the changes since it was optimal goes on with the primal simplex.
    const bool primal = s.method == LpMethod::Primal ||
                        (s.method == LpMethod::Automatic && warmBasis && warm.fit == BasisFit::PrimalFeasible);
    // From a basis, the dual simplex prices by exact steepest-edge weights from the start: Clp's default starts them
    // all at 1, and then takes about twice as many pivots to a nearby optimum. The weights and the scale factors the
    // last solve ended with spare computing them anew.
    if (warmBasis) {
      CarriedSteepest steep(model, warm.simplex);
      model.setDualRowPivotAlgorithm(steep);
      installScaling(model, warm.simplex);
      // A re-solve takes few pivots per factorisation, so factorising is much of its cost: a kernel of the basis
      // dense enough for the dense LU goes to it from 21 rows on rather than from Clp's 72 (fewer than half the
      // instructions of a re-solve without pivots of a sparse 800-row LP); the density test bounds its memory.
      model.factorization()->setDenseThreshold(kWarmDenseKernel);
    }
    watch.run(model, [&](ClpSimplex& m) { runSimplex(m, primal ? LpMethod::Primal : LpMethod::Dual); });
    weightsHold = !primal || 10 * watch.iterations() <= model.numberRows();
  }
  const bool atTolerance = given == GivenBasis::AtTolerance;
  if (!quadratic && !atTolerance) {
    // Settling the statuses can move the point (to the bound of a column that postsolve left a hair inside it), and
    // its primal simplex judges the rows on Clp's scaled model: the point is held to the model's own scale after it.
    settleBasis(model, watch);
    refreshOptimalPoint(model);
    meetSidesUnscaled(model, watch, s.primalTol);
    settleMissedSides(model, watch, s.primalTol);
  }
  std::vector<double> ray;
  bool dualsHold = quadratic || model.status() != 0 || atTolerance || settleDuals(model, watch, ray);
  if (!ray.empty()) out.primalRay = normalised(ray.data(), static_cast<int>(ray.size()));
  // The point that answers at the tolerance misses the model's sides by up to it, and its multipliers fit to as much:
  // the passes that settle multipliers would judge it on the exact sides and move it back off the rows it meets.
  if (!quadratic &&
      (atTolerance || settleAtTolerance(model, data.obj.data(), p.sense, watch, s.primalTol, dualsHold)))
    dualsHold = model.status() != 0 || dualFault(model) <= model.dualTolerance();
  if (simplex) out.spxIters = watch.iterations() - barrierIterations;

  const int status = model.status();
  switch (status) {
    case 0:
      out.status = QVX_OPTIMAL;
      takePoint(model, p, q, out);
      // Multipliers that no pass made fit still show a point that meets the rows and bounds optimal where the dual
      // objective they give meets the point's (seen on models infeasible by less than the primal tolerance).
      if (!dualsHold && (std::fabs(out.objVal - out.dualObjVal) > s.dualTol * (1.0 + std::fabs(out.objVal)) ||
                         worstViolation(model) > s.primalTol)) {
        out.status = QVX_SUB_OPTIMAL;
        progress.print("Warning: no simplex pass gave multipliers that fit the optimum");
      } else if (!dualsHold) {
        progress.print("Warning: the multipliers fit the optimum only roughly; the dual objective they give meets "
                       "the point's");
      }
      if (!shownOptimal) {
        out.status = QVX_SUB_OPTIMAL;
        // A stop can cut the check's own solves short: the point is then unverified rather than failed.
        progress.setEndReason(progress.mustStop() ? progress.stopReason()
                                                  : "the barrier's point fails the check of the optimality conditions");
        progress.print("Warning: the barrier's optimum fails the check of the optimality conditions");
      }
      if (simplex) out.simplex = simplexState(model, weightsHold);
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
      if (ownPoint && simplex) refreshStoppedPoint(model, s.primalTol);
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
      progress.print("The %s stopped on numerical difficulties", simplex ? "simplex" : "barrier");
      return simplex ? QVX_SIMPLEX_NUMERIC : QVX_INTERIOR_NUMERIC;
  }
  return 0;
}

}  // namespace qvx::engine
