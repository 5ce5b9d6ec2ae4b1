// The solve log: a header, progress lines at a steady interval and a summary, all through the model's LogSink.
#pragma once

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>

#include "core/engine_api.hpp"

namespace qvx::engine {

class Progress {
 public:
  explicit Progress(LogSink& sink, double interval = 1.0);

  double elapsed() const;
  // True at most once per interval, so a tight engine loop can ask at every step.
  bool due();
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  // Cbc's worker threads report nodes too when NumThreads asks for them.
  std::mutex mutex_;
  LogSink& sink_;
  std::chrono::steady_clock::time_point start_;
  double interval_;
  double lastLine_ = 0.0;
};

// The MIP progress table every engine prints: a header before the first row, then one row per call.
class MipProgressTable {
 public:
  explicit MipProgressTable(Progress& progress) : progress_(&progress) {}
  // open < 0: the engine does not tell; incumbent is ignored without one.
  void row(long long nodes, long long open, bool hasIncumbent, double incumbent, double bound);

 private:
  Progress* progress_;
  bool headerShown_ = false;
};

// A relative gap as mature solvers print it: |primal - bound| / |primal|, infinite without an incumbent.
double relativeGap(double primal, double bound);

}  // namespace qvx::engine
