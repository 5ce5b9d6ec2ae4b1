// Every barrier Clp runs gets its factorisation through ClpInterior::setCholesky, which libClp calls through the
// dynamic linker. The library defines it again, so that Clp's calls land here: a plain KKT factorisation (what Clp
// makes for every quadratic objective) is swapped for KktCholesky, which fills the KKT matrix in time linear in its
// size where the installed engine's checked build takes quadratic time; then Clp's own definition stores it.
// Anything else (another factorisation, the normal equations of an LP, one already ordered for a model) passes
// through unchanged.
//
// Clp's calls find this definition wherever the library comes before libClp in the search order: in the module,
// whose dependencies are searched in load order (the library first, libClp as the library's own dependency), and
// in programs that link the library and not libClp ahead of it. Elsewhere the barrier is refused (barrier_guard.cpp
// proves the binding with a probe solve).
#include <ClpInterior.hpp>
#include <memory>
#include <typeinfo>

#include "engine/patches/barrier_probe.hpp"
#include "engine/patches/engine_own.hpp"
#include "engine/patches/kkt_cholesky.hpp"

__attribute__((visibility("default"))) void ClpInterior::setCholesky(ClpCholeskyBase* cholesky) {
  using SetCholesky = void (*)(ClpInterior*, ClpCholeskyBase*);
  static const SetCholesky clpOwn =
      qvx::engine::engineOwn<SetCholesky>("_ZN11ClpInterior11setCholeskyEP15ClpCholeskyBase");
  qvx::engine::markBarrierCall(true);
  if (cholesky && cholesky->kkt() && !cholesky->numberRows() && typeid(*cholesky) == typeid(ClpCholeskyBase)) {
    const std::unique_ptr<ClpCholeskyBase> plain(cholesky);
    cholesky = new qvx::engine::KktCholesky(*plain);
  }
  if (clpOwn) {
    clpOwn(this, cholesky);
  } else {
    // Clp's own definition, should the installed engine no longer export it.
    delete cholesky_;
    cholesky_ = cholesky;
  }
}
