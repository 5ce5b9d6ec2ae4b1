#include "engine/lp/unbounded_direction.hpp"

#include <ClpQuadraticObjective.hpp>
#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/lp/highs_lp.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// A share of a row's terms well above the rounding of a basic solution's equations, well below a tolerance's share.
constexpr double kFlat = 1e-9;
// The dual tolerance of the recession LP, and the primal one of its second search: on terms of size 1 a hundredth
// of what kFlat allows.
constexpr double kFlatTolerance = 1e-11;

// Whether the recession LP's objective falls along d by more than a share kFlat of its terms. An exact ray proves
// the objective unbounded however slowly it falls: a fall held to 1e-7 per unit of the box hid an LP's ray along
// which a column of cost 9.7e-4, tied by a row of 1000 to one that a row of 0.0018 ties to a third, grows by 1.2e-8
// per unit of that third.
bool falls(const ClpSimplex& lp, const double* d) {
  double slope = 0.0, slopeTerms = 0.0;
  for (int j = 0; j < lp.numberColumns(); ++j) {
    slope += lp.objective()[j] * d[j];
    slopeTerms += std::fabs(lp.objective()[j] * d[j]);
  }
  return slope < -kFlat * slopeTerms;
}

// Whether the direction d proves the recession LP's objective unbounded: it keeps every row of the LP (those of the
// model's recession cone and Qd = 0) and its box, each to a share kFlat of its terms, and the objective falls along
// it. The simplex takes a solution that misses an equation by its tolerance: Qd of 7.5e-8 on terms near 1, where a
// row of coefficients 1000 and 1e-4 allowed no direction of Qd = 0 at all, was taken for one, and a QP whose optimum
// is -2.7e15 was called unbounded.
bool provesOnRecessionLp(const ClpSimplex& lp, const double* d) {
  const int n = lp.numberColumns(), m = lp.numberRows();
  const CoinPackedMatrix& a = *lp.matrix();
  std::vector<double> act(m, 0.0), terms(m, 0.0);
  double most = 0.0;
  for (int j = 0; j < n; ++j) {
    most = std::max(most, std::fabs(d[j]));
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      act[a.getIndices()[k]] += a.getElements()[k] * d[j];
      terms[a.getIndices()[k]] += std::fabs(a.getElements()[k] * d[j]);
    }
  }
  auto beyond = [](double v, double lo, double up, double allowed) { return v < lo - allowed || v > up + allowed; };
  for (int j = 0; j < n; ++j)
    if (beyond(d[j], lp.columnLower()[j], lp.columnUpper()[j], kFlat * most)) return false;
  for (int i = 0; i < m; ++i)
    if (beyond(act[i], lp.rowLower()[i], lp.rowUpper()[i], kFlat * terms[i])) return false;
  return falls(lp, d);
}

// The LP over the directions d of model's recession cone with Qd = 0, in the box |d| <= 1, whose objective is
// model's linear one in the sense of a minimisation.
ClpSimplex recessionLp(const ClpSimplex& model) {
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  const int n = model.numberColumns(), m = model.numberRows();
  std::vector<double> colLb(n), colUb(n), rowLb, rowUb, obj(n);
  for (int j = 0; j < n; ++j) {
    colLb[j] = model.columnLower()[j] > -kClpInfinity ? 0.0 : -1.0;
    colUb[j] = model.columnUpper()[j] < kClpInfinity ? 0.0 : 1.0;
    obj[j] = model.optimizationDirection() * model.objective()[j];
  }
  CoinPackedMatrix rows(*model.matrix());
  rows.reverseOrdering();
  for (int i = 0; i < m; ++i) {
    rowLb.push_back(model.rowLower()[i] > -kClpInfinity ? 0.0 : -COIN_DBL_MAX);
    rowUb.push_back(model.rowUpper()[i] < kClpInfinity ? 0.0 : COIN_DBL_MAX);
  }
  // Qd = 0, row by row of the symmetric Q whose lower triangle Clp holds.
  const CoinPackedMatrix* q = quadratic ? quadratic->quadraticObjective() : nullptr;
  std::vector<std::vector<std::pair<int, double>>> qRows(n);
  for (int j = 0; q && j < q->getNumCols(); ++j) {
    for (CoinBigIndex k = q->getVectorStarts()[j]; k < q->getVectorStarts()[j] + q->getVectorLengths()[j]; ++k) {
      const int i = q->getIndices()[k];
      qRows[i].emplace_back(j, q->getElements()[k]);
      if (i != j) qRows[j].emplace_back(i, q->getElements()[k]);
    }
  }
  // Room for every row at once: appending one row at a time regrows the matrix each time (quadratic).
  std::size_t extra = 0;
  for (const auto& terms : qRows) extra += terms.size();
  rows.reserve(m + n, static_cast<CoinBigIndex>(rows.getNumElements() + extra));
  for (const auto& terms : qRows) {
    if (terms.empty()) continue;
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, v] : terms) ind.push_back(j), val.push_back(v);
    rows.appendRow(static_cast<int>(ind.size()), ind.data(), val.data());
    rowLb.push_back(0.0);
    rowUb.push_back(0.0);
  }
  // The costs scaled to a largest of 1, and reduced costs held to kFlatTolerance: at Clp's tolerance of 1e-7 the LP
  // stops short of a ray that gains 9.6e-10 per unit of its largest entry, where a column of 1.9e7 drags one of cost
  // 0.018, and takes d = 0 for its optimum.
  double largest = 0.0;
  for (double c : obj) largest = std::max(largest, std::fabs(c));
  if (largest > 0.0)
    for (double& c : obj) c /= largest;
  ClpSimplex recession;
  recession.setLogLevel(0);
  recession.loadProblem(rows, colLb.data(), colUb.data(), obj.data(), rowLb.data(), rowUb.data());
  recession.setDualTolerance(kFlatTolerance);
  inheritWatch(recession, model);
  return recession;
}

}  // namespace

std::vector<double> unboundedDirection(const ClpSimplex& model) {
  const int n = model.numberColumns();
  ClpSimplex recession = recessionLp(model);
  // Clp starts from the basis HiGHS ends with and has the last word.
  if (highsFirst(recession)) highsOptimum(recession);
  recession.dual();
  if (recession.status() != 0 || !falls(recession, recession.primalColumnSolution())) return {};
  if (!provesOnRecessionLp(recession, recession.primalColumnSolution())) {
    // A direction that keeps Qd = 0 only to the tolerance on Clp's scaled copy is sought again on the LP's own scale
    // at a tolerance near the rounding of its terms: where one is, the simplex then finds it exactly.
    recession.scaling(0);
    recession.setPrimalTolerance(kFlatTolerance);
    recession.primal(1);
    // Its ratio test can leave the column it takes out of the basis a tolerance off its bound (6e-13 under 0), the
    // basic columns that Qd = 0 holds at 0 as far from it, and Q's rows then miss 0 by a quarter of their terms: a
    // restart from the basis puts the column at its bound and the basic ones at the basis's own values.
    recession.primal(0);
    if (recession.status() != 0 || !provesOnRecessionLp(recession, recession.primalColumnSolution()))
      return {};
  }
  const double* d = recession.primalColumnSolution();
  return std::vector<double>(d, d + n);
}

bool provesUnbounded(const ClpSimplex& model, const double* ray) {
  const int n = model.numberColumns();
  double most = 0.0;
  for (int j = 0; j < n; ++j) most = std::max(most, std::fabs(ray[j]));
  if (!(most > 0.0)) return false;
  std::vector<double> d(ray, ray + n);
  for (double& v : d) v /= most;
  return provesOnRecessionLp(recessionLp(model), d.data());
}

bool mayRecede(const ClpSimplex& model) {
  const int n = model.numberColumns();
  std::vector<char> free(n);
  for (int j = 0; j < n; ++j)
    free[j] = model.columnLower()[j] <= -kClpInfinity || model.columnUpper()[j] >= kClpInfinity;
  const CoinPackedMatrix& a = *model.matrix();
  std::vector<int> rowCount(model.numberRows(), 0);
  for (CoinBigIndex k = 0; k < a.getNumElements(); ++k) ++rowCount[a.getIndices()[k]];
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = a.getVectorStarts()[j]; free[j] && k < a.getVectorStarts()[j] + a.getVectorLengths()[j];
         ++k) {
      const int i = a.getIndices()[k];
      if (rowCount[i] == 1 && a.getElements()[k] != 0.0 && model.rowLower()[i] > -kClpInfinity &&
          model.rowUpper()[i] < kClpInfinity)
        free[j] = false;
    }
  }
  const auto* quadratic = dynamic_cast<const ClpQuadraticObjective*>(model.objectiveAsObject());
  const CoinPackedMatrix* q = quadratic ? quadratic->quadraticObjective() : nullptr;
  std::vector<double> diag(n, 0.0), off(n, 0.0);
  for (int j = 0; q && j < q->getNumCols(); ++j) {
    for (CoinBigIndex k = q->getVectorStarts()[j]; k < q->getVectorStarts()[j] + q->getVectorLengths()[j]; ++k) {
      const int i = q->getIndices()[k];
      const double v = q->getElements()[k];
      if (i == j) {
        diag[j] += model.optimizationDirection() * v;
      } else if (free[i] && free[j]) {
        off[i] += std::fabs(v);
        off[j] += std::fabs(v);
      }
    }
  }
  for (int j = 0; j < n; ++j)
    if (free[j] && !(diag[j] > off[j])) return true;
  return false;
}

}  // namespace qvx::engine
