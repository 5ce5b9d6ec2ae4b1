// Making a model handle: from a started environment's parameters and some content.
#pragma once

#include "api/registry.hpp"

namespace qvx::api {

// The environment behind lease, refused (QVX_INVALID_ARGUMENT) until it has been started.
const Env& startedEnv(EnvLease& lease);

// Registers a new model with a copy of env's parameters and content, and hands it out through modelP.
void publishModel(const Env& env, Model&& content, QVXmodel** modelP);

}  // namespace qvx::api
