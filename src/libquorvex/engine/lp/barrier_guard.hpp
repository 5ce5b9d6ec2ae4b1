// The library's replacement of a method of Clp's barrier that routes around one of Clp's assertions (see
// barrier_guard.cpp).
#pragma once

namespace qvx::engine {

// Whether Clp's own definition behind the replacement was found; without it the barrier must not run. Only a broken
// installation lacks it, as the library links Clp.
bool barrierGuardReady();

}  // namespace qvx::engine
