/*
 * Validates what callers pass to model-building calls and throws a qvx::Error with a fitting code.
 * Bounds are clamped to ±kInfinity, coefficients must stay below it, and IndexMarks checks index
 * arrays for range and repeats, reusing its marks across calls.
 */
#include "store/input_check.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvx {

namespace {

std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

}  // namespace

void checkCount(std::int64_t n) {
  if (n < 0) throw Error(QVX_INVALID_ARGUMENT, "Negative count");
}

void checkArray(const void* p, std::int64_t n) {
  checkCount(n);
  // A null array is accepted with a zero count.
  if (n > 0 && !p) throw Error(QVX_INVALID_ARGUMENT, "NULL array with a positive count");
}

double checkedCoeff(double v) {
  if (std::isnan(v)) throw Error(QVX_MODEL_INPUT_ERROR, "A coefficient is NaN");
  // The negated test also refuses an infinite coefficient; NaN is caught first only to get its own
  // message.
  if (!(std::fabs(v) < kInfinity))
    throw Error(QVX_MODEL_INPUT_ERROR, "Coefficient " + shown(v) + " is refused: a magnitude of 1e20 or more means "
                                       "infinity, which only bounds may take");
  return v;
}

double checkedBound(double v) {
  if (std::isnan(v))
    throw Error(QVX_MODEL_INPUT_ERROR, "A bound is NaN (a missing value, or None from Python): give a number, with "
                                       "1e20 or more for no bound");
  // Any magnitude at the threshold or beyond becomes exactly ±kInfinity: 3e25 and -inf both end up
  // as stored infinities.
  if (v >= kInfinity) return kInfinity;
  if (v <= -kInfinity) return -kInfinity;
  return v;
}

double checkedLower(double v) {
  const double bound = checkedBound(v);
  if (bound >= kInfinity)
    throw Error(QVX_MODEL_INPUT_ERROR, "Lower bound " + shown(v) + " is refused: it means +infinity, which no value meets");
  return bound;
}

double checkedUpper(double v) {
  const double bound = checkedBound(v);
  if (bound <= -kInfinity)
    throw Error(QVX_MODEL_INPUT_ERROR, "Upper bound " + shown(v) + " is refused: it means -infinity, which no value meets");
  return bound;
}

void checkedSides(char sense, double rhs, double& lb, double& ub) {
  checkedSense(sense);
  // '<' leaves lb open and '>' leaves ub open; '=' checks rhs as both sides, so "= 1e30" is
  // refused by checkedLower.
  lb = sense == '<' ? -kInfinity : checkedLower(rhs);
  ub = sense == '>' ? kInfinity : checkedUpper(rhs);
}

// A null name is accepted.
void checkName(const char* name, int code) {
  if (name && std::strlen(name) > QVX_MAX_NAMELEN)
    throw Error(code, "Name longer than " + std::to_string(QVX_MAX_NAMELEN) + " bytes");
}

char checkedVtype(char t) {
  switch (t) {
    case 'C': case 'B': case 'I': case 'S': case 'N': return t;
    case 'c': case 'b': case 'i': case 's': case 'n': return static_cast<char>(t - 'a' + 'A');
    default:
      throw Error(QVX_MODEL_INPUT_ERROR, "Variable type '" + std::string(1, t) + "' is none of C (continuous), "
                                         "B (binary), I (integer), S (semi-continuous), N (semi-integer)");
  }
}

char checkedSense(char s) {
  if (s != '<' && s != '>' && s != '=') throw Error(QVX_MODEL_INPUT_ERROR, "Sense must be '<', '>' or '='");
  return s;
}

void checkStarts(std::int64_t n, const Index* beg, std::int64_t nnz) {
  if (n == 0) return;
  if (!beg) {
    if (nnz == 0) return;
    throw Error(QVX_INVALID_ARGUMENT, "NULL start array with nonzeros");
  }
  if (beg[0] != 0) throw Error(QVX_MODEL_INPUT_ERROR, "The first start must be 0");
  for (std::int64_t k = 1; k < n; ++k)
    if (beg[k] < beg[k - 1]) throw Error(QVX_MODEL_INPUT_ERROR, "Starts decrease");
  // Starts that never decrease are all at most beg[n-1], so checking the last one against nnz
  // covers every start: {0,2,2,5} passes with nnz 5 and fails with 4.
  if (beg[n - 1] > nnz) throw Error(QVX_MODEL_INPUT_ERROR, "Start beyond the number of nonzeros");
}

// One pass checks ranges and notes whether the input strictly ascends, which alone proves it
// distinct and skips the marks.
void IndexMarks::check(std::int64_t n, const Index* ind, Index limit, int rangeCode, bool distinct) {
  bool ascending = true;
  for (std::int64_t k = 0; k < n; ++k) {
    if (ind[k] < 0 || ind[k] >= limit) throw Error(rangeCode, "Index " + std::to_string(ind[k]) + " out of range");
    if (k > 0 && ind[k] <= ind[k - 1]) ascending = false;
  }
  if (!distinct || ascending) return;
  if (stamp_.size() < static_cast<std::size_t>(limit)) stamp_.resize(limit, 0);
  // Each call takes a new stamp, so marks left by earlier calls never match and need no clearing,
  // except when the 32-bit counter wraps to 0.
  if (++now_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    now_ = 1;
  }
  for (std::int64_t k = 0; k < n; ++k) {
    // For ind {3,1,3}, 3 and 1 are stamped, then the second 3 meets the current stamp and is
    // reported as repeated.
    if (stamp_[ind[k]] == now_) throw Error(QVX_MODEL_INPUT_ERROR, "Index " + std::to_string(ind[k]) + " repeated");
    stamp_[ind[k]] = now_;
  }
}

}  // namespace qvx
