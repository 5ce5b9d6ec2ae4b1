#include "engine/patches/crossover_guard.hpp"

#include <ClpQuadraticObjective.hpp>
#include <ClpSimplexNonlinear.hpp>
#include <ClpSolve.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/patches/engine_own.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// Passes of the crossover's inner loop without progress before it counts as stalled: ten of the longest line searches
// Clp makes (3000 passes each). Progress is an iteration that ends at a point the simplex has not held at any of its
// last kPointsKept iterations: Clp's cleanup after postsolve can pivot between two bases at the same point for ever,
// counting iterations and an objective that falls at each, while its point never moves. Crossovers and cleanups that
// ended by themselves went at most 227 passes between two iterations and about 4100 passes without progress (Clp
// leaves such a round itself after some 4000 iterations); stalled ones went on for ever, standing still, creeping or
// going round.
constexpr long kPassBudget = 30000;
constexpr std::size_t kPointsKept = 64;
// An iteration reached after this many passes, four times the most that one that ended by itself took, is no progress:
// a crossover that started at a barrier point already optimal crept on, to a new point at every iteration, each after
// 6000 passes of line search, 150 iterations a second for ever on five columns.
constexpr long kLongSearch = 1000;
// Iterations, beyond this many per column and row, after which the crossover has stalled, however each went: an
// active-set method needs a few per value it moves, and ones that went round through more points than it keeps (their
// objectives rising and falling, between -38 and -0.4 on eight values, between -1200 and 12 on ten) took 4e5 a second
// for ever.
constexpr long kIterationsPerValue = 100;
constexpr long kLeastIterations = 100000;

// A hash of the simplex's working point (columns, then rows), bit for bit, a word per value: an iteration of Clp's
// simplex reads every value at least once too.
std::uint64_t pointHash(const ClpSimplex& model) {
  const double* point = model.solutionRegion();
  const std::size_t size = point ? model.numberColumns() + model.numberRows() : 0;
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t k = 0; k < size; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, point + k, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  }
  return h;
}

// The barrier point is no vertex: the statuses say where each column and row activity lies, at a bound (within the
// primal tolerance) or between its bounds (basic).
void statusFromPoint(ClpSimplex& model) {
  const double tol = model.primalTolerance();
  auto place = [tol](double v, double lo, double up) {
    if (lo == up) return ClpSimplex::isFixed;
    if (lo > -kClpInfinity && v <= lo + tol) return ClpSimplex::atLowerBound;
    if (up < kClpInfinity && v >= up - tol) return ClpSimplex::atUpperBound;
    return ClpSimplex::basic;
  };
  for (int j = 0; j < model.numberColumns(); ++j)
    model.setColumnStatus(j, place(model.primalColumnSolution()[j], model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < model.numberRows(); ++i)
    model.setRowStatus(i, place(model.primalRowSolution()[i], model.rowLower()[i], model.rowUpper()[i]));
}

// Clp's check for a loop in its primal gives up on the second match (the first only clears its record of pivots)
// when no pivot was made since, or on the tenth. The QP crossover answers a give-up with a status (10, "try the
// other algorithm") that nothing after it handles, and initialSolve then aborts the process on its own check of
// the final status. So the guard ends the crossover itself once the next match would give up. Whether that match
// comes depends on passes still to come; the state read here is Clp's own (the matches it counted, the pivot it
// last recorded), and a crossover in it has already gone round once without a pivot.
bool loopCheckGivesUpNext(const ClpSimplexProgress& progress) {
  constexpr int kLastRemedy = 9;
  return progress.badTimes() >= kLastRemedy || (progress.badTimes() >= 1 && progress.out_[CLP_CYCLE - 1] < 0);
}

// Clp's nonlinear primal moves the free columns of a QP whose reduced Hessian it takes for singular by a step of no
// bound, each pass farther (1e94, then 1e164, ...), until a value reaches infinity and ClpNonLinearCost::setOne
// asserts on it, or a cost reaches Clp's limit and ClpSimplex::createRim asserts on that; either aborts the process.
// No point of the crossover lies at the engine's infinity, and no gradient at Clp's cost limit.
bool withinLimits(const double* v, std::size_t n, double limit) {
  return !v || std::all_of(v, v + n, [limit](double e) { return std::fabs(e) < limit; });
}

bool diverged(const ClpSimplex& model, const double* gradient) {
  const std::size_t all = model.numberColumns() + model.numberRows();
  return !withinLimits(model.solutionRegion(), all, kClpInfinity) || !withinLimits(gradient, all, kClpCostLimit);
}

// Whether the model's point and multipliers, as Clp reports them, hold no value Clp could not be handed again.
bool answerWithinLimits(const ClpSimplex& model) {
  const std::size_t n = model.numberColumns(), m = model.numberRows();
  return withinLimits(model.primalColumnSolution(), n, kClpInfinity) &&
         withinLimits(model.primalRowSolution(), m, kClpInfinity) &&
         withinLimits(model.dualColumnSolution(), n, kClpCostLimit) &&
         withinLimits(model.dualRowSolution(), m, kClpCostLimit);
}

// Whether every row activity and column of the model's point lies within its sides, to the primal tolerance.
bool pointFeasible(const ClpSimplex& model) {
  const double tol = model.primalTolerance();
  const double* x = model.primalColumnSolution();
  auto within = [tol](double v, double lo, double up) { return v >= lo - tol && v <= up + tol; };
  std::vector<double> activity(model.numberRows(), 0.0);
  model.matrix()->times(x, activity.data());
  for (int j = 0; j < model.numberColumns(); ++j)
    if (!within(x[j], model.columnLower()[j], model.columnUpper()[j])) return false;
  for (int i = 0; i < model.numberRows(); ++i)
    if (!within(activity[i], model.rowLower()[i], model.rowUpper()[i])) return false;
  return true;
}

// Whether Clp's cleanup after postsolve (ClpSimplex::initialSolve) may run its dual simplex on the model: it does for
// a presolved copy that ended infeasible, for an optimal one whose point misses its rows or bounds, and where its sum
// of primal infeasibilities is more than 1000 times its sum of dual ones, which a sum of dual infeasibilities that came
// out negative (-1e-7) makes true of a point that meets everything.
bool cleanupMayPickDual(const ClpSimplex& model) {
  switch (model.status()) {
    case 1: return true;
    case 2:
    case 3: return false;  // the primal simplex, or no cleanup
    default:
      return (model.status() == 0 && !pointFeasible(model)) ||
             model.sumPrimalInfeasibilities() > 1000.0 * model.sumDualInfeasibilities();
  }
}

}  // namespace

class CrossoverGuard::Objective : public ClpQuadraticObjective {
 public:
  Objective(const ClpQuadraticObjective& q, CrossoverGuard* guard) : ClpQuadraticObjective(q), guard_(guard) {}

  double reducedGradient(ClpSimplex* model, double* region, bool useFeasibleCosts) override {
    const double offset = ClpQuadraticObjective::reducedGradient(model, region, useFeasibleCosts);
    // Once ended, no reduced cost is left to act on: Clp leaves through its own "looks optimal" exits, where a status
    // set from here could trip its consistency checks (asserts that abort the process).
    if (!guard_->poll(*model, region)) std::fill(region, region + model->numberRows() + model->numberColumns(), 0.0);
    return offset;
  }
  ClpObjective* clone() const override { return new Objective(*this); }
  ClpObjective* subsetClone(int numberColumns, const int* whichColumns) const override {
    return new Objective(ClpQuadraticObjective(*this, numberColumns, whichColumns), guard_);
  }

 private:
  CrossoverGuard* guard_;
};

// Wraps the model's own handler (the watch), which still gets every event.
class CrossoverGuard::Handler : public ForwardingClpHandler {
 public:
  Handler(const ClpEventHandler& inner, CrossoverGuard* guard) : ForwardingClpHandler(inner), guard_(guard) {}

  int event(Event e) override {
    // Clp's presolve gives its copy a plain objective of its own; the copy may cross over too.
    if (e == presolveBeforeSolve && model_) guard_->guard(*model_);
    const int answer = ForwardingClpHandler::event(e);
    // After postsolve Clp cleans up a point it finds wanting with a simplex of its own choice, which has the primal
    // simplex (the guarded crossover) answer (1) wherever it could pick its dual simplex. That handles no quadratic
    // objective: on a QP it has read arrays it never set up and killed the process.
    if (e == presolveAfterFirstSolve && model_ && answer < 0 && cleanupMayPickDual(*model_)) return 1;
    return answer;
  }
  ClpEventHandler* clone() const override { return new Handler(*this); }

 private:
  CrossoverGuard* guard_;
};

CrossoverGuard::CrossoverGuard(ClpSimplex& model) : top_(&model) {
  guard(model);
  const ClpEventHandler plain;
  Handler handler(model.eventHandler() ? *model.eventHandler() : plain, this);
  model.passInEventHandler(&handler);
}

void CrossoverGuard::guard(ClpSimplex& model) {
  ClpObjective* plain = model.objectiveAsObject();
  const auto* q = dynamic_cast<const ClpQuadraticObjective*>(plain);
  if (!q || dynamic_cast<const Objective*>(q)) return;
  // In place, without setObjective's second copy of Q; like setObjective, it has Clp rebuild what it derived.
  model.setObjectivePointer(new Objective(*q, this));
  delete plain;
  model.setWhatsChanged(0);
}

void CrossoverGuard::arm(const ClpSimplex& model) {
  const int n = model.numberColumns(), m = model.numberRows();
  x_.assign(model.primalColumnSolution(), model.primalColumnSolution() + n);
  reducedCost_.assign(model.dualColumnSolution(), model.dualColumnSolution() + n);
  activity_.assign(model.primalRowSolution(), model.primalRowSolution() + m);
  dual_.assign(model.dualRowSolution(), model.dualRowSolution() + m);
  const double* working = model.solutionRegion();
  working_.assign(working, working ? working + n + m : working);
  armed_ = &model;
  outcome_ = Outcome::Done;
  firstIterations_ = lastIterations_ = model.numberIterations();
  passesWithoutProgress_ = 0;
  passesSinceIteration_ = 0;
  pointsHeld_.clear();
  newPoints_ = 0;
}

bool CrossoverGuard::progressed(const ClpSimplex& model) {
  if (model.numberIterations() == lastIterations_) {
    ++passesSinceIteration_;
    return false;
  }
  lastIterations_ = model.numberIterations();
  const bool searchedLong = passesSinceIteration_ > kLongSearch;
  passesSinceIteration_ = 0;
  const std::uint64_t point = pointHash(model);
  if (std::find(pointsHeld_.begin(), pointsHeld_.end(), point) != pointsHeld_.end()) return false;
  if (pointsHeld_.size() < kPointsKept) pointsHeld_.push_back(point);
  else pointsHeld_[newPoints_ % kPointsKept] = point;
  ++newPoints_;
  return !searchedLong;
}

bool CrossoverGuard::poll(ClpSimplex& model, const double* gradient) {
  if (&model != armed_) arm(model);
  if (outcome_ != Outcome::Done) return false;
  // The watch answers iteration events; this is one the loop would have raised had it iterated.
  if (model.eventHandler()->event(ClpEventHandler::endOfIteration) >= 0) return end(model, Outcome::Stopped, 5);
  if (model.hitMaximumIterations()) return end(model, Outcome::Stopped, 3);
  if (diverged(model, gradient)) return end(model, Outcome::Diverged, 0);
  const long values = model.numberColumns() + model.numberRows();
  if (model.numberIterations() - firstIterations_ > kLeastIterations + kIterationsPerValue * values)
    return end(model, Outcome::Stalled, 0);
  if (progressed(model)) passesWithoutProgress_ = 0;
  else if (++passesWithoutProgress_ > kPassBudget) return end(model, Outcome::Stalled, 0);
  // A crossover in Clp's presolved copy that gives up is mended by the simplex cleanup after postsolve (a simplex
  // call that handles the status); one in the model itself, right after the barrier or as that cleanup, is not.
  if (&model == top_ && loopCheckGivesUpNext(*model.progress())) {
    // Cleared, so the check that follows this pass finds nothing to match.
    model.progress()->reset();
    return end(model, Outcome::Looped, 0);
  }
  return true;
}

bool CrossoverGuard::end(ClpSimplex& model, Outcome why, int status) {
  outcome_ = why;
  endStatus_ = status;
  // Put back where the simplex reads its point, so that what Clp ends with (and a presolved copy's postsolve maps
  // back) is the barrier point: a stalled crossover can have crept to 1e12, which postsolve took to 6e32.
  if (why != Outcome::Looped && working_.size() == static_cast<std::size_t>(model.numberColumns() + model.numberRows()))
    std::copy(working_.begin(), working_.end(), model.solutionRegion());
  // Clp's outer loop tests the iteration limit after each pass of the inner one.
  model.setMaximumIterations(0);
  return false;
}

CrossoverGuard::Outcome CrossoverGuard::finish(ClpSimplex& model) {
  // A crossover can also end by itself off at infinity (it moved its point after the last pass the guard saw).
  if (outcome_ == Outcome::Done && !answerWithinLimits(model)) outcome_ = Outcome::Diverged;
  if (outcome_ == Outcome::NotRun || outcome_ == Outcome::Done) return outcome_;
  // A crossover ended in Clp's presolved copy has been mapped back by its postsolve already. One that looped keeps
  // the point it reached, as Clp's own give-up would have.
  if (armed_ == &model && outcome_ != Outcome::Looped) {
    std::copy(x_.begin(), x_.end(), model.primalColumnSolution());
    std::copy(reducedCost_.begin(), reducedCost_.end(), model.dualColumnSolution());
    std::copy(activity_.begin(), activity_.end(), model.primalRowSolution());
    std::copy(dual_.begin(), dual_.end(), model.dualRowSolution());
    statusFromPoint(model);
  }
  model.setProblemStatus(outcome_ == Outcome::Stopped ? endStatus_ : 0);
  if (outcome_ != Outcome::Stopped) model.setSecondaryStatus(4);
  return outcome_;
}

}  // namespace qvx::engine

namespace {

using PivotColumn = int (*)(ClpSimplexNonlinear*, CoinIndexedVector*, CoinIndexedVector*, CoinIndexedVector*,
                            CoinIndexedVector*, int&, double&, double*);

PivotColumn clpPivotColumn() {
  static const PivotColumn own = qvx::engine::engineOwn<PivotColumn>(
      "_ZN19ClpSimplexNonlinear11pivotColumnEP17CoinIndexedVectorS1_S1_S1_RiRdPd");
  return own;
}

}  // namespace

// The nonlinear primal's choice of an entering column can name one it flagged after a failed pivot (an 8-column QP's
// crossover did), and Clp's debug assertion that it never does then ends the process; the engine built without its
// assertions pivots it in. The library defines the method in Clp's place and, for that case only, clears the flag
// of the column Clp's own chose, so that the iteration goes on as in that build. The crossover runs only after the
// barrier, which the barrier guard's probe refuses where Clp's calls would bypass the library's definitions.
__attribute__((visibility("default"))) int ClpSimplexNonlinear::pivotColumn(
    CoinIndexedVector* longArray, CoinIndexedVector* rowArray, CoinIndexedVector* columnArray,
    CoinIndexedVector* spare, int& pivotMode, double& solutionError, double* array1) {
  const PivotColumn own = clpPivotColumn();
  if (!own) {
    std::fprintf(stderr, "quorvex: Clp's ClpSimplexNonlinear::pivotColumn was not found\n");
    std::abort();
  }
  const int result = own(this, longArray, rowArray, columnArray, spare, pivotMode, solutionError, array1);
  if (result == 0 && sequenceIn_ >= 0 && flagged(sequenceIn_)) clearFlagged(sequenceIn_);
  return result;
}
