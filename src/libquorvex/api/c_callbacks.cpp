// Inside a callback: data reads and submissions through the cbdata handle of the running step.
#include "api/entry.hpp"
#include "engine/mip/callback_session.hpp"

using qvx::engine::CallbackSession;

namespace {

// body(session) for a live step; INVALID_ARGUMENT for a handle that names no running callback.
template <class F>
int inStep(void* cbdata, F&& body) {
  // Stays QVX_OKAY unless body runs and returns its own code.
  int code = QVX_OKAY;
  const int failure = qvx::api::guarded([&] {
    // A handle that names no running step gives a null session; body then never runs and the call
    // returns QVX_INVALID_ARGUMENT.
    CallbackSession* s = CallbackSession::fromHandle(cbdata);
    code = s ? body(*s) : QVX_INVALID_ARGUMENT;
  });
  // An exception caught by guarded wins over any code body may have set.
  return failure != QVX_OKAY ? failure : code;
}

}  // namespace

extern "C" {

int QVXcbget(void* cbdata, int where, int what, void* out) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.get(where, what, out); });
}

int QVXcbcut(void* cbdata, int cnt, const int* ind, const double* val, char sense, double rhs) {
  // cut, branch and solution each take a leading bool: false here, true in the entry point named
  // with a trailing p.
  return inStep(cbdata, [&](CallbackSession& s) { return s.cut(false, cnt, ind, val, sense, rhs); });
}

int QVXcbcutp(void* cbdata, int cnt, const int* ind, const double* val, char sense, double rhs) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.cut(true, cnt, ind, val, sense, rhs); });
}

int QVXcbbranch(void* cbdata, int var, double value, int way) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.branch(false, var, value, way); });
}

int QVXcbbranchp(void* cbdata, int var, double value, int way) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.branch(true, var, value, way); });
}

int QVXcbsolution(void* cbdata, const double* sol, double* obj) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.solution(false, sol, obj); });
}

int QVXcbsolutionp(void* cbdata, const double* sol, double* obj) {
  return inStep(cbdata, [&](CallbackSession& s) { return s.solution(true, sol, obj); });
}

}  // extern "C"
