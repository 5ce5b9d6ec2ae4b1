#include "engine/patches/preprocess_passes.hpp"

#include <CglConfig.h>

// The pass loop's time-limit exit and postProcess's walk below were read in this release.
#if CGL_VERSION_MAJOR != 0 || CGL_VERSION_MINOR != 60 || CGL_VERSION_RELEASE != 3
#error "engine/patches/preprocess_passes.cpp was written for Cgl 0.60.3: review it against this release"
#endif

namespace qvx::engine {

namespace {

// The pass count is private and has no setter. An explicit instantiation may name a private member (access is not
// checked there), and the friend it defines hands out the pointer to it.
struct PassCount {
  using Member = int CglPreProcess::*;
  friend Member member(PassCount);
};

template <typename Tag, typename Tag::Member Pointer>
struct Expose {
  friend typename Tag::Member member(Tag) { return Pointer; }
};

template struct Expose<PassCount, &CglPreProcess::numberSolvers_>;

// Cgl's count for its one-pass presolve (numberPasses 99), over records of one; postProcess reads it as 1.
constexpr int kSimplePresolve = 99;

}  // namespace

bool forgetPassesNotMade(CglPreProcess& process) {
  int counted = process.numberSolvers();
  if (counted == kSimplePresolve) {
    counted = 1;
  } else {
    int made = 0;
    while (made < counted && process.modelAtPass(made)) ++made;
    process.*member(PassCount{}) = made;
    counted = process.numberSolvers();
  }
  // postProcess maps pass i back with its model and presolve onto the model the pass started from.
  for (int i = 0; i < counted; ++i)
    if (!process.modelAtPass(i) || !process.presolve(i) || !(i ? process.modifiedModel(i - 1) : process.startModel()))
      return false;
  return true;
}

}  // namespace qvx::engine
