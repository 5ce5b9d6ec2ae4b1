/*
 * Defines every parameter in one static table and finds rows by name through a NameLookup built on
 * first use. Each row gives a name, type, slot, range and default, and Params keeps the values in
 * arrays indexed by slot.
 */
#include "params/param_table.hpp"

#include <climits>

#include "params/name_lookup.hpp"

namespace qvx {
namespace {

// INT_MAX as a double, the upper end of the int ranges that have no smaller limit.
constexpr double kIntMax = INT_MAX;
constexpr ParamType I = ParamType::Int;
constexpr ParamType D = ParamType::Dbl;

// Slots must run 0 to 31 over the int rows and 0 to 11 over the double rows, in step with the
// arrays of Params, which also reads slots 4 and 5 directly as OutputFlag and LogToConsole.
const ParamDef kParams[kNumParams] = {
    {"Method", I, 0, -1, 3, -1},
    {"PostScaling", I, 1, -1, 1, -1},
    {"Presolve", I, 2, -1, 2, -1},
    {"Dualization", I, 3, -1, 1, -1},
    {"OutputFlag", I, 4, 0, 1, 1},
    {"LogToConsole", I, 5, 0, 1, 1},
    {"NumThreads", I, 6, -1, 128, -1},
    {"EnableNetworkFlow", I, 7, -1, 1, -1},
    {"EnableStochasticLP", I, 8, -1, 1, -1},
    {"NumericFocus", I, 9, 0, 5, 0},
    {"SPX/ColumnGeneration", I, 10, -1, 1, -1},
    {"SPX/CrashStart", I, 11, -1, 1, -1},
    {"SPX/MaxIterations", I, 12, 0, kIntMax, kIntMax},
    {"SPX/PrimalPricing", I, 13, -1, 3, -1},
    {"SPX/DualPricing", I, 14, -1, 2, -1},
    {"IPM/MaxIterations", I, 15, 0, kIntMax, 500},
    {"MIP/LevelCuts", I, 16, -1, 3, -1},
    {"MIP/LevelHeurs", I, 17, -1, 3, -1},
    {"MIP/LevelProbing", I, 18, -1, 3, -1},
    {"MIP/LevelStrong", I, 19, -1, 3, -1},
    {"MIP/LevelSubmip", I, 20, -1, 3, -1},
    {"MIP/MaxNodes", I, 21, -1, kIntMax, -1},
    {"MIP/RootParallelism", I, 22, -1, 128, -1},
    {"MIP/AutoConfiguration", I, 23, -1, 1, -1},
    {"MIP/MaxSols", I, 24, -1, kIntMax, -1},
    {"MIP/AllowDualPresolve", I, 25, -1, 1, -1},
    {"MIP/EnableLazyConstr", I, 26, 0, 1, 0},
    {"MIP/DetectDisconnectedComponents", I, 27, -1, 1, -1},
    {"MIP/SolutionPoolSize", I, 28, 1, kIntMax, 10},
    {"MIP/MaxStallingNodes", I, 29, -1, kIntMax, -1},
    {"MIP/SolutionNumber", I, 30, 0, kIntMax, 0},
    {"SolutionTarget", I, 31, -1, 1, -1},
    {"MaxTime", D, 0, 0, 1e20, 1e20},
    {"SPX/PrimalTolerance", D, 1, 1e-9, 1e-2, 1e-6},
    {"SPX/DualTolerance", D, 2, 1e-9, 1e-2, 1e-6},
    {"IPM/PrimalTolerance", D, 3, 1e-12, 1, 1e-8},
    {"IPM/DualTolerance", D, 4, 1e-12, 1, 1e-8},
    {"IPM/GapTolerance", D, 5, 1e-12, 1, 1e-8},
    {"MIP/IntegerTolerance", D, 6, 1e-9, 1e-1, 1e-6},
    {"MIP/ObjectiveTolerance", D, 7, 0, 1e20, 1e-6},
    {"MIP/GapAbs", D, 8, 0, 1e20, 1e-6},
    {"MIP/GapRel", D, 9, 0, 1e20, 1e-4},
    {"MIP/LinearizationBigM", D, 10, 0, 1e20, 1e5},
    {"MIP/Cutoff", D, 11, -1e20, 1e20, 1e20},
    {"LogFile", ParamType::Str, 0, 0, 0, 0},
};

const NameLookup& lookup() {
  // A function-local static, so the lookup is built once, on the first call, even when threads
  // reach it together.
  static const NameLookup table = lookupOf(kParams);
  return table;
}

}  // namespace

const ParamDef* paramTable() { return kParams; }

// A null name finds nothing, and "spx_maxiterations" finds SPX/MaxIterations.
const ParamDef* findParam(const char* name) {
  int i = lookup().find(name);
  return i < 0 ? nullptr : &kParams[i];
}

}  // namespace qvx
