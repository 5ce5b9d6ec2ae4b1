// The one exception type inside the library. Every C entry point catches it and returns its code, so no
// exception ever crosses the C boundary.
#pragma once

#include <stdexcept>
#include <string>

#include "quorvex_codes.h"

namespace qvx {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace qvx
