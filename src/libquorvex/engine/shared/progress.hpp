// The solve log (a header, progress lines at a steady interval and a summary, all through the model's LogSink),
// the solve's clock, and the two reasons every engine stops early: MaxTime passed, or a stop asked from outside.
#pragma once

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>

#include "core/engine_api.hpp"

namespace qvx::engine {

class Progress {
 public:
  // stopFlag (may be null) is the caller's: nonzero asks the solve to stop; it may be set from a signal handler.
  explicit Progress(LogSink& sink, double interval = 1.0, const volatile int* stopFlag = nullptr);

  double elapsed() const;
  // maxTime < 0 means no limit. Set once the parameters are read, before an engine starts.
  void setTimeLimit(double maxTime) { maxTime_ = maxTime; }
  bool hasTimeLimit() const { return maxTime_ >= 0.0; }
  // Seconds left before MaxTime (never negative), or a huge value without a limit: for the engines' own limits.
  double remaining() const;
  bool timeUp() const { return hasTimeLimit() && elapsed() >= maxTime_; }
  bool stopRequested() const { return stopFlag_ && __atomic_load_n(stopFlag_, __ATOMIC_RELAXED) != 0; }
  // Polled by the engines between their steps.
  bool mustStop() const { return stopRequested() || timeUp(); }
  const char* stopReason() const { return stopRequested() ? "Interrupted" : "Time limit reached"; }
  // True at most once per interval, so a tight engine loop can ask at every step.
  bool due();
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The log starts with the version and the engines in use, then the model's summary: the summary is held until
  // the room that solves the model names its engines, or until another line comes first.
  void setSummary(std::string summary);
  void engines(const std::string& names);
  // Why the solve ended short of an answer (a limit, a check the answer failed), for the log's last line; the
  // first reason given stands.
  void setEndReason(const char* why);
  // Records why and prints it.
  void endedBy(const char* why);
  const char* endReason() const { return endReason_; }

 private:
  // Cbc's worker threads report nodes too when NumThreads asks for them.
  std::mutex mutex_;
  LogSink& sink_;
  std::chrono::steady_clock::time_point start_;
  double interval_;
  double lastLine_ = 0.0;
  const volatile int* stopFlag_;
  double maxTime_ = -1.0;
  std::string summary_;
  bool headerShown_ = false;
  const char* endReason_ = nullptr;

  void showHeader(const std::string& engines);  // with mutex_ held
};

// True when a solve must not start (MaxTime 0, or a stop already asked): logs why and leaves out without a point.
bool stoppedBeforeStart(Progress& progress, Solution& out);

// The MIP progress table every engine prints: a header before the first row, then one row per call. An engine
// that does not tell its open nodes gets no Open column, which would stay empty.
class MipProgressTable {
 public:
  MipProgressTable(Progress& progress, bool showsOpen) : progress_(&progress), showsOpen_(showsOpen) {}
  // open is ignored without the Open column, incumbent without an incumbent.
  void row(long long nodes, long long open, bool hasIncumbent, double incumbent, double bound);

 private:
  Progress* progress_;
  bool showsOpen_;
  bool headerShown_ = false;
};

// What a solve cut short by a limit or a stop reports as its bound: bound (in the user's objective) where it is
// finite, no closer to the point's objective than the point itself; else none (see Solution::hasBound). The gaps
// follow.
void setStopBound(double bound, int sense, Solution& out);

// A relative gap as mature solvers print it: |primal - bound| / |primal|, infinite without an incumbent.
double relativeGap(double primal, double bound);

}  // namespace qvx::engine
