// The parameters the engines honour, read once per solve from the model's own parameter set.
#pragma once

#include "core/engine_api.hpp"

namespace qvx::engine {

enum class LpMethod { Automatic, Primal, Dual, Barrier };

struct Settings {
  LpMethod method = LpMethod::Automatic;
  bool presolve = true;
  double maxTime = 1e20;  // seconds; >= 1e20 means none, 0 stops before any work
  int spxMaxIterations = -1;  // -1: none
  double primalTol = 1e-6, dualTol = 1e-7;
  double intTol = 1e-6;
  double gapAbs = 1e-9, gapRel = 1e-4;
  long maxNodes = -1, maxSols = -1, maxStallingNodes = -1;  // -1: none
  double cutoff = 1e20;  // in the user's sense; infinite means none
  double bigM = 0.0;     // indicators whose needed M is at most this are linearised with big-M
  int poolSize = 1;
  int numThreads = 1;
  int levelCuts = -1, levelHeurs = -1;
  bool lazyConstraints = false;  // cuts a callback gives at MIPSOL are lazy rows

  bool hasTimeLimit() const { return maxTime >= 0.0 && maxTime < 1e20; }
  bool hasCutoff() const { return cutoff > -1e20 && cutoff < 1e20; }
};

Settings readSettings(const ParamView& params);

}  // namespace qvx::engine
