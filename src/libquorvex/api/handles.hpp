// What the C API's opaque handles are.
#pragma once

#include <thread>

#include "api/model_slots.hpp"
#include "env/env.hpp"
#include "quorvex.h"
#include "store/model.hpp"

namespace qvx::api {

// Who uses a handle right now; guarded by the handle registry's lock (see registry.hpp).
struct Usage {
  std::thread::id user;
  int depth = 0;
  bool solving = false;
};

}  // namespace qvx::api

// A standalone environment, or the private one of a model (owner set), which is used through its model.
struct QVXenv {
  explicit QVXenv(QVXmodel* ownerModel = nullptr) : owner(ownerModel) {}
  QVXenv(const qvx::Env& values, QVXmodel* ownerModel) : env(values), owner(ownerModel) {}

  qvx::Env env;
  QVXmodel* const owner;
  qvx::api::Usage usage;
};

// Final: its slots (api/model_slots.hpp) are all of its size.
struct QVXmodel final {
  QVXmodel(const qvx::Env& values, qvx::Model&& content) : env(values, this), store(std::move(content)) {}
  QVXmodel(const QVXmodel&) = delete;
  QVXmodel& operator=(const QVXmodel&) = delete;

  static void* operator new(std::size_t size) { return qvx::api::takeSlot(size); }
  static void operator delete(void* object) noexcept { qvx::api::returnSlot(object); }

  QVXenv env;
  qvx::Model store;
  qvx::api::Usage usage;
  QVXcallback callback = nullptr;  // the MIP callback of the next solves, with its user data
  void* callbackData = nullptr;
  const volatile int* stopFlag = nullptr;  // the caller's stop request for the next solves (QVXsetterminate)
};
