#include "api/failure_detail.hpp"

#include <cstdio>

namespace qvx::api {
namespace {

// Plain buffers, with nothing to destroy: a call made while the process exits (a static object freeing its model)
// may come after this thread's destructors have run.
constexpr int kTextSize = 2048;

struct FailureDetail {
  int code = 0;
  char detail[kTextSize];
  char explanation[2 * kTextSize];  // the text handed out last, which must outlive the call that made it
};

thread_local FailureDetail tLast;

}  // namespace

void clearFailureDetail() {
  tLast.code = 0;
  tLast.detail[0] = '\0';
}

void recordFailureDetail(int code, const std::string& detail) {
  tLast.code = detail.empty() ? 0 : code;
  std::snprintf(tLast.detail, sizeof tLast.detail, "%s", detail.c_str());
}

const char* explainFailure(int code, const char* explanation) {
  if (code == 0 || code != tLast.code) return explanation;
  std::snprintf(tLast.explanation, sizeof tLast.explanation, "%.*s: %.*s", kTextSize / 2, explanation,
                kTextSize - 1, tLast.detail);
  return tLast.explanation;
}

}  // namespace qvx::api
