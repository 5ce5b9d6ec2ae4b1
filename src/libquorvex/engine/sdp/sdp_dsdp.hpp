// Runs DSDP on a model in primal standard form. Each call owns its DSDP objects; DSDP itself is not reentrant, so
// concurrent calls take turns.
#pragma once

#include "engine/shared/progress.hpp"
#include "engine/sdp/sdp_form.hpp"
#include "engine/sdp/sdp_result.hpp"

namespace qvx::engine {

// Stops when progress says it must (MaxTime, a stop asked from outside): Stop::TimeLimit. A run that stops on a
// numerical error is followed by runs with other settings, within the same iteration limit.
SdpResult runDsdp(const ConicForm& form, const SdpOptions& options, Progress& progress);

}  // namespace qvx::engine
