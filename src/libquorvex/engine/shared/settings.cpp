/*
 * Reads the solve parameters into Settings, turning codes and sentinel values into the forms the
 * engines use. Unknown method codes become Automatic. Tolerances that are not positive and finite
 * keep Settings' defaults, and negative gaps and big-M become 0. Counts use -1 for no limit.
 */
#include "engine/shared/settings.hpp"

#include <algorithm>
#include <cmath>

namespace qvx::engine {

namespace {

LpMethod methodFromCode(int code) {
  switch (code) {
    case 0: return LpMethod::Primal;
    case 1: return LpMethod::Dual;
    case 2: return LpMethod::Barrier;
    // A code of -1 or 3 means Automatic.
    default: return LpMethod::Automatic;
  }
}

// A negative count means "no limit"; so does zero where a limit of zero would stop before anything is done.
long countLimit(int value, bool zeroMeansNone = true) {
  // countLimit(0) gives -1, countLimit(0, false) gives 0, countLimit(-5, false) gives -1, and
  // countLimit(7) gives 7.
  return value > 0 || (value == 0 && !zeroMeansNone) ? value : -1;
}

// NaN fails the comparison, so it takes the fallback as well.
double positiveOr(double value, double fallback) { return value > 0.0 && std::isfinite(value) ? value : fallback; }

}  // namespace

Settings readSettings(const ParamView& params) {
  Settings s;
  s.method = methodFromCode(params.getInt("Method"));
  s.presolve = params.getInt("Presolve") != 0;
  s.maxTime = params.getDbl("MaxTime");
  // Zero is kept here as a real limit of zero iterations.
  s.spxMaxIterations = static_cast<int>(countLimit(params.getInt("SPX/MaxIterations"), false));
  s.primalTol = positiveOr(params.getDbl("SPX/PrimalTolerance"), s.primalTol);
  s.dualTol = positiveOr(params.getDbl("SPX/DualTolerance"), s.dualTol);
  s.intTol = positiveOr(params.getDbl("MIP/IntegerTolerance"), s.intTol);
  s.gapAbs = std::max(0.0, params.getDbl("MIP/GapAbs"));
  s.gapRel = std::max(0.0, params.getDbl("MIP/GapRel"));
  s.maxNodes = countLimit(params.getInt("MIP/MaxNodes"), false);  // 0: the root node only
  s.maxSols = countLimit(params.getInt("MIP/MaxSols"));
  s.maxStallingNodes = countLimit(params.getInt("MIP/MaxStallingNodes"));
  s.cutoff = params.getDbl("MIP/Cutoff");
  s.bigM = std::max(0.0, params.getDbl("MIP/LinearizationBigM"));
  // The pool holds at least one solution.
  s.poolSize = std::max(1, params.getInt("MIP/SolutionPoolSize"));
  s.numThreads = params.getInt("NumThreads");
  s.levelCuts = params.getInt("MIP/LevelCuts");
  s.levelHeurs = params.getInt("MIP/LevelHeurs");
  s.lazyConstraints = params.getInt("MIP/EnableLazyConstr") != 0;
  return s;
}

}  // namespace qvx::engine
