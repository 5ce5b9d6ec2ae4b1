// What the store hands the engines at solve time, and what the engines give back. The store owns
// parameters and logging; the engines see them only through these two interfaces.
#pragma once

#include <string>

#include "core/problem.hpp"

namespace qvx {

// Read access to a model's parameters by canonical name ("MaxTime", "MIP/GapRel", ...).
class ParamView {
 public:
  virtual ~ParamView() = default;
  virtual int getInt(const char* name) const = 0;
  virtual double getDbl(const char* name) const = 0;
  virtual std::string getStr(const char* name) const = 0;
};

// Where solve log lines go; the store routes them by OutputFlag, LogToConsole and LogFile.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void line(const std::string& text) = 0;
  // Whether a line written now would go nowhere: the engines then spare themselves its formatting.
  virtual bool silent() const { return false; }
};

}  // namespace qvx
