// Runs CSDP on a model in primal standard form: the first semidefinite engine where the model is small enough for
// it. CSDP can be stopped only between iterations, so it takes models whose iterations are short.
#pragma once

#include "engine/shared/progress.hpp"
#include "engine/sdp/sdp_form.hpp"
#include "engine/sdp/sdp_result.hpp"

namespace qvx::engine {

// Whether the form is small enough for CSDP: an iteration of about a second at most.
bool csdpTakes(const ConicForm& form);

// Stops when progress says it must (MaxTime, a stop asked from outside): Stop::TimeLimit.
SdpResult runCsdp(const ConicForm& form, const SdpOptions& options, Progress& progress);

}  // namespace qvx::engine
