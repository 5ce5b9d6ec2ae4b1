// HiGHS's MIP search hears a stop only at the checks of the search itself, where it asks its callback; the sub-MIPs
// of its heuristics (RENS and RINS, nested up to eight deep) skip that question, and on a model of 20,000 binaries
// run ten seconds and more. The library replaces the check HiGHS's searches make (HighsMipSolverData::checkLimits)
// so that a sub-MIP of a search registered here also ends once that search must stop; HiGHS's own check does the
// rest, and the search above the sub-MIP then hears the stop at its own next check.
#pragma once

#include "engine/shared/progress.hpp"

namespace qvx::engine {

// For its lifetime, the sub-MIPs of the HiGHS search whose callback carries callbackData (the pointer given to
// Highs_setCallback) end once progress says the solve must stop.
class SubMipStop {
 public:
  SubMipStop(const void* callbackData, const Progress& progress);
  ~SubMipStop();
  SubMipStop(const SubMipStop&) = delete;
  SubMipStop& operator=(const SubMipStop&) = delete;

 private:
  const void* callbackData_;
};

// Whether the search whose callback carries callbackData is registered and must stop.
bool subMipStopDue(const void* callbackData);

}  // namespace qvx::engine
