#include "engine/crossover_guard.hpp"

#include <ClpEventHandler.hpp>
#include <ClpQuadraticObjective.hpp>
#include <algorithm>
#include <cmath>

namespace qvx::engine {

namespace {

// Passes of the crossover's inner loop with neither an iteration nor a lower objective before it counts as stalled.
// One call of its line search makes up to 3000 passes; crossovers that move went at most 50 between two steps
// (thousands of generated QPs).
constexpr long kPassBudget = 10000;

// The barrier point is no vertex: the statuses say where each column and row activity lies, at a bound (within the
// primal tolerance) or between its bounds (basic).
void statusFromPoint(ClpSimplex& model) {
  const double tol = model.primalTolerance();
  auto place = [tol](double v, double lo, double up) {
    if (lo == up) return ClpSimplex::isFixed;
    if (lo > -1e30 && v <= lo + tol) return ClpSimplex::atLowerBound;
    if (up < 1e30 && v >= up - tol) return ClpSimplex::atUpperBound;
    return ClpSimplex::basic;
  };
  for (int j = 0; j < model.numberColumns(); ++j)
    model.setColumnStatus(j, place(model.primalColumnSolution()[j], model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < model.numberRows(); ++i)
    model.setRowStatus(i, place(model.primalRowSolution()[i], model.rowLower()[i], model.rowUpper()[i]));
}

}  // namespace

class CrossoverGuard::Objective : public ClpQuadraticObjective {
 public:
  Objective(const ClpQuadraticObjective& q, CrossoverGuard* guard) : ClpQuadraticObjective(q), guard_(guard) {}

  double reducedGradient(ClpSimplex* model, double* region, bool useFeasibleCosts) override {
    const double offset = ClpQuadraticObjective::reducedGradient(model, region, useFeasibleCosts);
    // Once ended, no reduced cost is left to act on: Clp leaves through its own "looks optimal" exits, where a status
    // set from here could trip its consistency checks (asserts that abort the process).
    if (!guard_->poll(*model)) std::fill(region, region + model->numberRows() + model->numberColumns(), 0.0);
    return offset;
  }
  ClpObjective* clone() const override { return new Objective(*this); }
  ClpObjective* subsetClone(int numberColumns, const int* whichColumns) const override {
    return new Objective(ClpQuadraticObjective(*this, numberColumns, whichColumns), guard_);
  }

 private:
  CrossoverGuard* guard_;
};

CrossoverGuard::CrossoverGuard(ClpSimplex& model) {
  if (const auto* q = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject())) {
    Objective guarded(*q, this);
    model.setObjective(&guarded);
  }
}

void CrossoverGuard::arm(const ClpSimplex& model) {
  const int n = model.numberColumns(), m = model.numberRows();
  x_.assign(model.primalColumnSolution(), model.primalColumnSolution() + n);
  reducedCost_.assign(model.dualColumnSolution(), model.dualColumnSolution() + n);
  activity_.assign(model.primalRowSolution(), model.primalRowSolution() + m);
  dual_.assign(model.dualRowSolution(), model.dualRowSolution() + m);
  armed_ = &model;
  outcome_ = Outcome::Done;
  lastIterations_ = model.numberIterations();
  bestObjective_ = COIN_DBL_MAX;
  passesWithoutProgress_ = 0;
}

bool CrossoverGuard::poll(ClpSimplex& model) {
  if (&model != armed_) arm(model);
  if (outcome_ != Outcome::Done) return false;
  // The watch answers iteration events; this is one the loop would have raised had it iterated.
  if (model.eventHandler()->event(ClpEventHandler::endOfIteration) >= 0) return end(model, Outcome::Stopped, 5);
  if (model.hitMaximumIterations()) return end(model, Outcome::Stopped, 3);
  const double objective = model.objectiveAsObject()->objectiveValue(&model, model.solutionRegion());
  const bool lower = objective < bestObjective_ - 1e-12 * (1.0 + std::fabs(bestObjective_));
  if (model.numberIterations() != lastIterations_ || lower) {
    lastIterations_ = model.numberIterations();
    bestObjective_ = std::min(bestObjective_, objective);
    passesWithoutProgress_ = 0;
  } else if (++passesWithoutProgress_ > kPassBudget) {
    return end(model, Outcome::Stalled, 0);
  }
  return true;
}

bool CrossoverGuard::end(ClpSimplex& model, Outcome why, int status) {
  outcome_ = why;
  endStatus_ = status;
  // Clp's outer loop tests the iteration limit after each pass of the inner one.
  model.setMaximumIterations(0);
  return false;
}

CrossoverGuard::Outcome CrossoverGuard::finish(ClpSimplex& model) {
  if (outcome_ == Outcome::NotRun || outcome_ == Outcome::Done) return outcome_;
  // A crossover ended in Clp's presolved copy has been mapped back by its postsolve already.
  if (armed_ == &model) {
    std::copy(x_.begin(), x_.end(), model.primalColumnSolution());
    std::copy(reducedCost_.begin(), reducedCost_.end(), model.dualColumnSolution());
    std::copy(activity_.begin(), activity_.end(), model.primalRowSolution());
    std::copy(dual_.begin(), dual_.end(), model.dualRowSolution());
    statusFromPoint(model);
  }
  model.setProblemStatus(outcome_ == Outcome::Stopped ? endStatus_ : 0);
  if (outcome_ == Outcome::Stalled) model.setSecondaryStatus(4);
  return outcome_;
}

}  // namespace qvx::engine
