// Checks of caller input, shared by every building call. Each throws the qvx::Error the C API returns.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/problem.hpp"

namespace qvx {

// A count must not be negative, and an array it describes must be there.
void checkCount(std::int64_t n);
void checkArray(const void* p, std::int64_t n);

// A coefficient must be finite and below the infinity threshold in magnitude: there it cannot mean infinity, and
// the engines assert on such values.
double checkedCoeff(double v);
// A bound or right-hand side may be infinite (|v| >= 1e20 is an open side, stored as +-1e20), never NaN.
double checkedBound(double v);
// A lower side may not be +infinity, an upper side not -infinity: no point meets them.
double checkedLower(double v);
double checkedUpper(double v);
// The sides of "expression sense rhs", checked as above.
void checkedSides(char sense, double rhs, double& lb, double& ub);
// Names longer than QVX_MAX_NAMELEN bytes are refused with code.
void checkName(const char* name, int code);
// One of C B I S N (lower case accepted), returned in upper case.
char checkedVtype(char t);
// One of '<', '>', '='.
char checkedSense(char s);

// Row or matrix starts: beg[0] == 0, nondecreasing, none beyond nnz.
void checkStarts(std::int64_t n, const Index* beg, std::int64_t nnz);

// Every index in [0, limit), else rangeCode; with distinct, no index twice, else QVX_MODEL_INPUT_ERROR.
// Strictly ascending input needs no scratch; anything else is checked with marks sized to limit.
class IndexMarks {
 public:
  void check(std::int64_t n, const Index* ind, Index limit, int rangeCode, bool distinct);

 private:
  std::vector<std::uint32_t> stamp_;
  std::uint32_t now_ = 0;
};

}  // namespace qvx
