/*
 * Keeps an environment's parameters and its open log file in step: commit opens any newly named
 * file before it replaces log_ or params_, so a failed open leaves both as they were, and line and
 * fileLine route text by the current values.
 */
#include "env/env.hpp"

#include <utility>

namespace qvx {

void Env::start() {
  if (started_) return;
  if (!params_.logFile().empty()) log_ = std::make_shared<LogFile>(params_.logFile());
  started_ = true;
}

void Env::commit(Params&& values) {
  const std::string& path = values.logFile();
  // An unchanged path keeps the shared open file; before start, or for an empty path, log_ becomes
  // null.
  if (!log_ || log_->path() != path) {
    std::shared_ptr<LogFile> opened;
    if (started_ && !path.empty()) opened = std::make_shared<LogFile>(path);
    log_ = std::move(opened);
  }
  params_ = std::move(values);
}

void Env::setStr(const char* name, const char* value) {
  Params next = params_;
  next.setStr(name, value);
  commit(std::move(next));
}

void Env::setParams(Params values) { commit(std::move(values)); }

void Env::resetParams() { commit(Params()); }

void Env::line(const std::string& text) {
  routeLogLine(params_.outputFlag(), params_.logToConsole(), log_.get(), text);
}

void Env::fileLine(const std::string& text) { routeLogLine(params_.outputFlag(), false, log_.get(), text); }

}  // namespace qvx
