#include "engine/lp/simplex_verdict.hpp"

#include <ClpPackedMatrix.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/shared/infinity.hpp"

namespace qvx::engine {

void unitScaleOfEmptyColumns(ClpSimplex& m) {
  const int n = m.numberColumns();
  auto empty = [&m](int j) { return m.matrix()->getVectorLengths()[j] == 0; };
  int j = 0;
  while (j < n && !empty(j)) ++j;
  if (j == n || m.scalingFlag() <= 0) return;
  if (!m.columnScale()) m.clpMatrix()->scale(&m, &m);
  // Clp keeps the inverse factors behind the factors, in the same array.
  double* scale = m.mutableColumnScale();
  if (!scale) return;
  for (; j < n; ++j)
    if (empty(j)) scale[j] = scale[n + j] = 1.0;
}

bool provesInfeasible(const ClpSimplex& m, const double* y) {
  const int n = m.numberColumns(), rows = m.numberRows();
  std::vector<double> z(n, 0.0), size(n, 0.0);
  m.matrix()->transposeTimes(y, z.data());
  const CoinPackedMatrix& a = *m.matrix();
  for (int j = 0; j < n; ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      size[j] += std::fabs(a.getElements()[k] * y[a.getIndices()[k]]);
  for (double sign : {1.0, -1.0}) {
    double rowLeast = 0.0, colMost = 0.0, magnitude = 0.0;
    for (int i = 0; i < rows; ++i) {
      const double yi = sign * y[i];
      if (yi == 0.0) continue;
      const double side = yi > 0.0 ? m.rowLower()[i] : m.rowUpper()[i];
      rowLeast += yi * side;
      magnitude += std::fabs(yi * side);
    }
    for (int j = 0; j < n; ++j) {
      const double zj = sign * z[j];
      if (std::fabs(zj) <= 1e-12 * size[j]) continue;  // cancelled to rounding
      const double side = zj > 0.0 ? m.columnUpper()[j] : m.columnLower()[j];
      colMost += zj * side;
      magnitude += std::fabs(zj * side);
    }
    if (std::isfinite(rowLeast) && std::fabs(rowLeast) < kClpInfinity && std::fabs(colMost) < kClpInfinity &&
        rowLeast - colMost > 1e-9 * (1.0 + magnitude))
      return true;
  }
  return false;
}

int emptyRowProof(const ColumnData& d, std::vector<double>& ray) {
  std::vector<char> used(d.numRows, 0);
  for (int i : d.index) used[i] = 1;
  for (int i = 0; i < d.numRows; ++i) {
    if (used[i] || (d.rowLb[i] <= 0.0 && d.rowUb[i] >= 0.0)) continue;
    ray.assign(d.numRows, 0.0);
    ray[i] = d.rowLb[i] > 0.0 ? -1.0 : 1.0;
    return i;
  }
  return -1;
}

namespace {

bool rayProves(ClpSimplex& m) {
  std::unique_ptr<double[]> ray(m.infeasibilityRay());
  return ray && provesInfeasible(m, ray.get());
}

// Stopped by a limit or the watch: the verdict is that of the stop.
bool stopped(const ClpSimplex& m) { return m.status() == 3 || m.status() == 5; }

}  // namespace

void confirmInfeasible(ClpSimplex& m) {
  if (m.status() != 4 && (m.status() != 1 || rayProves(m))) return;
  // Without costs, the dual simplex has no dual infeasibility to work off first, and its ray is the proof sought.
  const int n = m.numberColumns();
  const std::vector<double> cost(m.objective(), m.objective() + n);
  for (int j = 0; j < n; ++j)
    if (cost[j] != 0.0) m.setObjectiveCoefficient(j, 0.0);
  m.dual();
  for (int j = 0; j < n; ++j)
    if (cost[j] != 0.0) m.setObjectiveCoefficient(j, cost[j]);
  if (stopped(m) || (m.status() == 1 && rayProves(m))) return;
  // From the point found, or where the dual simplex was left, the primal simplex settles both questions.
  m.primal();
}

}  // namespace qvx::engine
