// HiGHS's MIP search hears a stop only at the checks of the search itself, where it asks its callback. The sub-MIPs
// of its heuristics (RENS, RINS, the root's reduced-cost fixing, nested up to eight deep) skip that question, and a
// round of cut separation at the root asks nothing inside, nor does an LP of the search: on a model of 20,000
// binaries each runs for seconds, the sub-MIPs for ten and more. The library replaces three functions of HiGHS for a
// search registered here: its check (HighsMipSolverData::checkLimits), which then also ends a sub-MIP once the search
// must stop, a root's separation round (HighsSeparation::separationRound), which is then skipped, and the run of an
// LP of the search (HighsLpRelaxation::run), whose simplex and interior point then ask between iterations; the search
// hears the stop at its own next check.
#pragma once

#include "engine/shared/progress.hpp"

namespace qvx::engine {

// For its lifetime, the HiGHS search whose callback carries callbackData (the pointer given to Highs_setCallback)
// has its sub-MIPs and LPs end and its separation rounds skipped once progress says the solve must stop.
class HighsSearchStop {
 public:
  HighsSearchStop(const void* callbackData, const Progress& progress);
  ~HighsSearchStop();
  HighsSearchStop(const HighsSearchStop&) = delete;
  HighsSearchStop& operator=(const HighsSearchStop&) = delete;

 private:
  const void* callbackData_;
};

// Whether the search whose callback carries callbackData is registered.
bool highsSearchRegistered(const void* callbackData);

// Whether the search whose callback carries callbackData is registered and must stop.
bool highsSearchMustStop(const void* callbackData);

}  // namespace qvx::engine
