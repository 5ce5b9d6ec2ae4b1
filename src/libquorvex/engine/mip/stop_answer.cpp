#include "engine/mip/stop_answer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/lp/clp_answer.hpp"

namespace qvx::engine {

namespace {

// Met to the tolerance relative to the side's size held at 1, as the LP's points are (worstViolation): 1 plus that
// size let a re-solve's point miss an equation of side -1 by 1.04e-6.
bool within(double v, double lo, double hi, double tol) {
  return v >= lo - tol * std::max(1.0, std::fabs(lo)) && v <= hi + tol * std::max(1.0, std::fabs(hi));
}

// A bound an engine reported, if it is one at all: engines report none as a huge value.
bool finiteBound(double b) { return std::isfinite(b) && std::fabs(b) < 1e40; }

}  // namespace

bool meetsMipModel(const MipRows& model, const double* x, const Settings& s, bool rounded) {
  const CoinPackedMatrix& rows = model.byRow;
  for (int j = 0; j < rows.getNumCols(); ++j) {
    if (!std::isfinite(x[j]) || !within(x[j], model.colLower[j], model.colUpper[j], s.primalTol)) return false;
    if (model.types.isInteger(j) && std::fabs(x[j] - std::round(x[j])) > s.intTol) return false;
  }
  for (int i = 0; i < rows.getNumRows(); ++i) {
    const CoinBigIndex first = rows.getVectorFirst(i), last = rows.getVectorLast(i);
    double activity = 0.0, rounding = 0.0;
    for (CoinBigIndex k = first; k < last; ++k) {
      const int j = rows.getIndices()[k];
      activity += rows.getElements()[k] * x[j];
      if (rounded && model.types.isInteger(j)) rounding += std::fabs(rows.getElements()[k]) * s.intTol;
    }
    const double lo = model.rowLower[i] - rounding, hi = model.rowUpper[i] + rounding;
    if (!within(activity, lo, hi, s.primalTol)) return false;
  }
  return true;
}

bool meetsMipModel(const OsiSolverInterface& si, const double* x, const Settings& s, bool rounded) {
  return meetsMipModel(MipRows{*si.getMatrixByRow(), si.getColLower(), si.getColUpper(), si.getRowLower(),
                               si.getRowUpper(), si},
                       x, s, rounded);
}

MipEnd answerAtStop(const std::vector<SearchEnd>& ends, const OsiSolverInterface& model, const Problem& p,
                    const LowerTriangle& q, const Settings& s, Progress& progress) {
  for (const SearchEnd& e : ends)
    if (e.end.kind != MipEnd::Kind::Limit) return e.end;
  const auto internal = [&](const double* x) { return p.sense * (userObjective(p, q, x) - p.objConst); };
  const SearchEnd* holder = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const SearchEnd& e : ends) {
    if (!e.end.best || !meetsMipModel(model, e.end.best, s)) continue;
    const double obj = internal(e.end.best);
    if (!holder || obj < best) {  // a tie stays with the race's choice
      holder = &e;
      best = obj;
    }
  }
  MipEnd out = holder ? holder->end : ends.front().end;
  out.best = holder ? holder->end.best : nullptr;
  out.saved.clear();
  for (const SearchEnd& e : ends)
    for (const double* x : e.end.saved)
      if (meetsMipModel(model, x, s)) out.saved.push_back(x);
  // A bound above a point that meets the model is none: the search behind it was cut short mid-way.
  const SearchEnd* bounder = nullptr;
  out.bound = -std::numeric_limits<double>::infinity();
  for (const SearchEnd& e : ends) {
    const double b = e.end.bound;
    if (!finiteBound(b) || (holder && b > best + 1e-6 * (1.0 + std::fabs(best)))) continue;
    if (!bounder || b > out.bound) {
      bounder = &e;
      out.bound = b;
    }
  }
  if (ends.size() > 1) {
    if (holder && bounder == holder)
      progress.print("Incumbent and bound from %s", holder->engine);
    else if (holder)
      progress.print("Incumbent from %s, %s%s", holder->engine, bounder ? "bound from " : "no bound",
                     bounder ? bounder->engine : "");
    else if (bounder)
      progress.print("No incumbent, bound from %s", bounder->engine);
  }
  return out;
}

}  // namespace qvx::engine
