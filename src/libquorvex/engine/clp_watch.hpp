// Runs Clp solves under our log and wall-clock limit: progress lines at a steady interval, and a stop once
// MaxTime has passed since the solve began.
#pragma once

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>

#include "engine/progress.hpp"
#include "engine/settings.hpp"

namespace qvx::engine {

class ClpWatch {
 public:
  ClpWatch(Progress& progress, const Settings& s);

  template <class Solve>
  void run(ClpSimplex& model, Solve&& solve) {
    prepare(model);
    solve(model);
    finish(model);
  }

  Progress& progress() { return progress_; }
  long iterations() const { return iterations_; }
  bool timeLimitHit() const { return timeLimitHit_; }

 private:
  class Handler;
  void prepare(ClpSimplex& model);
  void finish(ClpSimplex& model);
  int onIteration(const ClpSimplex& model);

  Progress& progress_;
  double maxTime_;
  long iterations_ = 0;
  bool timeLimitHit_ = false;
  bool headerShown_ = false;
};

}  // namespace qvx::engine
