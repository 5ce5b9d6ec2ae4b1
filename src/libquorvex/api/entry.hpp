// The one place where C++ errors become return codes: every C entry point runs its body through guarded().
//
// None of these is noexcept, and none stops the unwinding of a thread that pthread_exit ends: the Python interpreter
// ends a thread that comes back into it while it shuts down (from a callback inside a solve) that way, and that
// unwinding must reach the thread's start, through the solve's frames and these, or the process aborts.
#pragma once

#include <cxxabi.h>

#include <new>
#include <string>

#include "api/failure_detail.hpp"
#include "api/registry.hpp"
#include "core/error.hpp"

namespace qvx::api {

template <class F>
int guarded(F&& body) {
  try {
    clearFailureDetail();
    body();
    return QVX_OKAY;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const Error& e) {
    // A detail that cannot be kept for lack of memory leaves the plain explanation.
    try {
      recordFailureDetail(e.code(), e.what());
    } catch (const std::bad_alloc&) {
      clearFailureDetail();
    }
    return e.code();
  } catch (const std::bad_alloc&) {
    return QVX_NOMEMORY;
  } catch (...) {
    return QVX_ERROR;
  }
}

template <class F>
int withModel(QVXmodel* model, Access access, F&& body) {
  return guarded([&] {
    ModelLease lease(model, access);
    body(*lease);
  });
}

// withModel for the reads that run no user code: see BriefLease.
template <class F>
int withModelBrief(QVXmodel* model, F&& body) {
  return guarded([&] {
    BriefLease lease(model);
    body(*lease);
  });
}

template <class F>
int withEnv(QVXenv* env, Access access, F&& body) {
  return guarded([&] {
    EnvLease lease(env, access);
    body(*lease);
  });
}

// The failure's own text (the file, the line, what was expected) also goes to the log file before the code returns,
// for a caller who reads the log rather than QVXexplainerror; not to the console, where the caller that was given
// the code says it once.
inline void logError(Env& env, const Error& e) { env.fileLine("Error " + std::to_string(e.code()) + ": " + e.what()); }

// Runs a file operation, its failure logged.
template <class F>
void logFailure(Env& env, F&& body) {
  try {
    body();
  } catch (const Error& e) {
    logError(env, e);
    throw;
  }
}

// withModel for the file operations, their failures logged as logFailure does.
template <class F>
int withModelLogged(QVXmodel* model, Access access, F&& body) {
  return withModel(model, access, [&](QVXmodel& m) { logFailure(m.env.env, [&] { body(m); }); });
}

template <class T>
void requireOut(T* p) {
  if (!p) throw Error(QVX_INVALID_ARGUMENT, "NULL output argument");
}

}  // namespace qvx::api
