// The continuous columns of a MIP's point, solved again with its integer columns fixed, where a start is completed,
// or where the answer leaves a gap to its bound or misses the model's rows; and whether a MIP's relaxation is met
// only at the tolerance.
#pragma once

#include <OsiClpSolverInterface.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/mip/mip_results.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Cbc's driver maps the answer of its preprocessed model back through an LP over the continuous columns, the integer
// ones fixed, solved on Clp's scaled model: a row 2e-5 wide in its column's terms read there as fixed, and the column
// ended at the side that left 8e-5 of the objective between the point and the bound the search had proven. An
// optimum whose point leaves that gap open beyond the MIP tolerances gets its continuous columns from the simplex
// held to proof, on the engine model m with the integer columns fixed at their whole values; the point found
// replaces end's where it meets the model and is better. kept holds it. A linear objective only, without SOS or
// semi-continuous columns, whose sets the LP would not keep.
void polishOpenGap(MipEnd& end, const MipModel& m, const Problem& p, const Settings& s, Progress& progress,
                   std::vector<double>& kept);

// x (under a linear objective) with its continuous columns solved again by the simplex on si, its integer columns
// fixed at x's whole values, where that point meets si's bounds and rows and is better than x beyond rounding; else
// empty.
std::vector<double> betterWithIntegersFixed(const OsiClpSolverInterface& si, const double* x, const Problem& p,
                                            const Settings& s);

// x with its continuous columns solved again on si, its integer columns fixed at x's whole values, as the LP's own
// answer settles them (held to proof, on the model's own scale, at the tolerance where no point meets the sides
// exactly); empty where that LP has no optimum or its point misses si's bounds or rows beyond the tolerance.
// atTolerance (may be null) tells whether the LP was answered at the tolerance, its sides met by no point exactly.
std::vector<double> continuousSettled(const OsiClpSolverInterface& si, const double* x, const Settings& s,
                                      Progress& progress, bool* atTolerance = nullptr);

// Cbc checks a point it is given, or finds, by Clp's LP with the integer columns fixed, solved on Clp's scaled model:
// a column of a row 1000 x >= 1e-5 whose other side held it to x <= 0 was put at 0, 1e-5 off the row. Where end's
// point misses own's bounds or rows by more than the tolerance, its continuous columns are solved again with the
// integer columns fixed at their whole values, as the LP's own answer settles them (held to proof, on the model's own
// scale, at the tolerance where no point meets the sides exactly); the point found replaces end's where it meets own.
// kept holds it. m is the model searched, own the one the answer is for (m's own solver, or m's before its sides were
// moved out). A linear objective only, without SOS or semi-continuous columns, whose sets the LP would not keep.
void meetRowsOffPoint(MipEnd& end, const MipModel& m, const OsiClpSolverInterface& own, const Settings& s,
                      Progress& progress, std::vector<double>& kept);

// Whether si's relaxation (its integer columns continuous) has no point that meets its bounds and rows exactly, but
// is answered at the tolerance as the LP's own answer settles it.
bool relaxationMetOnlyAtTolerance(const OsiClpSolverInterface& si, const Settings& s, Progress& progress);

}  // namespace qvx::engine
