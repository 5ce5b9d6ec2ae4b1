// The values of all parameters of one environment.
#pragma once

#include <string>

#include "core/engine_api.hpp"
#include "params/param_table.hpp"

namespace qvx {

// Throws qvx::Error(QVX_PARAM_SET_ERROR) when value lies outside the parameter's range.
void checkRange(const ParamDef& p, double value);

class Params final : public ParamView {
 public:
  Params();

  // Setters throw qvx::Error(QVX_PARAM_SET_ERROR) for an unknown name, a parameter of another type or a
  // value out of range; getters throw QVX_PARAM_GET_ERROR for an unknown name or another type.
  void setInt(const char* name, int value);
  void setDbl(const char* name, double value);
  void setStr(const char* name, const char* value);
  int getInt(const char* name) const override;
  double getDbl(const char* name) const override;
  std::string getStr(const char* name) const override;

  const ParamDef& lookup(const char* name, ParamType type, int code) const;
  int intValue(const ParamDef& p) const { return ints_[p.slot]; }
  double dblValue(const ParamDef& p) const { return dbls_[p.slot]; }

  bool outputFlag() const { return ints_[4] != 0; }
  bool logToConsole() const { return ints_[5] != 0; }
  const std::string& logFile() const { return logFile_; }

  void reset();

 private:
  int ints_[kNumIntParams];
  double dbls_[kNumDblParams];
  std::string logFile_;
};

}  // namespace qvx
