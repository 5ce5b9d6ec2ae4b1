/*
 * Settles a solve before any engine sees the model: a column or row whose sides no point can meet
 * gives status infeasible, and a stop already due gives status unknown, each logged and set in
 * out.status alone.
 */
#include "engine/presolve_checks.hpp"

#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// Index of the first of n sides pairs (lb[k], ub[k]) with lb = +infinity or ub = -infinity, or -1.
Index firstUnmeetable(const std::vector<double>& lb, const std::vector<double>& ub) {
  for (std::size_t k = 0; k < lb.size(); ++k)
    if (lb[k] >= kInfinity || ub[k] <= -kInfinity) return static_cast<Index>(k);
  return -1;
}

}  // namespace

bool infeasibleSides(const Problem& p, Progress& progress, Solution& out) {
  const Index col = firstUnmeetable(p.lb, p.ub);
  // Rows are scanned only when every column passes, so the log names the first bad column if any,
  // else the first bad row.
  const Index row = col < 0 ? firstUnmeetable(p.rowLb, p.rowUb) : -1;
  if (col < 0 && row < 0) return false;
  progress.print("Infeasible: %s %d has a lower side of +infinity or an upper side of -infinity",
                 col >= 0 ? "column" : "row", col >= 0 ? col : row);
  out.status = QVX_INFEASIBLE;
  return true;
}

bool stoppedBeforeStart(Progress& progress, Solution& out) {
  if (!progress.mustStop()) return false;
  progress.print("%s before the solve began", progress.stopReason());
  out.status = QVX_UNKNOWN;
  return true;
}

}  // namespace qvx::engine
