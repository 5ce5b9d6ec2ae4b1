/*
 * Runs Cbc's own driver on a model, with a command line built from the settings and passed through
 * CbcMain0 and then CbcMain1. A mutex shared by the whole process, taken by DefaultStrategyTurn
 * only when it is free, lets one solve at a time take this route. Only linear models without SOS
 * or semi-continuous columns fit it.
 */
#include "engine/mip_default.hpp"

#include <CbcSolver.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qvx::engine {

namespace {

// A function-local static, so every solve in the process shares this one mutex, built on first
// use.
std::mutex& routeMutex() {
  static std::mutex m;
  return m;
}

// Answers 0 to every call the driver makes to it.
int noCallback(CbcModel*, int) { return 0; }

// The driver's command line for one solve.
class Arguments {
 public:
  Arguments() { args_.push_back("quorvex"); }

  Arguments& add(const char* name, const char* value = nullptr) {
    args_.push_back(name);
    if (value) args_.push_back(value);
    return *this;
  }
  Arguments& add(const char* name, double value) {
    // "%.17g" prints enough digits for the double to read back exactly, and 32 chars hold any such
    // text.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return add(name, text);
  }
  Arguments& add(const char* name, long value) {
    // Capped at the largest 32-bit int, so a value of 5e9 is passed as 2147483647.
    return add(name, std::to_string(std::min<long>(value, 2147483647L)).c_str());
  }

  int count() const { return static_cast<int>(args_.size()); }
  // These pointers stay valid only while this Arguments lives and is left unchanged.
  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const std::string& a : args_) out.push_back(a.c_str());
    return out;
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

// try_to_lock means building a turn never waits: lock_ owns the mutex only when no other turn
// holds it.
DefaultStrategyTurn::DefaultStrategyTurn() : lock_(routeMutex(), std::try_to_lock) {}

bool defaultStrategyFits(const MipModel& m, bool quadratic) {
  return !quadratic && m.sos.empty() && m.lotsizes.empty();
}

void branchAndBoundWithDefaults(CbcModel& model, const Settings& s, double elapsed, double internalCutoff) {
  Arguments a;
  a.add("-log", "0").add("-slog", "0").add("-timeMode", "elapsed");
  // Time already spent is subtracted, and the floor at 0 keeps a spent budget from passing a
  // negative limit.
  if (s.hasTimeLimit()) a.add("-seconds", std::max(0.0, s.maxTime - elapsed));
  if (s.maxNodes >= 0) a.add("-maxNodes", s.maxNodes);
  // Small models finish subtrees inside Clp, and each such subtree counts as one node against the limits: a node
  // limit must see every node.
  if (s.maxNodes >= 0 || s.maxStallingNodes > 0) a.add("-depthMiniBab", "-999");
  if (s.maxSols > 0) a.add("-maxSolutions", s.maxSols);
  a.add("-allowableGap", s.gapAbs).add("-ratioGap", s.gapRel).add("-integerTolerance", s.intTol);
  a.add("-primalTolerance", s.primalTol).add("-dualTolerance", s.dualTol);
  if (s.hasCutoff()) a.add("-cutoff", internalCutoff);
  a.add("-maxSavedSolutions", static_cast<long>(s.poolSize));
  if (s.numThreads > 1) a.add("-threads", static_cast<long>(s.numThreads));
  if (!s.presolve) a.add("-preprocess", "off");
  if (s.levelCuts == 0) a.add("-cuts", "off");
  if (s.levelHeurs == 0) a.add("-heuristics", "off");
  a.add("-solve").add("-quit");

  // CbcMain0 fills data with the driver's defaults before CbcMain1 reads the arguments. argv is
  // kept in a local so the pointers outlive the call.
  CbcSolverUsefulData data;
  data.noPrinting_ = true;
  CbcMain0(model, data);
  std::vector<const char*> argv = a.pointers();
  CbcMain1(a.count(), argv.data(), model, noCallback, data);
}

}  // namespace qvx::engine
