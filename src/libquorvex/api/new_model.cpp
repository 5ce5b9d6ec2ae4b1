/*
 * Hands out a model handle only once the registry holds it: if addModel throws, the unique_ptr
 * deletes the model and *modelP stays unwritten.
 */
#include "api/new_model.hpp"

#include <memory>

namespace qvx::api {

const Env& startedEnv(EnvLease& lease) {
  if (!lease->started()) throw Error(QVX_INVALID_ARGUMENT, "The environment has not been started");
  return *lease;
}

void publishModel(const Env& env, Model&& content, QVXmodel** modelP) {
  auto model = std::make_unique<QVXmodel>(env, std::move(content));
  addModel(model.get());
  *modelP = model.release();
}

}  // namespace qvx::api
