#include "engine/shared/clp_watch.hpp"

#include <ClpQuadraticObjective.hpp>

namespace qvx::engine {

class ClpWatch::Handler : public ClpEventHandler, public StopQuery {
 public:
  explicit Handler(ClpWatch* watch) : watch_(watch) {}
  int event(Event e) override { return e == endOfIteration ? watch_->onIteration(model_) : -1; }
  bool stopDue() const override { return watch_->stopDue(); }
  ClpEventHandler* clone() const override { return new Handler(*this); }

 private:
  ClpWatch* watch_;
};

ClpSolve withoutSigintHandler() {
  ClpSolve options;
  options.setSpecialOption(2, 1);
  return options;
}

void inheritWatch(ClpSimplex& helper, const ClpSimplex& model) {
  if (model.eventHandler()) helper.passInEventHandler(model.eventHandler());
  helper.setMaximumIterations(model.maximumIterations());
  const double seconds = wallSecondsLeft(model);
  if (seconds >= 0.0) helper.setMaximumWallSeconds(seconds);
}

bool ClpWatch::prepare(ClpSimplex& model) {
  stopped_ = false;
  skipped_ = false;
  if (progress_.mustStop()) {
    model.setProblemStatus(5);
    stopped_ = true;
    skipped_ = true;
    return false;
  }
  attach(model);
  // Clp's own wall-clock limit also covers the stretches between iteration events (factorisations, crossover).
  if (progress_.hasTimeLimit()) model.setMaximumWallSeconds(progress_.remaining());
  return true;
}

void ClpWatch::attach(ClpSimplex& model) {
  Handler handler(this);
  model.passInEventHandler(&handler);
}

void ClpWatch::finish(ClpSimplex& model) {
  iterations_ += model.numberIterations();
  if (progress_.mustStop() && model.status() != 0) stopped_ = true;
}

int ClpWatch::onIteration(ClpSimplex* model) {
  if (stopDue()) {
    stopped_ = true;
    // Clp's nonlinear primal (the crossover after a QP barrier) acts on its iteration limit, not on this answer.
    // The limit stays with the model, so an LP, which this answer stops, keeps its own for later solves.
    if (model && dynamic_cast<ClpQuadraticObjective*>(model->objectiveAsObject())) model->setMaximumIterations(0);
    return 0;  // stops the simplex (and the barrier) with status 5
  }
  if (!model) ++barrierSteps_;
  if (lines_ && progress_.due()) {
    if (!headerShown_) {
      progress_.print("%10s  %20s  %12s  %12s  %8s", "Iteration", "Objective", "Primal Inf.", "Dual Inf.", "Time");
      headerShown_ = true;
    }
    if (model)
      progress_.print("%10ld  %20.10e  %12.4e  %12.4e  %7.0fs", iterations_ + model->numberIterations(),
                      model->objectiveValue(), model->sumPrimalInfeasibilities(), model->sumDualInfeasibilities(),
                      progress_.elapsed());
    else
      progress_.print("%10ld  %20s  %12s  %12s  %7.0fs", barrierSteps_, "-", "-", "-", progress_.elapsed());
  }
  return -1;
}

}  // namespace qvx::engine
