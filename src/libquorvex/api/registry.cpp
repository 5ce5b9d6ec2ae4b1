#include "api/registry.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace qvx::api {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;  // a model's last lease ended, or its solve began
  std::unordered_set<const QVXenv*> envs;
  std::unordered_set<const QVXmodel*> models;
};

Registry& registry() {
  static Registry r;
  return r;
}

[[noreturn]] void notLive(const char* what) {
  throw Error(QVX_INVALID_ARGUMENT, std::string("Invalid ") + what + " handle (NULL, freed or unknown)");
}

// Waits while another thread uses the model for a moment; refuses while it solves it. Returns with the
// model unused by others, or throws. The lock is the registry's, held on entry and on return.
void waitTurn(std::unique_lock<std::mutex>& lock, const QVXmodel* m) {
  Registry& r = registry();
  std::thread::id me = std::this_thread::get_id();
  while (m->depth > 0 && m->user != me) {
    if (m->solving) throw Error(QVX_ERROR, "The model is in use by a solve on another thread");
    r.changed.wait(lock);
    if (!r.models.count(m)) notLive("model");
  }
}

void acquire(std::unique_lock<std::mutex>& lock, QVXmodel* m, Access access) {
  waitTurn(lock, m);
  if (m->depth == 0) m->user = std::this_thread::get_id();
  else if (m->solving && access == Access::Write)
    throw Error(QVX_ERROR, "The model cannot be changed while it is being solved");
  ++m->depth;
}

void release(QVXmodel* m) {
  std::lock_guard<std::mutex> hold(registry().mutex);
  if (--m->depth == 0) registry().changed.notify_all();
}

}  // namespace

ModelLease::ModelLease(QVXmodel* model, Access access) : model_(model) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (!model || !r.models.count(model)) notLive("model");
  acquire(lock, model, access);
}

ModelLease::~ModelLease() {
  if (solving_) {
    std::lock_guard<std::mutex> hold(registry().mutex);
    model_->solving = false;
  }
  release(model_);
}

void ModelLease::startSolve() {
  std::lock_guard<std::mutex> hold(registry().mutex);
  if (model_->solving) throw Error(QVX_ERROR, "The model is already being solved");
  model_->solving = solving_ = true;
  registry().changed.notify_all();  // whoever waits for the model is refused now
}

EnvLease::EnvLease(QVXenv* env, Access access) : env_(env) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (!env || !r.envs.count(env)) notLive("environment");
  if (env->owner) acquire(lock, env->owner, access);
}

EnvLease::~EnvLease() {
  if (env_->owner) release(env_->owner);
}

void addEnv(QVXenv* env) {
  std::lock_guard<std::mutex> hold(registry().mutex);
  registry().envs.insert(env);
}

void addModel(QVXmodel* model) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.models.insert(model);
  try {
    r.envs.insert(&model->env);
  } catch (...) {
    r.models.erase(model);
    throw;
  }
}

bool removeEnv(QVXenv* env) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  if (!env || env->owner || !r.envs.count(env)) return false;
  r.envs.erase(env);
  return true;
}

bool removeModel(QVXmodel* model) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (!model || !r.models.count(model)) return false;
  try {
    waitTurn(lock, model);
  } catch (const Error&) {
    return false;
  }
  if (model->depth > 0) return false;  // this thread is using it: in a callback, say
  r.models.erase(model);
  r.envs.erase(&model->env);
  return true;
}

bool isLiveModel(const QVXmodel* model) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  return model && r.models.count(model) > 0;
}

}  // namespace qvx::api
