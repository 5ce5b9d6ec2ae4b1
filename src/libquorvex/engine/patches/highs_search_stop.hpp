// HiGHS's MIP search hears a stop only at the checks of the search itself, where it asks its callback. The sub-MIPs
// of its heuristics (RENS, RINS, the root's reduced-cost fixing, nested up to eight deep) skip that question, and a
// round of cut separation at the root asks nothing inside, nor does an LP of the search: on a model of 20,000
// binaries each runs for seconds, the sub-MIPs for ten and more. The library replaces three functions of HiGHS for a
// search registered here: its check (HighsMipSolverData::checkLimits), which then also ends a sub-MIP once the search
// must stop, a root's separation round (HighsSeparation::separationRound), which is then skipped, and the run of an
// LP of the search (HighsLpRelaxation::run), whose simplex and interior point then ask between iterations; the search
// hears the stop at its own next check. A rival racing the search is asked at the same places.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/shared/progress.hpp"

namespace qvx::engine {

// A rival search's question to HiGHS's inside its LPs, sub-MIPs and separation rounds, where the search's own
// callback is not asked (an LP may run for seconds; with two threads HiGHS's workers branch whole rounds of nodes
// without it): whether the search has lost, given LP iterations and nodes that the search's own counts reach at least
// by its end (0 where none can be read there; the largest count where the search solves its LP again and again
// without moving on, as a search without end reaches every count). Asked from any of the search's threads, as often
// as every simplex iteration, so it must be cheap.
using HighsSearchLost = std::function<bool(std::int64_t iterations, std::int64_t nodes)>;

// For its lifetime, the HiGHS search whose callback carries callbackData (the pointer given to Highs_setCallback)
// has its sub-MIPs and LPs end and its separation rounds skipped once progress says the solve must stop, or lost
// (when given) that the search has lost.
class HighsSearchStop {
 public:
  HighsSearchStop(const void* callbackData, const Progress& progress, HighsSearchLost lost = nullptr);
  ~HighsSearchStop();
  HighsSearchStop(const HighsSearchStop&) = delete;
  HighsSearchStop& operator=(const HighsSearchStop&) = delete;

  const void* callbackData() const { return callbackData_; }
  // iterations and nodes as lost takes them.
  bool mustStop(std::int64_t iterations, std::int64_t nodes) const {
    return progress_.mustStop() || (lost_ && lost_(iterations, nodes));
  }

 private:
  const void* callbackData_;
  const Progress& progress_;
  const HighsSearchLost lost_;
};

// The registered search whose callback carries callbackData, or null.
const HighsSearchStop* highsSearchStop(const void* callbackData);

}  // namespace qvx::engine
