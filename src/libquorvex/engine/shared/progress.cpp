/*
 * Implements the solve's log and clock. Progress counts time from its construction, rations
 * progress lines through due, prints through the LogSink with the header written once ahead of the
 * first line, and keeps the first end reason. mutex_ guards the last-line time, the summary, the
 * header flag and the end reason, because Cbc's worker threads report as well. stoppedBeforeStart,
 * MipProgressTable, setStopBound and relativeGap build on it for early stops and the MIP table.
 */
#include "engine/shared/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/version.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

// start_ is taken here, so elapsed and the time limit count from construction.
Progress::Progress(LogSink& sink, double interval, const volatile int* stopFlag)
    : sink_(sink), start_(std::chrono::steady_clock::now()), interval_(interval), stopFlag_(stopFlag) {}

double Progress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double Progress::remaining() const { return hasTimeLimit() ? std::max(0.0, maxTime_ - elapsed()) : 1e20; }

// lastLine_ starts at 0, so the first true comes once a full interval has passed. With interval 1,
// calls at 0.4, 1.2, 1.9 and 2.3 give false, true, false, true.
bool Progress::due() {
  const double now = elapsed();
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - lastLine_ < interval_) return false;
  lastLine_ = now;
  return true;
}

void Progress::print(const char* format, ...) {
  // Formatting the lines of a solve without output took a few per cent of a small re-solve.
  if (sink_.silent()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a line longer than 511 characters.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  // A line printed before engines() writes the header without engine names; an engines() call
  // after that prints nothing.
  if (!headerShown_) showHeader(std::string());
  sink_.line(buffer);
}

void Progress::setSummary(std::string summary) {
  std::lock_guard<std::mutex> lock(mutex_);
  summary_ = std::move(summary);
}

void Progress::engines(const std::string& names) {
  if (sink_.silent()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!headerShown_) showHeader(names);
}

void Progress::showHeader(const std::string& engines) {
  headerShown_ = true;
  std::string version = "Quorvex " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                        std::to_string(kVersionTechnical);
  sink_.line(engines.empty() ? version : version + ": " + engines);
  // The summary appears only if setSummary came before the header was written.
  if (!summary_.empty()) sink_.line(summary_);
}

void Progress::setEndReason(const char* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the pointer is kept, so the text must outlive any later endReason() read. Later reasons
  // are ignored.
  if (!endReason_) endReason_ = why;
}

void Progress::endedBy(const char* why) {
  setEndReason(why);
  print("%s", why);
}

bool stoppedBeforeStart(Progress& progress, Solution& out) {
  if (!progress.mustStop()) return false;
  progress.setEndReason(progress.stopReason());
  progress.print("%s before the solve began", progress.stopReason());
  // The status is set to unknown and no point is filled in.
  out.status = QVX_UNKNOWN;
  return true;
}

void MipProgressTable::row(long long nodes, long long open, bool hasIncumbent, double incumbent, double bound) {
  char openText[24] = "";
  // The column header is printed once, on the first row, with Open only when the engine reports
  // open nodes.
  if (!headerShown_) {
    if (showsOpen_) std::snprintf(openText, sizeof openText, " %10s", "Open");
    progress_->print("%10s%s  %20s  %20s  %9s  %8s", "Nodes", openText, "Incumbent", "Best Bound", "Gap", "Time");
    headerShown_ = true;
  }
  char incumbentText[32] = "-", gapText[16] = "-";
  if (hasIncumbent) {
    std::snprintf(incumbentText, sizeof incumbentText, "%.10e", incumbent);
    std::snprintf(gapText, sizeof gapText, "%.2f%%", 100.0 * relativeGap(incumbent, bound));
  }
  if (showsOpen_) std::snprintf(openText, sizeof openText, " %10lld", open);
  progress_->print("%10lld%s  %20s  %20.10e  %9s  %7.0fs", nodes, openText, incumbentText, bound, gapText,
                   progress_->elapsed());
}

void setStopBound(double bound, int sense, Solution& out) {
  // An infinite bound gives hasBound false and dualObjVal -sense * infinity. With sense 1, objVal
  // 10 and bound 10.0001, the bound is pulled back to 10 and both gaps become 0.
  out.hasBound = std::isfinite(bound);
  out.dualObjVal = out.hasBound ? bound : -sense * std::numeric_limits<double>::infinity();
  if (!out.hasSolution) return;
  // A point within the feasibility tolerance may lie a little past the optimum; the bound stays on its side.
  if (sense * (out.dualObjVal - out.objVal) > 0.0) out.dualObjVal = out.objVal;
  out.gapAbs = std::fabs(out.objVal - out.dualObjVal);
  out.gapRel = relativeGap(out.objVal, out.dualObjVal);
}

double relativeGap(double primal, double bound) {
  // Primal 100 and bound 95 give 0.05. A difference of at most 1e-10 gives 0 even at primal 0,
  // while any other gap at primal near 0 is infinite.
  if (!std::isfinite(primal) || std::fabs(primal) >= 1e20) return std::numeric_limits<double>::infinity();
  const double diff = std::fabs(primal - bound);
  if (diff <= 1e-10) return 0.0;
  return std::fabs(primal) > 1e-10 ? diff / std::fabs(primal) : std::numeric_limits<double>::infinity();
}

}  // namespace qvx::engine
