/*
 * Reads the engine's parameters into one Settings value: the method code becomes an LpMethod,
 * non-positive count limits become -1, and tolerances that are not positive and finite keep the
 * defaults Settings starts with.
 */
#include "engine/settings.hpp"

#include <algorithm>
#include <cmath>

namespace qvx::engine {

namespace {

// Codes 0, 1 and 2 pick primal, dual and barrier; every other code, negative ones included, gives
// Automatic.
LpMethod methodFromCode(int code) {
  switch (code) {
    case 0: return LpMethod::Primal;
    case 1: return LpMethod::Dual;
    case 2: return LpMethod::Barrier;
    default: return LpMethod::Automatic;
  }
}

// A non-positive count means "no limit" for every count limit below.
long countLimit(int value) { return value > 0 ? value : -1; }

// Zero, negative, NaN and infinite values all give the fallback: a tolerance of -1e-6 keeps the
// default.
double positiveOr(double value, double fallback) { return value > 0.0 && std::isfinite(value) ? value : fallback; }

}  // namespace

Settings readSettings(const ParamView& params) {
  Settings s;
  s.method = methodFromCode(params.getInt("Method"));
  s.presolve = params.getInt("Presolve") != 0;
  s.maxTime = params.getDbl("MaxTime");
  // The cast back to int cannot overflow, since countLimit returns either its int argument or -1.
  s.spxMaxIterations = static_cast<int>(countLimit(params.getInt("SPX/MaxIterations")));
  s.ipmMaxIterations = static_cast<int>(countLimit(params.getInt("IPM/MaxIterations")));
  s.primalTol = positiveOr(params.getDbl("SPX/PrimalTolerance"), s.primalTol);
  s.dualTol = positiveOr(params.getDbl("SPX/DualTolerance"), s.dualTol);
  s.ipmPrimalTol = positiveOr(params.getDbl("IPM/PrimalTolerance"), s.ipmPrimalTol);
  s.ipmDualTol = positiveOr(params.getDbl("IPM/DualTolerance"), s.ipmDualTol);
  s.ipmGapTol = positiveOr(params.getDbl("IPM/GapTolerance"), s.ipmGapTol);
  s.intTol = positiveOr(params.getDbl("MIP/IntegerTolerance"), s.intTol);
  // Negative gaps are clamped to 0 instead of rejected.
  s.gapAbs = std::max(0.0, params.getDbl("MIP/GapAbs"));
  s.gapRel = std::max(0.0, params.getDbl("MIP/GapRel"));
  s.maxNodes = countLimit(params.getInt("MIP/MaxNodes"));
  s.maxSols = countLimit(params.getInt("MIP/MaxSols"));
  s.maxStallingNodes = countLimit(params.getInt("MIP/MaxStallingNodes"));
  s.cutoff = params.getDbl("MIP/Cutoff");
  s.bigM = std::max(0.0, params.getDbl("MIP/LinearizationBigM"));
  // Any value below 1 still leaves room for one pool solution.
  s.poolSize = std::max(1, params.getInt("MIP/SolutionPoolSize"));
  s.numThreads = params.getInt("NumThreads");
  s.levelCuts = params.getInt("MIP/LevelCuts");
  s.levelHeurs = params.getInt("MIP/LevelHeurs");
  return s;
}

}  // namespace qvx::engine
