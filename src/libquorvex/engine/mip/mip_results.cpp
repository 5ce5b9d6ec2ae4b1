#include "engine/mip/mip_results.hpp"

#include <algorithm>
#include <cmath>

#include "engine/lp/clp_answer.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

std::vector<double> rowActivity(const Problem& p, const std::vector<double>& x) {
  std::vector<double> act(p.numRows(), 0.0);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) act[i] += p.rowVal[k] * x[p.rowInd[k]];
  return act;
}

void takePool(const std::vector<const double*>& saved, const Problem& p, const LowerTriangle& q, const Settings& s,
              Solution& out) {
  struct Entry {
    double obj;
    std::vector<double> x;
  };
  std::vector<Entry> pool;
  for (const double* sol : saved) {
    std::vector<double> x(sol, sol + p.numCols());
    pool.push_back({userObjective(p, q, x.data()), std::move(x)});
  }
  std::stable_sort(pool.begin(), pool.end(),
                   [&](const Entry& a, const Entry& b) { return p.sense * a.obj < p.sense * b.obj; });
  out.pool.assign(1, out.x);
  for (Entry& e : pool) {
    if (static_cast<int>(out.pool.size()) >= s.poolSize) break;
    if (e.x != out.x && (out.pool.size() < 2 || e.x != out.pool.back())) out.pool.push_back(std::move(e.x));
  }
}

}  // namespace

bool withinMipGap(double objective, double bound, const Settings& s) {
  const double size = std::max(std::fabs(objective), std::fabs(bound));
  return std::fabs(objective - bound) <= std::max(s.gapAbs, s.gapRel * size) + 1e-9 * (1.0 + size);
}

void keepBetterStart(MipEnd& end, const std::vector<double>& start, const Problem& p, const LowerTriangle& q,
                     Progress& progress) {
  if (start.empty() || !end.best) return;
  const double given = p.sense * userObjective(p, q, start.data());
  const double found = p.sense * userObjective(p, q, end.best);
  if (!(given < found - 1e-9 * (1.0 + std::fabs(found)))) return;
  progress.print("The search ended on a point worse than its start by %.6g; the start is kept", found - given);
  end.saved.push_back(end.best);
  end.best = start.data();
}

void takeResults(const MipEnd& end, const Problem& p, const LowerTriangle& q, const Settings& s, Progress& progress,
                 Solution& out) {
  if (end.best) {
    out.hasSolution = true;
    out.x.assign(end.best, end.best + p.numCols());
    out.objVal = userObjective(p, q, out.x.data());
    out.activity = rowActivity(p, out.x);
    takePool(end.saved, p, q, s, out);
  }
  out.spxIters = end.iterations;
  switch (end.kind) {
    case MipEnd::Kind::Optimal:
    case MipEnd::Kind::Infeasible:
      if (end.best && end.kind == MipEnd::Kind::Optimal) {
        out.status = QVX_OPTIMAL;
      } else {
        // Finished without an incumbent: with a cutoff that only says nothing better exists.
        out.status = s.hasCutoff() ? QVX_UNKNOWN : QVX_INFEASIBLE;
        if (s.hasCutoff()) progress.endedBy("No solution better than the cutoff exists");
      }
      break;
    case MipEnd::Kind::Unbounded:
      out.status = QVX_UNBOUNDED;
      break;
    case MipEnd::Kind::InfOrUnbounded:
      out.status = QVX_INF_OR_UBD;
      break;
    case MipEnd::Kind::Limit:
      out.status = end.best ? QVX_SUB_OPTIMAL : QVX_UNKNOWN;
      progress.endedBy(end.why);
      break;
  }
  if (end.best) {
    // At a proven optimum the bound may lag the incumbent by the gap the search was allowed to stop at.
    const double bound = p.sense * end.bound + p.objConst;
    // A search stopped before it proved a bound, or an unbounded model, has none to give; a finished search is
    // bounded by its incumbent.
    const bool open = end.kind == MipEnd::Kind::Limit || end.kind == MipEnd::Kind::Unbounded;
    const double none = open ? -p.sense * HUGE_VAL : out.objVal;
    out.dualObjVal = std::isfinite(bound) && std::fabs(bound) < 1e40 ? bound : none;
    if (p.sense * (out.dualObjVal - out.objVal) > 0) out.dualObjVal = out.objVal;
    out.gapAbs = std::fabs(out.objVal - out.dualObjVal);
    out.gapRel = relativeGap(out.objVal, out.dualObjVal);
    if (out.status == QVX_OPTIMAL && !withinMipGap(out.objVal, out.dualObjVal, s)) {
      // The engines close the gap before they report an optimum; one that reads open here means the point and the
      // bound came from different places. A point whose gap is open is a feasible one, no more.
      progress.print("Warning: the search reported an optimum with a gap of %.6g to its bound, above the MIP "
                     "tolerances", out.gapAbs);
      out.status = QVX_SUB_OPTIMAL;
      progress.setEndReason("the optimum the search reported leaves a gap to its bound");
    }
  }
  // The count the SolCount attribute reports: the solutions kept, not every improvement the search went through.
  const std::size_t kept = out.hasSolution ? out.pool.size() : 0;
  progress.print("Explored %lld nodes (%lld simplex iterations); %zu solution%s kept", end.nodes, end.iterations, kept,
                 kept == 1 ? "" : "s");
}

}  // namespace qvx::engine
