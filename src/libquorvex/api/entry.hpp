// The one place where C++ errors become return codes: every C entry point runs its body through guarded().
#pragma once

#include <new>
#include <string>

#include "api/registry.hpp"
#include "core/error.hpp"

namespace qvx::api {

template <class F>
int guarded(F&& body) noexcept {
  try {
    body();
    return QVX_OKAY;
  } catch (const Error& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return QVX_NOMEMORY;
  } catch (...) {
    return QVX_ERROR;
  }
}

template <class F>
int withModel(QVXmodel* model, Access access, F&& body) noexcept {
  return guarded([&] {
    ModelLease lease(model, access);
    body(*lease);
  });
}

template <class F>
int withEnv(QVXenv* env, Access access, F&& body) noexcept {
  return guarded([&] {
    EnvLease lease(env, access);
    body(*lease);
  });
}

// Runs a file operation. The explanation of a code is the same for every failure of its kind, so the failure's own
// text (the file, the line, what was expected) goes to the log before the code returns.
template <class F>
void logFailure(Env& env, F&& body) {
  try {
    body();
  } catch (const Error& e) {
    env.line("Error " + std::to_string(e.code()) + ": " + e.what());
    throw;
  }
}

// withModel for the file operations, their failures logged as logFailure does.
template <class F>
int withModelLogged(QVXmodel* model, Access access, F&& body) noexcept {
  return withModel(model, access, [&](QVXmodel& m) { logFailure(m.env.env, [&] { body(m); }); });
}

template <class T>
void requireOut(T* p) {
  if (!p) throw Error(QVX_INVALID_ARGUMENT, "NULL output argument");
}

}  // namespace qvx::api
