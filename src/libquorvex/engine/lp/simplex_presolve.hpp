// Clp's simplex on an LP held to proof: the scale factor it gives a column without entries, which can turn a
// feasible model's verdict into "infeasible", a verdict of infeasibility that its ray does not prove, and one of
// unboundedness without a point on the model's own scale; and the presolve step around it, our own, so its time is
// known and a certificate always comes from the full model.
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Clp derives the scale factor of a column without entries from its bounds, 1e20 where a side is open: the
// column's cost, scaled by as much, then swamps every other, and both simplex methods have ended "infeasible" on
// feasible models so (an unbounded one among them). Where m is scaled, such a column gets the factor 1 (Clp's
// factors are computed here where it has none yet, and used by its next solve as it would use its own).
void unitScaleOfEmptyColumns(ClpSimplex& m);

// Whether y (or -y) is a Farkas proof that no point meets m's rows and bounds: over the box, (A'y)'x cannot reach
// the least value y'(Ax) takes over the row ranges. With tol, the proof holds with every side moved out by tol times
// (1 + its size), as worstViolation measures a miss: no point meets m to that tolerance.
bool provesInfeasible(const ClpSimplex& m, const double* y, double tol = 0.0);

// The rows without entries (d holds no zeros) whose sides exclude 0, in order; found in O(rows) where no row's
// sides exclude 0.
std::vector<int> emptyRowsExcludingZero(const ColumnData& d);

// A row without entries whose sides exclude 0 by more than tol, as sideMiss measures a miss,
// proves on its own that no point exists: its index, or -1 where no row does. A side the rounding of a change left
// at 2e-13 is met by every point. ray (numRows long) gets the proof in Clp's convention: -1 on that row where its
// lower side is above 0, +1 where its upper side is below 0.
int emptyRowProof(const ColumnData& d, double tol, std::vector<double>& ray);

// How far value lies beyond [lower, upper] (0 within, infinite where value is not finite), relative to the side it
// passes only where that side exceeds 1 in size: below that the primal tolerance holds as it is, as the simplex
// without scaling holds it. Relative to 1 + |side|, an equation with a side of 0.85 had been left missed by 1.35e-6.
// With largest, a row's largest coefficient, the miss counts also divided by it: how far the column of its largest
// term is from meeting the row, as scaling the rows to a unit size measures it. A row of coefficients near 4e-5 met
// within 1e-9 on the data's own scale can be a bound that a column misses by 1e-5.
double sideMiss(double value, double lower, double upper, double largest = 0.0);

// The largest sideMiss of m's point at its bounds and rows, each row's with its largest coefficient.
double worstMissOnOwnScale(const ClpSimplex& m);

// Clp judges feasibility on its scaled model, where a point can meet a row that it misses by 1e-5 on the model's
// own scale, and its dual simplex can end "unbounded" on the costs before it has any point. Whether a point meets m
// exactly goes to the dual simplex without costs at a primal tolerance of 1e-9, with each row divided by its largest
// coefficient and the columns as they are (as sideMiss measures a row with its largest coefficient): infeasible, it
// ends with a ray, and a ray that proves no point exists (provesInfeasible) settles the question; else the primal
// simplex goes on without scaling from where it stands, with the costs, to an optimum or an unbounded direction from
// a point.
void settleOnOwnScale(ClpSimplex& m);

// For m after a simplex solve: a verdict of infeasible (status 1) stands only where its ray proves it, and one of
// unbounded (status 2) only where a point meets m on its own scale (settleOnOwnScale). An infeasible verdict without
// proof, and a stop on numerical difficulties (status 4), go to the dual simplex without costs, whose ray is checked
// in turn; a point found refutes the verdict, and the primal simplex goes on from it with the costs to an optimum or
// an unbounded direction. Where that ray proves nothing either, or the primal simplex's end is no verdict proven,
// the question goes to the model's own scale.
void settleVerdict(ClpSimplex& m);

// Clp's dual simplex, with its verdict held to proof (settleVerdict).
void dualVerified(ClpSimplex& m);

// Clp sizes each factorisation's work areas for the basis's entries plus a fixed 20000, some 650 KiB for a basis of
// 40 rows, taken and given back to the system at every solve and refactorisation (a third of a small re-solve's
// time). Where m's factorisation has not been sized yet, that slack becomes 2000 entries; Clp enlarges the areas
// itself where a factorisation or its updates need more.
void compactFactorAreas(ClpSimplex& m);

// The simplex of method (the dual one but for Primal) on m with its empty columns scaled by 1 and the sides of its
// columns and rows kept apart when scaled (keepScaledGaps), its factorisation's areas compact (compactFactorAreas),
// its verdict held to proof likewise.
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
