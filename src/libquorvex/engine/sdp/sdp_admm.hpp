// A first-order method for the forms on which the interior point spends its time on the Schur matrix: many rows
// over small blocks, as in the graph programs whose rows each fix one entry of the matrix. It alternates between
// the multipliers and the dual slack of the dual's augmented Lagrangian, one eigendecomposition per block per
// iteration; where each entry of the matrices (and each column) appears in one row at most, A A' is diagonal and
// the multipliers' step costs one pass over the rows. Its answer counts only when its residuals and gap meet the
// interior point's tolerances; otherwise the interior point solves the model.
#pragma once

#include "engine/shared/progress.hpp"
#include "engine/sdp/sdp_form.hpp"
#include "engine/sdp/sdp_result.hpp"

namespace qvx::engine {

// Whether the form suits the method: rows over disjoint entries, an objective, and a Schur matrix whose factor
// would cost far more than the blocks' eigendecompositions. Decided on the form alone.
bool admmTakes(const ConicForm& form);

// Stop::Converged with Type::Feasible and the point when the residuals and the gap meet the options' tolerances;
// Stop::TimeLimit when progress says it must stop (with the last point); otherwise Stop::Numerical without a point.
SdpResult runAdmm(const ConicForm& form, const SdpOptions& options, Progress& progress);

}  // namespace qvx::engine
