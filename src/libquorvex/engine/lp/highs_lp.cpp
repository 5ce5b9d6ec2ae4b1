#include "engine/lp/highs_lp.hpp"

#include <ClpEventHandler.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/lp/clp_watch.hpp"
#include "engine/shared/highs_model.hpp"

namespace qvx::engine {

namespace {

ClpSimplex::Status clpStatus(HighsInt s) {
  switch (s) {
    case kHighsBasisStatusBasic: return ClpSimplex::basic;
    case kHighsBasisStatusLower: return ClpSimplex::atLowerBound;
    case kHighsBasisStatusUpper: return ClpSimplex::atUpperBound;
    default: return ClpSimplex::isFree;
  }
}

// Both engines give a row's status by its activity, at its lower or upper side.
void takeBasis(void* h, ClpSimplex& lp) {
  HighsInt validity = 0;
  Highs_getIntInfoValue(h, "basis_validity", &validity);
  if (validity != kHighsBasisValidityValid) return;
  std::vector<HighsInt> col(lp.numberColumns()), row(lp.numberRows());
  if (Highs_getBasis(h, col.data(), row.data()) == kHighsStatusError) return;
  lp.createStatus();
  for (int j = 0; j < lp.numberColumns(); ++j) lp.setColumnStatus(j, clpStatus(col[j]));
  for (int i = 0; i < lp.numberRows(); ++i) lp.setRowStatus(i, clpStatus(row[i]));
}

struct Destroy {
  void operator()(void* h) const { Highs_destroy(h); }
};

// The stop comes from the watch Clp's solves answer to: its event handler, asked as at the end of an iteration.
// Asked without a model, the watch counts the call as a step of an engine that shows no figures, and leaves the
// model's own limits alone.
void interrupt(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* data) {
  if (type != kHighsCallbackSimplexInterrupt && type != kHighsCallbackIpmInterrupt) return;
  auto* handler = static_cast<ClpEventHandler*>(data);
  if (handler->event(ClpEventHandler::endOfIteration) == 0) in->user_interrupt = 1;
}

}  // namespace

std::optional<double> highsOptimum(ClpSimplex& lp) {
  const int ncol = lp.numberColumns();
  if (!highsReadsAsGiven(*lp.matrix(), lp.columnLower(), lp.columnUpper(), lp.rowLower(), lp.rowUpper()))
    return std::nullopt;
  std::unique_ptr<void, Destroy> highs(Highs_create());
  void* h = highs.get();
  if (!h) return std::nullopt;
  Highs_setBoolOptionValue(h, "output_flag", false);
  Highs_setIntOptionValue(h, "threads", 1);
  Highs_setStringOptionValue(h, "presolve", "on");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", lp.primalTolerance());
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", lp.dualTolerance());
  const double seconds = wallSecondsLeft(lp);
  if (seconds >= 0.0) Highs_setDoubleOptionValue(h, "time_limit", seconds);

  const double sense = lp.optimizationDirection();
  std::vector<double> obj(lp.objective(), lp.objective() + ncol);
  for (double& c : obj) c *= sense;
  if (passHighsModel(h, *lp.matrix(), lp.columnLower(), lp.columnUpper(), obj.data(), lp.rowLower(), lp.rowUpper(),
                     nullptr) == kHighsStatusError)
    return std::nullopt;

  ClpEventHandler* handler = lp.eventHandler();
  handler->setSimplex(nullptr);
  Highs_setCallback(h, interrupt, handler);
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  const HighsInt run = runHighs(h, 1);
  handler->setSimplex(&lp);
  if (run == kHighsStatusError || Highs_getModelStatus(h) != kHighsModelStatusOptimal) return std::nullopt;
  takeBasis(h, lp);
  double value = 0.0;
  Highs_getDoubleInfoValue(h, "objective_function_value", &value);
  return sense * value;
}

}  // namespace qvx::engine
