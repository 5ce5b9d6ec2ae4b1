#include "engine/patches/highs_search_stop.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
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

bool highsSearchMustStop(const void* callbackData) {
  if (!callbackData) return false;
  std::lock_guard<std::mutex> hold(registryMutex());
  for (const auto& [data, progress] : registry())
    if (data == callbackData) return progress->mustStop();
  return false;
}

}  // namespace qvx::engine

// The layout read below is HiGHS 1.16's; under another release the replacements are left out, and a search hears a
// stop as late as HiGHS makes it.
#if HIGHS_VERSION_MAJOR == 1 && HIGHS_VERSION_MINOR == 16
#include <mip/HighsMipSolver.h>
#include <mip/HighsMipSolverData.h>
#include <mip/HighsSeparation.h>

// A sub-MIP stopped here ends as HiGHS ends a search its callback interrupts.
__attribute__((visibility("default"))) bool HighsMipSolverData::checkLimits(int64_t nodeOffset) const {
  using Own = bool (*)(const HighsMipSolverData*, int64_t);
  static const Own own = qvx::engine::engineOwn<Own>("_ZNK18HighsMipSolverData11checkLimitsEl");
  if (own(this, nodeOffset)) return true;
  if (!mipsolver.submip || !qvx::engine::highsSearchMustStop(mipsolver.callback_->user_callback_data)) return false;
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
#endif
