// What the last failed call of this thread said about its failure (the file and line, the value refused), kept
// until the next call, so that QVXexplainerror can give it to a caller whose log is off. Kept per thread, as
// errno is: calls on other models and threads must not overwrite the detail a caller is about to read.
#pragma once

#include <string>

namespace qvx::api {

// Forgets the detail: every guarded call starts with it.
void clearFailureDetail();
// Keeps code and its detail (ignored when empty).
void recordFailureDetail(int code, const std::string& detail);
// The detail of the last failed call on this thread when it returned code, then the code's own explanation (what
// was refused comes first); the explanation alone otherwise.
// Valid until the next call on this thread.
const char* explainFailure(int code, const char* explanation);

}  // namespace qvx::api
