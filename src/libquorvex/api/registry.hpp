// The set of live handles, and who is using each model.
//
// Every call checks its handle here, so a NULL, freed or foreign pointer is an error code and never a
// dereference. A model, with its own environment, is used by one thread at a time, and so is a standalone
// environment: a call from another thread waits while the handle is in a short call, and is refused while
// the model is being solved (a solve runs with the interpreter lock released). The solving thread itself
// may come back while the solve runs, from a callback, but only to read.
//
// Reads that run no user code take a model that nobody uses through its gate alone (api/model_slots.hpp), without
// this lock or the set, which cost as much as a one-value attribute read itself.
#pragma once

#include <optional>

#include "api/handles.hpp"
#include "api/model_slots.hpp"

namespace qvx::api {

enum class Access { Read, Write };

class ModelLease {
 public:
  ModelLease(QVXmodel* model, Access access);
  ~ModelLease();
  ModelLease(const ModelLease&) = delete;
  ModelLease& operator=(const ModelLease&) = delete;

  QVXmodel& operator*() const { return *model_; }
  QVXmodel* operator->() const { return model_; }

  // Marks the model as being solved until the lease ends: meanwhile only reads come through.
  void startSolve();

 private:
  QVXmodel* model_;
  bool solving_ = false;
};

// A read that never runs user code (no callback, no log sink), so it cannot come back into the library while it
// holds the model: it enters through the model's gate when nobody uses the model, else as a ModelLease for reading.
class BriefLease {
 public:
  explicit BriefLease(QVXmodel* model) : model_(model) {
    if (!enterBrief(model)) leased_.emplace(model, Access::Read);
  }
  ~BriefLease() {
    if (!leased_) leaveBrief(model_);
  }
  BriefLease(const BriefLease&) = delete;
  BriefLease& operator=(const BriefLease&) = delete;

  QVXmodel& operator*() const { return *model_; }

 private:
  QVXmodel* model_;
  std::optional<ModelLease> leased_;
};

// An environment; one that a model owns is leased through its model.
class EnvLease {
 public:
  EnvLease(QVXenv* env, Access access);
  ~EnvLease();
  EnvLease(const EnvLease&) = delete;
  EnvLease& operator=(const EnvLease&) = delete;

  Env& operator*() const { return env_->env; }
  Env* operator->() const { return &env_->env; }

 private:
  QVXenv* env_;
};

void addEnv(QVXenv* env);
void addModel(QVXmodel* model);
// Remove a handle from the live set; they fail (return false) for a handle that is not live, is in use, or
// (for environments) belongs to a model.
bool removeEnv(QVXenv* env);
bool removeModel(QVXmodel* model);
bool isLiveModel(const QVXmodel* model);

}  // namespace qvx::api
