#include "engine/lp/feasibility_core.hpp"

#include <CoinPackedMatrix.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/lp/highs_lp.hpp"
#include "engine/lp/qp_optimality.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

bool isFree(double lo, double up) { return lo <= -kClpInfinity && up >= kClpInfinity; }

// Puts into lp a point of its sides each moved out by share of its size (and of 1 below that), where the dual
// simplex finds one; returns whether it did (else lp keeps its own).
bool pointWithinShare(ClpSimplex& lp, double share) {
  ClpSimplex widened(lp);
  auto widen = [share](double* lo, double* up, int count) {
    for (int k = 0; k < count; ++k) {
      if (lo[k] > -kClpInfinity) lo[k] -= share * (1.0 + std::fabs(lo[k]));
      if (up[k] < kClpInfinity) up[k] += share * (1.0 + std::fabs(up[k]));
    }
  };
  widen(widened.columnLower(), widened.columnUpper(), widened.numberColumns());
  widen(widened.rowLower(), widened.rowUpper(), widened.numberRows());
  dualVerified(widened);
  // Gone on from the basis of lp's verdict, the dual simplex can repeat it on the sides moved out (478.7 x <= -9.95e-6
  // and |0.0894 x| <= 5e-8, both met at x = -2.08e-8): from the slack basis it finds the point.
  if (widened.status() == 1) {
    widened.allSlackBasis(true);
    dualVerified(widened);
  }
  if (widened.status() != 0) return false;
  std::copy_n(widened.primalColumnSolution(), lp.numberColumns(), lp.primalColumnSolution());
  std::copy_n(widened.primalRowSolution(), lp.numberRows(), lp.primalRowSolution());
  return true;
}

}  // namespace

// A row is left out through a free column that no other remaining row holds (with a nonzero coefficient); the
// column is then in no remaining row. Going back through the rows left out, last first, each one's free column is
// solved for with every other column of the row already set: those are columns of the rows kept, or the free
// columns of rows left out later, never of one left out earlier, which was in no remaining row by then. So any
// point of the rows kept, within the bounds, extends to the whole model.
FeasibilityCore::FeasibilityCore(const ClpSimplex& model) {
  const int n = model.numberColumns(), m = model.numberRows();
  const double* lo = model.columnLower();
  const double* up = model.columnUpper();
  const double* rowLo = model.rowLower();
  const double* rowUp = model.rowUpper();
  // An empty range is for the LP to prove.
  for (int j = 0; j < n; ++j)
    if (lo[j] > up[j]) return;
  for (int i = 0; i < m; ++i)
    if (rowLo[i] > rowUp[i]) return;

  const CoinPackedMatrix& a = *model.matrix();
  const CoinBigIndex* start = a.getVectorStarts();
  const int* length = a.getVectorLengths();
  std::vector<int> count(n, 0), ready;
  for (int j = 0; j < n; ++j) {
    if (!isFree(lo[j], up[j])) continue;
    for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) count[j] += a.getElements()[k] != 0.0;
    if (count[j] == 1) ready.push_back(j);
  }
  CoinPackedMatrix rows(a);
  rows.reverseOrdering();
  std::vector<char> kept(m, 1);
  int left = m;
  while (!ready.empty()) {
    const int j = ready.back();
    ready.pop_back();
    if (count[j] != 1) continue;
    int row = -1;
    for (CoinBigIndex k = start[j]; row < 0 && k < start[j] + length[j]; ++k)
      if (kept[a.getIndices()[k]] && a.getElements()[k] != 0.0) row = a.getIndices()[k];
    kept[row] = 0;
    --left;
    const CoinBigIndex first = rows.getVectorStarts()[row], last = first + rows.getVectorLengths()[row];
    for (CoinBigIndex k = first; k < last; ++k) {
      const int c = rows.getIndices()[k];
      if (isFree(lo[c], up[c]) && rows.getElements()[k] != 0.0 && --count[c] == 1) ready.push_back(c);
    }
  }

  // Each column at its bound nearest to zero often meets what is left (rows of the form a'x <= b, b >= 0). It must
  // meet them exactly, as the barrier is then trusted to find a point: 1.06e-5 x = 0 with x <= -1e-5, missed by
  // 1.06e-10 at the bound, admits none, and the barrier's point failed the check.
  auto within = [](double v, double lo, double up) { return v >= lo && v <= up; };
  bool met = true;
  std::vector<int> which;
  for (int i = 0; i < m; ++i) {
    if (!kept[i]) continue;
    which.push_back(i);
    double activity = 0.0;
    const CoinBigIndex first = rows.getVectorStarts()[i], last = first + rows.getVectorLengths()[i];
    for (CoinBigIndex k = first; k < last; ++k) {
      const int c = rows.getIndices()[k];
      activity += rows.getElements()[k] * std::min(std::max(0.0, lo[c]), up[c]);
    }
    met = met && within(activity, rowLo[i], rowUp[i]);
  }
  shownFeasible_ = met;
  if (met || left == m) return;

  CoinPackedMatrix restRows;
  restRows.submatrixOf(rows, static_cast<int>(which.size()), which.data());
  std::vector<double> restLo(which.size()), restUp(which.size());
  for (std::size_t r = 0; r < which.size(); ++r) restLo[r] = rowLo[which[r]], restUp[r] = rowUp[which[r]];
  const std::vector<double> zero(n, 0.0);
  rest_ = std::make_unique<ClpSimplex>();
  rest_->setLogLevel(0);
  rest_->loadProblem(restRows, lo, up, zero.data(), restLo.data(), restUp.data());
}

void settleFeasibility(ClpSimplex& lp, const ClpSimplex& model) {
  inheritWatch(lp, model);
  // The barrier is trusted to find a point that meets the model to its primal tolerance once this says there is one:
  // a tolerance tighter than the simplex's own holds here too.
  lp.setPrimalTolerance(std::min(lp.primalTolerance(), model.primalTolerance()));
  // A stop that cut HiGHS short would stop the simplex too, but only after its set-up on the whole model.
  if (lp.numberRows() < 1000 || (!highsOptimum(lp) && lp.status() != 5)) dualVerified(lp);
  // Clp's scaled model counts a point feasible that misses a row of coefficients near 2e4 by 5e-6 on the model's
  // own scale, where the barrier's point is held to the tolerance: the dual simplex without scaling goes on from it.
  // Its verdict of infeasible stands where the proof holds with every side moved out by the tolerance: the simplex
  // proves a miss of 1.4e-9 past a bound, which a row's coefficient of 7e3 turns into 1e-5 at the bound, and such
  // a model is met to the tolerance.
  const double tol = lp.primalTolerance();
  if (lp.status() != 0 || worstViolation(lp) <= tol) return;
  lp.scaling(0);
  dualVerified(lp);
  if (lp.status() == 3 || lp.status() == 5) return;
  std::unique_ptr<double[]> ray(lp.status() == 1 ? lp.infeasibilityRay() : nullptr);
  if (ray && provesInfeasible(lp, ray.get(), tol)) return;
  // The point the simplex ended at, exact for no side where two cross, can miss one by more than the tolerance
  // (x = 0 against -494 x <= -1e-5, where x <= 0 and x >= 2e-8 cross, by 1e-5): the barrier's sides are moved past
  // the point by twice its misses up to the tolerance, so a point of the sides moved out by half of it is taken.
  // Where none is found, an unproven verdict of infeasible is left to the caller, as the simplex gave it.
  if (pointWithinShare(lp, 0.5 * tol) || lp.status() == 0) lp.setProblemStatus(0);
}

}  // namespace qvx::engine
