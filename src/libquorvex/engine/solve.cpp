// Routing: which engine solves a model is decided from its content at every optimize.
#include "engine/solve.hpp"

#include <CoinError.hpp>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "engine/lp/clp_solve.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/lp/convexity.hpp"
#include "engine/mip/mip_solve.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/sdp/sdp_solve.hpp"
#include "engine/shared/settings.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

bool isMip(const Problem& p) { return p.hasIntegers() || !p.sos.empty() || !p.indicators.empty(); }

void summary(Progress& progress, const Problem& p, const char* kind) {
  progress.setSummary("Optimizing " + std::string(kind) + " with " + std::to_string(p.numRows()) + " rows, " +
                      std::to_string(p.numCols()) + " columns and " + std::to_string(p.rowVal.size()) + " nonzeros");
}


int run(const Problem& p, const WarmStart& warm, const ParamView& params, const UserCallback& callback,
        Progress& progress, Solution& out) {
  const Settings s = readSettings(params);
  progress.setTimeLimit(s.hasTimeLimit() ? s.maxTime : -1.0);
  if (stoppedBeforeStart(progress, out)) return 0;
  if (needsConicEngine(p)) return solveConic(p, params, progress, out);
  const LowerTriangle q = lowerTriangle(p.qobj, p.numCols());
  std::optional<ColumnSplit> split;
  if (!q.empty()) {
    const std::string why = convexityViolation(q, p.sense, &split);
    if (!why.empty()) {
      progress.print("No solver available: %s (%s)", why.c_str(),
                     p.sense > 0 ? "minimisation needs a positive semidefinite Q" : "maximisation needs a negative "
                                                                                    "semidefinite Q");
      return QVX_ABORT_SOLVER_NOT_AVAILABLE;
    }
  }
  const ColumnData data = columnData(p);
  const bool mip = isMip(p);
  summary(progress, p, mip ? (q.empty() ? "a MIP" : "a MIQP") : (q.empty() ? "an LP" : "a convex QP"));
  // The engines take crossed sides each their own way: Clp has met them with a point that meets one side only,
  // with numerical difficulties, and on a re-solve with the last optimum.
  if (const std::optional<CrossedSide> crossed = crossedSide(p, data.colLb, data.colUb)) {
    progress.engines("none, the bounds alone show the model infeasible");
    progress.print("%s", crossedSideLine(p, *crossed).c_str());
    out.status = QVX_INFEASIBLE;
    return 0;
  }
  if (mip) return solveMip(p, data, q, warm, s, callback, progress, out);
  return solveContinuous(p, data, q, split ? &*split : nullptr, warm, s, progress, out);
}

// The status and, for a solve that ended short of an answer, why.
std::string statusWords(int status, const char* why) {
  switch (status) {
    case QVX_OPTIMAL: return "Optimal";
    case QVX_INFEASIBLE: return "Infeasible";
    case QVX_UNBOUNDED: return "Unbounded";
    case QVX_INF_OR_UBD: return "Infeasible or unbounded";
    case QVX_SUB_OPTIMAL: return why ? std::string("Sub-optimal (") + why + ")" : "Sub-optimal";
    default: return why ? std::string("Unknown, no solution (") + why + ")" : "Unknown, no solution";
  }
}

}  // namespace

int optimize(const Problem& p, const WarmStart& warm, const ParamView& params, LogSink& log, Solution& out,
             const UserCallback& callback, const volatile int* stopFlag) {
  Progress progress(log, 1.0, stopFlag);
  out = Solution();
  int code;
  try {
    code = run(p, warm, params, callback, progress, out);
  } catch (const Error& e) {
    progress.print("%s", e.what());
    code = e.code();
  } catch (const std::bad_alloc&) {
    code = QVX_NOMEMORY;
  } catch (const CoinError& e) {
    progress.print("Engine failure: %s", e.message().c_str());
    code = QVX_ERROR;
  }
  // Whatever stopped the engine, a stop asked from outside is what the caller hears of.
  if (code == 0 && progress.stopRequested()) code = QVX_ABORT_INTERRUPTED;
  out.totalTime = progress.elapsed();
  out.solverTime = std::max(0.0, out.totalTime - out.presolveTime);
  if (code != 0 && code != QVX_ABORT_INTERRUPTED) {
    out = Solution();
    return code;
  }
  // An engine that saw the stop may not have said so: a stop asked from outside or MaxTime is then the reason.
  if (progress.mustStop()) progress.setEndReason(progress.stopReason());
  const std::string status = statusWords(out.status, progress.endReason());
  const bool noBound = !std::isfinite(out.dualObjVal);
  if (out.hasSolution && noBound)
    progress.print("%s: objective %.10e, no bound, in %.2f seconds", status.c_str(), out.objVal, out.totalTime);
  else if (out.hasSolution)
    progress.print("%s: objective %.10e, bound %.10e, in %.2f seconds", status.c_str(), out.objVal, out.dualObjVal,
                   out.totalTime);
  else if (out.hasBound)
    progress.print("%s: bound %.10e, in %.2f seconds", status.c_str(), out.dualObjVal, out.totalTime);
  else
    progress.print("%s, in %.2f seconds", status.c_str(), out.totalTime);
  return code;
}

}  // namespace qvx::engine
