// A quick answer from HiGHS before a Clp solve of the same LP, where Clp's simplex is much slower on some large
// models (long chains of equalities over free columns); and HiGHS's active-set QP solver, for a QP whose barrier
// optimum fails its check.
#pragma once

#include <ClpSimplex.hpp>
#include <optional>

#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// The optimal value of the LP lp holds (linear objective only, in lp's direction), found by HiGHS to lp's primal
// tolerance, with presolve, one thread and no output, under lp's wall-clock limit and the stop its event handler
// gives. Nothing on any other end: infeasible, unbounded, stopped, a limit, an error, or data HiGHS would read
// otherwise than Clp (sides it takes as infinite, entries it drops as too small). On an optimum, lp's basis is
// HiGHS's final one, for a Clp solve to start from; on a stop HiGHS did not hear in time, lp's status is 5, as a
// Clp solve stopped by the watch leaves it.
std::optional<double> highsOptimum(ClpSimplex& lp);

// Solves the convex QP of minimising (in qp's direction) c'x + 1/2 x'Qx over qp's rows and bounds by HiGHS's
// active-set solver, under qp's tolerances and wall-clock limit and an iteration limit. On an optimum, qp gets its
// point, multipliers (in qp's convention), statuses by where the point lies, and status 0; nothing changes on any
// other end, or where HiGHS would read the data otherwise than Clp.
bool highsQpOptimum(ClpSimplex& qp, const double* c, const LowerTriangle& q);

// Whether HiGHS is asked first: on small models its start costs more than Clp's whole simplex (a QP of 20 columns
// takes well under a millisecond), while on large ones Clp's simplex can take a minute where HiGHS takes a second.
bool highsFirst(const ClpSimplex& lp);

}  // namespace qvx::engine
