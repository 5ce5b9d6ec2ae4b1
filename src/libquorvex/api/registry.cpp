#include "api/registry.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace qvx::api {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;  // a handle's last use ended, or a solve began
  std::unordered_set<const QVXenv*> envs;
  std::unordered_set<const QVXmodel*> models;

  bool live(const QVXenv* e) const { return envs.count(e) > 0; }
  bool live(const QVXmodel* m) const { return models.count(m) > 0; }
};

Registry& registry() {
  static Registry r;
  return r;
}

[[noreturn]] void notLive(const char* what) {
  throw Error(QVX_INVALID_ARGUMENT, std::string("Invalid ") + what + " handle (NULL, freed or unknown)");
}

// A handle that no lease uses may still be in a brief call on another thread, which only its gate shows. Claims
// the gate (a lease now stands for the model); false while a brief call holds it. The lock is held.
bool claimUnused(const QVXenv*) { return true; }
bool claimUnused(const QVXmodel* m) {
  unsigned idle = kGateIdle;
  return gateOf(m).compare_exchange_strong(idle, kGateLeased) || idle != kGateBrief;
}

// A brief call ends without the lock, so nobody is woken by it: its waiters look again after this long. Brief
// calls are reads, over in microseconds unless they read millions of values.
constexpr std::chrono::microseconds kBriefPoll{50};

// Waits while another thread uses the handle for a moment; refuses while it solves the model. Returns with
// the handle unused by other threads, or throws. lock holds the registry's lock on entry and on return.
template <class Handle>
void waitTurn(std::unique_lock<std::mutex>& lock, const Handle* h, const char* what) {
  Registry& r = registry();
  std::thread::id me = std::this_thread::get_id();
  if (!h || !r.live(h)) notLive(what);
  for (;;) {
    if (h->usage.depth > 0) {
      if (h->usage.user == me) return;
      if (h->usage.solving) throw Error(QVX_INVALID_ARGUMENT, "The model is in use by a solve on another thread");
      r.changed.wait(lock);
    } else if (claimUnused(h)) {
      return;
    } else {
      r.changed.wait_for(lock, kBriefPoll);
    }
    if (!r.live(h)) notLive(what);
  }
}

template <class Handle>
void acquire(std::unique_lock<std::mutex>& lock, Handle* h, Access access, const char* what) {
  waitTurn(lock, h, what);
  Usage& u = h->usage;
  if (u.depth == 0)
    u.user = std::this_thread::get_id();
  else if (u.solving && access == Access::Write)
    throw Error(QVX_INVALID_ARGUMENT, "The model cannot be changed while it is being solved");
  ++u.depth;
}

void endUse(Usage& u, std::atomic<unsigned>* gate) {
  std::lock_guard<std::mutex> hold(registry().mutex);
  if (--u.depth > 0) return;
  if (gate) gate->store(kGateIdle);
  registry().changed.notify_all();
}

void release(QVXmodel* m) { endUse(m->usage, &gateOf(m)); }
void release(QVXenv* e) { endUse(e->usage, nullptr); }

// A model's own environment goes with its model, never on its own.
bool retirable(const QVXenv* e) { return !e->owner; }
bool retirable(const QVXmodel*) { return true; }

void forget(Registry& r, const QVXenv* e) { r.envs.erase(e); }
void forget(Registry& r, const QVXmodel* m) {
  r.models.erase(m);
  r.envs.erase(&m->env);
  gateOf(m).store(kGateRetired);
}

// Takes h out of the live set once no other thread uses it. False when it is not live, cannot go on its
// own, is being solved, or this thread is using it (from a callback, say).
template <class Handle>
bool retire(Handle* h) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  try {
    waitTurn(lock, h, "");
  } catch (const Error&) {
    return false;
  }
  if (h->usage.depth > 0 || !retirable(h)) return false;
  forget(r, h);
  return true;
}

}  // namespace

ModelLease::ModelLease(QVXmodel* model, Access access) : model_(model) {
  std::unique_lock<std::mutex> lock(registry().mutex);
  acquire(lock, model, access, "model");
}

ModelLease::~ModelLease() {
  if (solving_) {
    std::lock_guard<std::mutex> hold(registry().mutex);
    model_->usage.solving = false;
  }
  release(model_);
}

void ModelLease::startSolve() {
  std::lock_guard<std::mutex> hold(registry().mutex);
  if (model_->usage.solving) throw Error(QVX_INVALID_ARGUMENT, "The model is already being solved");
  model_->usage.solving = solving_ = true;
  registry().changed.notify_all();  // whoever waits for the model is refused now
}

EnvLease::EnvLease(QVXenv* env, Access access) : env_(env) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (!env || !r.live(env)) notLive("environment");
  if (env->owner)
    acquire(lock, env->owner, access, "model");
  else
    acquire(lock, env, access, "environment");
}

EnvLease::~EnvLease() {
  if (env_->owner)
    release(env_->owner);
  else
    release(env_);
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
  rememberSlot(model);
  gateOf(model).store(kGateIdle);
}

bool removeEnv(QVXenv* env) { return retire(env); }

bool removeModel(QVXmodel* model) { return retire(model); }

bool isLiveModel(const QVXmodel* model) {
  std::lock_guard<std::mutex> hold(registry().mutex);
  return model && registry().live(model);
}

}  // namespace qvx::api
