/*
 * Replaces OsiPresolve::presolve and remove_dual_action::presolve with wrappers that hand the work
 * to the next loaded definitions, found through dlsym. The outer wrapper sets a thread-local flag
 * saying whether the model has no integer column, and puts the old value back on exit. The inner
 * wrapper reads that flag: when it is set, it returns next unchanged. dualReductionGuarded reports
 * whether both wrappers are the definitions the engines bind to.
 */
#include "engine/patches/dual_reduction.hpp"

#include <CoinPresolveMatrix.hpp>  // before CoinPresolveDual.hpp, which does not include it
#include <CoinPresolveDual.hpp>
#include <CoinUtilsConfig.h>
#include <OsiConfig.h>
#include <OsiPresolve.hpp>

#include "engine/patches/engine_own.hpp"

#if COINUTILS_VERSION_MAJOR != 2 || COINUTILS_VERSION_MINOR != 11 || COINUTILS_VERSION_RELEASE != 4 || \
    OSI_VERSION_MAJOR != 0 || OSI_VERSION_MINOR != 108 || OSI_VERSION_RELEASE != 6
#error "engine/patches/dual_reduction.cpp was written for CoinUtils 2.11.4 and Osi 0.108.6: review it against these"
#endif

namespace qvx::engine {

namespace {

// Itanium-mangled names, as dlsym needs them.
constexpr const char* kOsiPresolve = "_ZN11OsiPresolve8presolveEP18CoinPresolveMatrix";
constexpr const char* kRemoveDual = "_ZN18remove_dual_action8presolveEP18CoinPresolveMatrixPK18CoinPresolveAction";

// Set while OsiPresolve presolves a model without integer columns on this thread.
thread_local bool continuousRest = false;

// A model with zero columns counts as having no integer column, so its presolve skips the dual
// reduction.
bool anyInteger(const CoinPresolveMatrix& prob) {
  for (int j = 0; j < prob.getNumCols(); ++j)
    if (prob.isInteger(j)) return true;
  return false;
}

// Marks an OsiPresolve presolve on this thread, and puts back the mark it found on any exit, an exception included.
class ContinuousRestScope {
 public:
  // outer_ keeps an enclosing presolve's flag on this thread, so nested presolves restore in
  // order.
  explicit ContinuousRestScope(bool rest) : outer_(continuousRest) { continuousRest = rest; }
  ~ContinuousRestScope() { continuousRest = outer_; }
  ContinuousRestScope(const ContinuousRestScope&) = delete;
  ContinuousRestScope& operator=(const ContinuousRestScope&) = delete;

 private:
  bool outer_;
};

}  // namespace

bool dualReductionGuarded() {
  // Worked out on the first call only; static initialisation runs once even across threads.
  static const bool guarded = definitionReplaced(kOsiPresolve) && definitionReplaced(kRemoveDual);
  return guarded;
}

}  // namespace qvx::engine

__attribute__((visibility("default"))) const CoinPresolveAction* OsiPresolve::presolve(CoinPresolveMatrix* prob) {
  using Own = const CoinPresolveAction* (*)(OsiPresolve*, CoinPresolveMatrix*);
  static const Own own = qvx::engine::engineOwn<Own>(qvx::engine::kOsiPresolve);
  // The flag is read before the engine's presolve removes any column, and stays set for the whole
  // call.
  const qvx::engine::ContinuousRestScope scope(!qvx::engine::anyInteger(*prob));
  return own(this, prob);
}

__attribute__((visibility("default"))) const CoinPresolveAction* remove_dual_action::presolve(
    CoinPresolveMatrix* prob, const CoinPresolveAction* next) {
  using Own = const CoinPresolveAction* (*)(CoinPresolveMatrix*, const CoinPresolveAction*);
  static const Own own = qvx::engine::engineOwn<Own>(qvx::engine::kRemoveDual);
  // Returning next unchanged adds no action to the chain, so postsolve has nothing to undo for
  // this step.
  return qvx::engine::continuousRest ? next : own(prob, next);
}
