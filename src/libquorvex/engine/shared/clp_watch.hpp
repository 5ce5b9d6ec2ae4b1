// Runs Clp solves under our log and the solve's stop conditions: progress lines at a steady interval, and a stop
// once MaxTime has passed or a stop is asked from outside (Progress::mustStop).
#pragma once

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinTime.hpp>
#include <algorithm>
#include <atomic>
#include <memory>

#include "engine/shared/progress.hpp"

namespace qvx::engine {

// Options for Clp's initialSolve without its SIGINT handler: process-wide and not thread-safe, it would take the
// caller's handler's place for the solve and turn a Ctrl-C into a silent iteration limit. Stops come through the
// watch instead.
ClpSolve withoutSigintHandler();

// Seconds left before lp's wall-clock limit, or a negative value without one. Clp keeps the limit as a point in
// time; its setter takes a duration from now.
inline double wallSecondsLeft(const ClpSimplex& lp) {
  double until = -1.0;
  if (!lp.getDblParam(ClpMaxWallSeconds, until) || until < 0.0) return -1.0;
  return std::max(0.0, until - CoinWallclockTime());
}

// The helper solves of a barrier solve stop under the same watch and limits as the solve itself.
void inheritWatch(ClpSimplex& helper, const ClpSimplex& model);

// What long work inside a Clp solve (a factorisation), between the solve's events, asks the solve's event handler:
// whether the solve must stop now. The watch's handler answers as it would at the next event.
class StopQuery {
 public:
  virtual bool stopDue() const = 0;

 protected:
  ~StopQuery() = default;
};

// A Clp event handler put in front of another (the watch): the events it does not take for itself go on to the
// inner one, which sees the same model.
class ForwardingClpHandler : public ClpEventHandler, public StopQuery {
 public:
  explicit ForwardingClpHandler(const ClpEventHandler& inner) : inner_(inner.clone()) {}
  ForwardingClpHandler(const ForwardingClpHandler& other) : ClpEventHandler(other), inner_(other.inner_->clone()) {}

  int event(Event e) override {
    inner_->setSimplex(model_);
    return inner_->event(e);
  }
  int eventWithInfo(Event e, void* info) override {
    inner_->setSimplex(model_);
    return inner_->eventWithInfo(e, info);
  }
  bool stopDue() const override {
    const auto* inner = dynamic_cast<const StopQuery*>(inner_.get());
    return inner && inner->stopDue();
  }

 private:
  std::unique_ptr<ClpEventHandler> inner_;
};

class ClpWatch {
 public:
  // lines: print simplex progress lines (off where Clp solves the node LPs of a search that logs its own).
  explicit ClpWatch(Progress& progress, bool lines = true) : progress_(progress), lines_(lines) {}

  // Puts the watch on model and on every copy an engine makes of it (Cbc clones its LP solver), without a solve.
  void attach(ClpSimplex& model);

  // Runs solve on model; a solve that would start after the stop conditions hold is not started at all, and
  // model is left with status 5 (stopped) and no point.
  template <class Solve>
  void run(ClpSimplex& model, Solve&& solve) {
    if (!prepare(model)) return;
    solve(model);
    finish(model);
  }

  // From now on no solve is stopped: a search told to stop still checks its incumbent on an LP with the integers
  // fixed, and Cbc drops an incumbent whose check was stopped.
  void release() { released_ = true; }

  Progress& progress() { return progress_; }
  long iterations() const { return iterations_; }
  // The last solve ended on our stop (time or outside request), not on its own iteration limit.
  bool stopped() const { return stopped_; }
  // No solve ran because the stop conditions held before it began: whatever point the model holds is not one.
  bool skipped() const { return skipped_; }

 private:
  class Handler;
  bool prepare(ClpSimplex& model);
  bool stopDue() const { return progress_.mustStop() && !released_; }
  void finish(ClpSimplex& model);
  // model is null at the barrier's iterations: Clp calls the handler of its interior-point copy without one.
  int onIteration(ClpSimplex* model);

  Progress& progress_;
  bool lines_;
  long iterations_ = 0;
  long barrierSteps_ = 0;
  std::atomic<bool> stopped_{false};  // also set from the copies Cbc's worker threads solve
  std::atomic<bool> released_{false};
  bool skipped_ = false;
  bool headerShown_ = false;
};

}  // namespace qvx::engine
