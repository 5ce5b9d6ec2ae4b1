/*
 * Holds one environment's parameter values: ints and doubles in arrays indexed by each row's slot,
 * and the single string in logFile_. Every named get or set goes through lookup(), which finds the
 * row and checks its type; setters also check the value.
 */
#include "params/params.hpp"

#include <cstdio>
#include <cstring>

#include "core/error.hpp"

namespace qvx {
namespace {

std::string quoted(const char* name) { return std::string("'") + (name ? name : "(null)") + "'"; }

void checkStringValue(const char* value) {
  if (!value) throw Error(QVX_PARAM_SET_ERROR, "String parameter value is NULL");
  // A value whose length reaches QVX_MAX_STRLEN is refused.
  if (std::strlen(value) >= QVX_MAX_STRLEN) throw Error(QVX_PARAM_SET_ERROR, "String parameter value too long");
}

}  // namespace

void checkRange(const ParamDef& p, double value) {
  // Written negated so that NaN, which fails every comparison, is refused too; setDbl("MaxTime",
  // -1) fails here because -1 < 0.
  if (!(value >= p.min && value <= p.max)) {
    char text[160];
    std::snprintf(text, sizeof text, "Value %.15g is outside [%.15g, %.15g], the range of parameter ", value, p.min,
                  p.max);
    throw Error(QVX_PARAM_SET_ERROR, text + std::string(p.name));
  }
}

Params::Params() { reset(); }

void Params::reset() {
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& p = paramTable()[i];
    // The table's int defaults are all whole numbers, so the cast is exact.
    if (p.type == ParamType::Int) ints_[p.slot] = static_cast<int>(p.def);
    if (p.type == ParamType::Dbl) dbls_[p.slot] = p.def;
  }
  logFile_.clear();
}

// code lets setters and getters report the same failures under their own error codes.
const ParamDef& Params::lookup(const char* name, ParamType type, int code) const {
  const ParamDef* p = findParam(name);
  if (!p) throw Error(code, "Unknown parameter " + quoted(name));
  if (p->type != type) throw Error(code, std::string("Parameter ") + p->name + " has another type");
  return *p;
}

void Params::setInt(const char* name, int value) {
  const ParamDef& p = lookup(name, ParamType::Int, QVX_PARAM_SET_ERROR);
  checkRange(p, value);
  ints_[p.slot] = value;
}

void Params::setDbl(const char* name, double value) {
  const ParamDef& p = lookup(name, ParamType::Dbl, QVX_PARAM_SET_ERROR);
  checkRange(p, value);
  dbls_[p.slot] = value;
}

void Params::setStr(const char* name, const char* value) {
  // LogFile is the only string parameter, so the lookup only checks the name, and logFile_ takes
  // the value.
  lookup(name, ParamType::Str, QVX_PARAM_SET_ERROR);
  checkStringValue(value);
  logFile_ = value;
}

int Params::getInt(const char* name) const { return ints_[lookup(name, ParamType::Int, QVX_PARAM_GET_ERROR).slot]; }

double Params::getDbl(const char* name) const {
  return dbls_[lookup(name, ParamType::Dbl, QVX_PARAM_GET_ERROR).slot];
}

std::string Params::getStr(const char* name) const {
  lookup(name, ParamType::Str, QVX_PARAM_GET_ERROR);
  return logFile_;
}

}  // namespace qvx
