// A re-solve whose changes leave the last basis optimal needs no engine: a simplex started from that basis would end
// at once, with the point and multipliers the last solve reported there. A basis the user gives that is optimal on
// the model's own data needs no pivot either.
#pragma once

#include <ClpSimplex.hpp>

#include "core/problem.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/settings.hpp"
#include "engine/shared/warm_start.hpp"

namespace qvx::engine {

// What the basis warm carries from the last solve of the LP p (data its matrix by columns) is to its next solve.
enum class LastBasis { NotKept, Kept, AtTolerance };

// Kept where the basis solves p, shown on the model's own data: the last point is the basic solution of that basis
// (every nonbasic column and row at the side its status names, to rounding), it meets every bound and row to the
// primal tolerance as a fresh solve holds its optimum to it (sideMiss: a fresh model started from the basis would
// pivot away from a point missing a row of small coefficients), and the last row multipliers with the reduced costs
// computed anew are exact (kExactMultipliers), as the simplex's answers are, and the basis's own (zero on its basic
// columns and rows). Then out is the optimum with that basis; else out is left alone. AtTolerance where the point
// stands off those sides, or past a row of small coefficients, within the tolerance relative to each side's size:
// the point of an answer at the tolerance, which givenBasisOptimal judges from the basis alone.
LastBasis lastBasisStaysOptimal(const Problem& p, const ColumnData& data, const WarmStart& warm, const Settings& s,
                                Solution& out);

// How a basis the user gives stands on the model's own data: not optimal there, optimal, or optimal at the tolerance
// on a model that no point meets exactly (answersAtTolerance).
enum class GivenBasis { NotOptimal, Optimal, AtTolerance };

// Whether the basis installed in model (statuses without a point: one the user gave) is optimal on the model's own
// data: the dual simplex without scaling, allowed no pivot, ends optimal at it, with its point and multipliers. Clp's
// scaled model can count the basic solution of such a basis infeasible where the data meet it (an equality row
// missed by 2e-8 that the scaling multiplies by 163) and pivot away, so that the basis a solve reported would not
// restart a fresh model of the same data at 0 iterations. A basis with exact multipliers whose point answers at the
// tolerance is optimal there, model then holding the point it answers with (status 0); the passes that hold an
// optimum to the exact sides would pivot away from it only to have the answer at the tolerance bring it back. Where
// it is not optimal, model keeps the basis as given, with its scaling and iteration limit.
GivenBasis givenBasisOptimal(ClpSimplex& model, ClpWatch& watch);

}  // namespace qvx::engine
