/*
 * Handler passes Clp's end-of-iteration events to onIteration, which stops the solve once MaxTime
 * is past and prints a progress line when one is due. prepare must run before each solve and
 * finish after it, so iterations_ sums every run.
 */
#include "engine/clp_watch.hpp"

namespace qvx::engine {

class ClpWatch::Handler : public ClpEventHandler {
 public:
  explicit Handler(ClpWatch* watch) : watch_(watch) {}
  int event(Event e) override { return e == endOfIteration ? watch_->onIteration(*model_) : -1; }
  ClpEventHandler* clone() const override { return new Handler(*this); }

 private:
  ClpWatch* watch_;
};

ClpWatch::ClpWatch(Progress& progress, const Settings& s)
    : progress_(progress), maxTime_(s.hasTimeLimit() ? s.maxTime : -1.0) {}

void ClpWatch::prepare(ClpSimplex& model) {
  Handler handler(this);
  model.passInEventHandler(&handler);
  // Clp gets only the time left: MaxTime 60 with 45 s elapsed gives 15 s, and never less than 0.
  if (maxTime_ > 0.0) model.setMaximumWallSeconds(std::max(0.0, maxTime_ - progress_.elapsed()));
}

void ClpWatch::finish(ClpSimplex& model) { iterations_ += model.numberIterations(); }

int ClpWatch::onIteration(const ClpSimplex& model) {
  if (maxTime_ > 0.0 && progress_.elapsed() > maxTime_) {
    timeLimitHit_ = true;
    return 0;  // stops the simplex with status 5
  }
  if (progress_.due()) {
    if (!headerShown_) {
      progress_.print("%10s  %20s  %12s  %12s  %8s", "Iteration", "Objective", "Primal Inf.", "Dual Inf.", "Time");
      headerShown_ = true;
    }
    // Earlier runs' iterations are added so the count continues across solves.
    progress_.print("%10ld  %20.10e  %12.4e  %12.4e  %7.0fs", iterations_ + model.numberIterations(),
                    model.objectiveValue(), model.sumPrimalInfeasibilities(), model.sumDualInfeasibilities(),
                    progress_.elapsed());
  }
  return -1;
}

}  // namespace qvx::engine
