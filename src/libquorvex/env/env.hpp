// An environment: a set of parameter values and the log they route to. A standalone environment is made by
// QVXemptyenv/QVXloadenv; every model owns one more, a copy of the environment it was made under.
#pragma once

#include <memory>
#include <string>

#include "core/engine_api.hpp"
#include "log/log_file.hpp"
#include "params/params.hpp"

namespace qvx {

class Env final : public LogSink {
 public:
  Env() = default;
  // A model's copy: the same values, started, logging to the same open file.
  Env(const Env& other) = default;
  Env& operator=(const Env&) = delete;

  Params& params() { return params_; }
  const Params& params() const { return params_; }

  bool started() const { return started_; }
  // Opens the log file that LogFile names. Starting a started environment does nothing.
  void start();

  // Changes of parameters that may name another log file: the old file is closed and, once started, the new
  // one opened. On failure nothing has changed.
  void setStr(const char* name, const char* value);
  void setParams(Params values);
  void resetParams();

  // Writes one line to the log as OutputFlag, LogToConsole and LogFile say.
  void line(const std::string& text) override;
  bool silent() const override { return !params_.outputFlag(); }
  // Writes one line to the log file alone (as OutputFlag and LogFile say): a failure the caller is told of.
  void fileLine(const std::string& text);

 private:
  void commit(Params&& values);

  Params params_;
  bool started_ = false;
  std::shared_ptr<LogFile> log_;
};

}  // namespace qvx
