// The library's replacement of a method of Clp's barrier that routes around one of Clp's assertions (see
// barrier_guard.cpp).
#pragma once

namespace qvx::engine {

// Why the barrier must not run in this process, or null when it may: Clp's own definition behind the replacement is
// missing, the loaded Clp is another release than the one the library was built for, or Clp's calls do not reach
// the library's replacements. Found out once per process, with a probe solve the first time.
const char* barrierGuardProblem();

}  // namespace qvx::engine
