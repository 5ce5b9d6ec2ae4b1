// Cbc's own default strategy (preprocessing, its tuned cut and heuristic set, Clp's fast node solves), the
// route the stand-alone cbc driver takes. It copies and transforms the model, so only solves that hang nothing
// on the model's own objects may take it.
#pragma once

#include <CbcModel.hpp>
#include <mutex>

#include "engine/mip/mip_model.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Cbc's driver keeps its argument parsing in process-wide state, so one default-strategy solve runs at a time;
// a solve that finds the route busy takes the plain one instead of waiting.
class DefaultStrategyTurn {
 public:
  DefaultStrategyTurn();
  bool held() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// A linear model whose only branching objects are integer columns (SOS and semi-continuous objects stay on
// the plain route, which keeps them exactly as built).
bool defaultStrategyFits(const MipModel& m, bool quadratic);

// Runs branch and bound on model with Cbc's defaults and the limits in s, MaxTime on progress's clock; results land
// in model in the original column space (incumbent, saved solutions, status, bound, counts). model's event handler
// and best solution are carried into the search. sense and objConst turn the user's objective into the internal one.
void branchAndBoundWithDefaults(CbcModel& model, const Settings& s, const Progress& progress, int sense,
                                double objConst);

}  // namespace qvx::engine
