// A quick answer from HiGHS before a Clp solve of the same LP, where Clp's simplex is much slower on some large
// models (long chains of equalities over free columns).
#pragma once

#include <ClpSimplex.hpp>
#include <optional>

namespace qvx::engine {

// The optimal value of the LP lp holds (linear objective only, in lp's direction), found by HiGHS to lp's primal
// tolerance, with presolve, one thread and no output, under lp's wall-clock limit and the stop its event handler
// gives. Nothing on any other end: infeasible, unbounded, stopped, a limit, an error, or data HiGHS would read
// otherwise than Clp (sides it takes as infinite, entries it drops as too small). On an optimum, lp's basis is
// HiGHS's final one, for a Clp solve to start from.
std::optional<double> highsOptimum(ClpSimplex& lp);

}  // namespace qvx::engine
