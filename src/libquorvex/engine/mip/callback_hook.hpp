// A user's MIP callback as the store registered it, handed to the engines with each solve.
#pragma once

#include "quorvex.h"

namespace qvx::engine {

struct UserCallback {
  QVXcallback fn = nullptr;
  QVXmodel* model = nullptr;
  void* usrdata = nullptr;

  explicit operator bool() const { return fn != nullptr; }
};

}  // namespace qvx::engine
