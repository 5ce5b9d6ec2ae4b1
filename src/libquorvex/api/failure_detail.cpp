#include "api/failure_detail.hpp"

namespace qvx::api {
namespace {

struct FailureDetail {
  int code = 0;
  std::string detail;
  std::string explanation;  // the text handed out last, which must outlive the call that made it
};

thread_local FailureDetail tLast;

}  // namespace

void clearFailureDetail() {
  tLast.code = 0;
  tLast.detail.clear();
}

void recordFailureDetail(int code, const std::string& detail) {
  tLast.code = detail.empty() ? 0 : code;
  tLast.detail = detail;
}

const char* explainFailure(int code, const char* explanation) {
  if (code == 0 || code != tLast.code) return explanation;
  tLast.explanation = std::string(explanation) + ": " + tLast.detail;
  return tLast.explanation.c_str();
}

}  // namespace qvx::api
