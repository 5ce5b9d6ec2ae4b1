// The continuous columns of a MIP's answer, solved again with its integer columns fixed, where the answer leaves a
// gap to its bound.
#pragma once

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

}  // namespace qvx::engine
