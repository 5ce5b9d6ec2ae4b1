#include "engine/lp/unbounded_direction.hpp"

#include <ClpQuadraticObjective.hpp>
#include <CoinFinite.hpp>
#include <cmath>
#include <utility>

#include "engine/lp/highs_lp.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

std::vector<double> unboundedDirection(const ClpSimplex& model) {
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
  ClpSimplex recession;
  recession.setLogLevel(0);
  recession.loadProblem(rows, colLb.data(), colUb.data(), obj.data(), rowLb.data(), rowUb.data());
  inheritWatch(recession, model);
  // Clp starts from the basis HiGHS ends with and has the last word.
  if (highsFirst(recession)) highsOptimum(recession);
  recession.dual();
  if (recession.status() != 0 || recession.objectiveValue() > -1e-7) return {};
  const double* d = recession.primalColumnSolution();
  return std::vector<double>(d, d + n);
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
