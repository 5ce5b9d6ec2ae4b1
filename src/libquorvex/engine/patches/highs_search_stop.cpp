#include "engine/patches/highs_search_stop.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <HConfig.h>

#include "engine/patches/engine_own.hpp"

namespace qvx::engine {

namespace {

// The searches registered, by their callback data; a handful at most (one per solve running).
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::pair<const void*, const Progress*>>& registry() {
  static std::vector<std::pair<const void*, const Progress*>> searches;
  return searches;
}

}  // namespace

HighsSearchStop::HighsSearchStop(const void* callbackData, const Progress& progress) : callbackData_(callbackData) {
  std::lock_guard<std::mutex> hold(registryMutex());
  registry().emplace_back(callbackData, &progress);
}

HighsSearchStop::~HighsSearchStop() {
  std::lock_guard<std::mutex> hold(registryMutex());
  auto& searches = registry();
  searches.erase(std::find_if(searches.begin(), searches.end(),
                              [this](const auto& entry) { return entry.first == callbackData_; }));
}

namespace {

// The progress of the search whose callback carries callbackData, or null when no such search is registered.
const Progress* registered(const void* callbackData) {
  if (!callbackData) return nullptr;
  std::lock_guard<std::mutex> hold(registryMutex());
  for (const auto& [data, progress] : registry())
    if (data == callbackData) return progress;
  return nullptr;
}

}  // namespace

bool highsSearchRegistered(const void* callbackData) { return registered(callbackData) != nullptr; }

bool highsSearchMustStop(const void* callbackData) {
  const Progress* progress = registered(callbackData);
  return progress && progress->mustStop();
}

}  // namespace qvx::engine

// The layout read below is HiGHS 1.16's; under another release the replacements are left out, and a search hears a
// stop as late as HiGHS makes it.
#if HIGHS_VERSION_MAJOR == 1 && HIGHS_VERSION_MINOR == 16
#include <mip/HighsMipSolver.h>
#include <mip/HighsMipSolverData.h>
#include <mip/HighsLpRelaxation.h>
#include <mip/HighsSeparation.h>

// A search or sub-MIP stopped here ends as HiGHS ends a search its callback interrupts. The search itself would hear
// it from its callback too, but only where the callback is asked, after the LPs below had failed one after another.
__attribute__((visibility("default"))) bool HighsMipSolverData::checkLimits(int64_t nodeOffset) const {
  using Own = bool (*)(const HighsMipSolverData*, int64_t);
  static const Own own = qvx::engine::engineOwn<Own>("_ZNK18HighsMipSolverData11checkLimitsEl");
  if (own(this, nodeOffset)) return true;
  if (!qvx::engine::highsSearchMustStop(mipsolver.callback_->user_callback_data)) return false;
  if (mipsolver.modelstatus_ == HighsModelStatus::kNotset) mipsolver.modelstatus_ = HighsModelStatus::kInterrupt;
  return true;
}

// A round of cut separation at the root (several seconds on large models, with no check inside) is skipped once the
// search must stop: the search then ends its root as it does when a round finds no cut, and hears the stop at its
// next check.
__attribute__((visibility("default"))) HighsInt HighsSeparation::separationRound(HighsDomain& propdomain,
                                                                                HighsLpRelaxation::Status& status) {
  using Own = HighsInt (*)(HighsSeparation*, HighsDomain&, HighsLpRelaxation::Status&);
  static const Own own =
      qvx::engine::engineOwn<Own>("_ZN15HighsSeparation15separationRoundER11HighsDomainRN17HighsLpRelaxation6StatusE");
  if (qvx::engine::highsSearchMustStop(lp->getMipSolver().callback_->user_callback_data)) return 0;
  return own(this, propdomain, status);
}

// An LP of the search (the root's, a node's, a round of separation's) asks nothing of the search's callback until it
// ends: at the root of a large model a second or more, with presolve. Its simplex and interior point ask a callback
// of the LP's own between iterations; given one that answers for the search, the LP ends as one at HiGHS's time
// limit does (the search takes it as an LP that failed), and the search hears the stop at its next check.
__attribute__((visibility("default"))) HighsLpRelaxation::Status HighsLpRelaxation::run(bool resolve_on_error) {
  using Own = Status (*)(HighsLpRelaxation*, bool);
  static const Own own = qvx::engine::engineOwn<Own>("_ZN17HighsLpRelaxation3runEb");
  void* search = mipsolver.callback_->user_callback_data;
  if (qvx::engine::highsSearchRegistered(search)) {
    lpsolver.setCallback(
        [](int, const std::string&, const HighsCallbackOutput*, HighsCallbackInput* in, void* data) {
          if (in && qvx::engine::highsSearchMustStop(data)) in->user_interrupt = true;
        },
        search);
    lpsolver.startCallback(kCallbackSimplexInterrupt);
    lpsolver.startCallback(kCallbackIpmInterrupt);
  }
  return own(this, resolve_on_error);
}
#endif
