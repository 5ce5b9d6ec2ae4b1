// Clp's simplex on an LP: a verdict of infeasible that its ray does not prove is settled again (simplex_verdict),
// and the presolve step around it is our own, so its time is known and a certificate always comes from the full
// model.
#pragma once

#include <ClpSimplex.hpp>

#include "core/problem.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Clp's dual simplex, with an infeasible verdict that its ray does not prove settled again (confirmInfeasible).
void dualVerified(ClpSimplex& m);

// The simplex of method (the dual one but for Primal) on m with its empty columns scaled by 1, its infeasible verdict
// held to proof likewise.
void runSimplex(ClpSimplex& m, LpMethod method);

// Clp's presolve merges duplicate columns one pair at a time, in time quadratic in their number, and n copies of a
// column need a row of at least n entries: a budget row over 4e5 columns of equal bounds took half a minute. Past
// this many entries in a row the merging is left out. The dual simplex then takes as long on the copies (one bound
// flip per iteration), so there HiGHS answers first and the simplex starts from its optimal basis.
bool copiesCouldBeMany(const ClpSimplex& m);

// Simplex with our own presolve step, so its time is known and a certificate of infeasibility or unboundedness
// always comes from the full model.
void simplexWithPresolve(ClpSimplex& model, const Settings& s, ClpWatch& watch, Solution& out, StopEnd& stop);

}  // namespace qvx::engine
