// CoinUtils 2.11.4's dual reduction (remove_dual_action::presolve) keeps which bounds of each column are in force as
// bytes of the work array in which it also lists, as ints, the columns it fixes at their upper bounds: each such fix
// overwrites the record of four columns, and a bounded continuous column read as having no upper bound bounds the
// duals of its rows as if it had none. OsiPresolve runs the reduction only on a model without integer columns (unless
// asked otherwise), which Cgl's preprocessing makes of a MIP once its passes have removed every integer column: a rest
// of one row and three bounded continuous columns was found infeasible, and Cbc's driver reported a feasible MIP
// INFEASIBLE.
//
// The library defines OsiPresolve::presolve and remove_dual_action::presolve; the engines' own do the work, except that
// the dual reduction is skipped inside OsiPresolve's presolve of a model without integer columns. Clp's LP presolve
// keeps it: the LPs of Cbc's search are solved as before (without it there, bell5 took 80 s instead of 6).
#pragma once

namespace qvx::engine {

// Whether the engines' calls of both functions land in the library's definitions: not in a program that loaded
// libOsi or libCoinUtils into its global scope first.
bool dualReductionGuarded();

}  // namespace qvx::engine
