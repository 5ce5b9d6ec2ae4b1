#include "api/failure_detail.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qvx::api {
namespace {

// Plain buffers, with nothing to destroy: a call made while the process exits (a static object freeing its model)
// may come after this thread's destructors have run.
constexpr int kTextSize = 2048;

struct FailureDetail {
  bool kept = false;  // counted in gThreadsKeeping
  int code = 0;
  char detail[kTextSize];
  char explanation[2 * kTextSize];  // the text handed out last, which must outlive the call that made it
};

thread_local FailureDetail tLast;

// How many threads keep a detail. While none does, a call that succeeds has nothing to forget and skips the lookup of
// its thread's storage, a call into the dynamic linker that a one-value attribute read would otherwise pay every
// time. A thread that keeps a detail counted itself, so it always sees a count above zero; one that ends keeping a
// detail leaves every thread the lookup, as before.
std::atomic<int> gThreadsKeeping{0};

}  // namespace

void clearFailureDetail() {
  if (gThreadsKeeping.load(std::memory_order_relaxed) == 0) return;
  FailureDetail& last = tLast;
  if (!last.kept) return;
  last.kept = false;
  last.code = 0;
  last.detail[0] = '\0';
  gThreadsKeeping.fetch_sub(1, std::memory_order_relaxed);
}

void recordFailureDetail(int code, const std::string& detail) {
  if (!tLast.kept) {
    tLast.kept = true;
    gThreadsKeeping.fetch_add(1, std::memory_order_relaxed);
  }
  tLast.code = detail.empty() ? 0 : code;
  std::snprintf(tLast.detail, sizeof tLast.detail, "%s", detail.c_str());
}

const char* explainFailure(int code, const char* explanation) {
  // A detail in the explanation's own words adds nothing to it.
  if (code == 0 || code != tLast.code || std::strcmp(tLast.detail, explanation) == 0) return explanation;
  std::snprintf(tLast.explanation, sizeof tLast.explanation, "%.*s. %.*s", kTextSize - 1, tLast.detail,
                kTextSize / 2, explanation);
  return tLast.explanation;
}

}  // namespace qvx::api
