// A MaxTime or an outside stop during DSDP's set-up. DSDPSetup factors every data matrix (an eigendecomposition of
// its nonzero part) before the first iteration and so before DSDP's monitor ever runs: for m dense constraints on a
// block of order n that is m eigendecompositions of order n, minutes on large dense SDPs. The matrices' operation
// tables are wrapped so that the stop is checked before each factorisation; once it comes, the rest are skipped and
// the solve does not run.
#pragma once

extern "C" {
#include <dsdp5.h>
#include <dsdpdatamat_impl.h>
}

#include <deque>
#include <vector>

#include "engine/shared/progress.hpp"

namespace qvx::engine {

class DsdpSetupStop {
 public:
  explicit DsdpSetupStop(Progress& progress) : progress_(progress) {}
  DsdpSetupStop(const DsdpSetupStop&) = delete;
  DsdpSetupStop& operator=(const DsdpSetupStop&) = delete;

  // Wraps every data matrix of the cone's blocks (of the given orders), once all are set; false when the cone does
  // not read as expected and nothing was wrapped. The cone keeps pointers into this object until the DSDP solver
  // that owns it is destroyed, which must come first.
  bool wrap(SDPCone cone, const std::vector<int>& orders);
  // After DSDPSetup: from here on every operation is DSDP's own, whatever the stop (the solve's monitor takes it).
  void setupEnded() { inSetup_ = false; }
  // Whether factorisations were skipped because the solve must stop: DSDP must not go on to solve.
  bool stopped() const { return stopped_; }

  // A wrapped matrix: DSDP's own data and operations, and the set-up it belongs to.
  struct Matrix {
    void* data;
    const DSDPDataMat_Ops* ops;
    DsdpSetupStop* owner;
    bool unfactored;
  };
  // During the set-up, whether the solve must stop; once true, stays so. A cheap call reads the clock only now
  // and then.
  bool mustStop(bool cheapCall);

 private:
  Progress& progress_;
  bool inSetup_ = false;
  bool stopped_ = false;
  unsigned cheapCalls_ = 0;
  std::deque<DSDPDataMat_Ops> tables_;  // one per operation table of DSDP's met, copied with forwarders
  std::vector<const DSDPDataMat_Ops*> inner_;  // the operation table each of tables_ wraps
  std::deque<Matrix> matrices_;
};

}  // namespace qvx::engine
