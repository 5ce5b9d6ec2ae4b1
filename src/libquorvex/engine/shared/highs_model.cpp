#include "engine/shared/highs_model.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

double toHighsBound(double v) {
  return std::fabs(v) >= kClpInfinity ? std::copysign(std::numeric_limits<double>::infinity(), v) : v;
}

std::vector<double> toHighsBounds(const double* v, int n) {
  std::vector<double> out(v, v + n);
  for (double& x : out) x = toHighsBound(x);
  return out;
}

// HiGHS drops matrix entries below the first size and refuses a model with one beyond the second.
constexpr double kHighsSmallEntry = 1e-9, kHighsLargeEntry = 1e15;

bool sidesFit(const double* lo, const double* up, int n) {
  auto fits = [](double v) { return std::fabs(v) < kHighsInfinity || std::fabs(v) >= kClpInfinity; };
  for (int i = 0; i < n; ++i)
    if (!fits(lo[i]) || !fits(up[i])) return false;
  return true;
}

bool entriesFit(const CoinPackedMatrix& a) {
  const double* v = a.getElements();
  for (int j = 0; j < a.getNumCols(); ++j)
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k)
      if ((v[k] != 0.0 && std::fabs(v[k]) < kHighsSmallEntry) || std::fabs(v[k]) > kHighsLargeEntry) return false;
  return true;
}

}  // namespace

bool highsReadsAsGiven(const CoinPackedMatrix& byCol, const double* colLb, const double* colUb, const double* rowLb,
                       const double* rowUb) {
  return sidesFit(colLb, colUb, byCol.getNumCols()) && sidesFit(rowLb, rowUb, byCol.getNumRows()) &&
         entriesFit(byCol);
}

HighsInt passHighsModel(void* h, const CoinPackedMatrix& a, const double* colLb, const double* colUb,
                        const double* obj, const double* rowLb, const double* rowUb, const HighsInt* integrality) {
  const int ncol = a.getNumCols(), nrow = a.getNumRows();
  const std::vector<double> cl = toHighsBounds(colLb, ncol), cu = toHighsBounds(colUb, ncol);
  const std::vector<double> rl = toHighsBounds(rowLb, nrow), ru = toHighsBounds(rowUb, nrow);
  // Coin's column-major matrix may keep gaps between columns; HiGHS wants it packed.
  std::vector<HighsInt> start(1, 0), index;
  std::vector<double> value;
  for (int j = 0; j < ncol; ++j) {
    const CoinBigIndex first = a.getVectorStarts()[j], end = first + a.getVectorLengths()[j];
    index.insert(index.end(), a.getIndices() + first, a.getIndices() + end);
    value.insert(value.end(), a.getElements() + first, a.getElements() + end);
    start.push_back(static_cast<HighsInt>(index.size()));
  }
  start.pop_back();
  const auto nnz = static_cast<HighsInt>(index.size());
  if (!integrality)
    return Highs_passLp(h, ncol, nrow, nnz, kHighsMatrixFormatColwise, kHighsObjSenseMinimize, 0.0, obj, cl.data(),
                        cu.data(), rl.data(), ru.data(), start.data(), index.data(), value.data());
  return Highs_passMip(h, ncol, nrow, nnz, kHighsMatrixFormatColwise, kHighsObjSenseMinimize, 0.0, obj, cl.data(),
                       cu.data(), rl.data(), ru.data(), start.data(), index.data(), value.data(), integrality);
}

HighsInt runHighs(void* h, int threads) {
  // HiGHS keeps one task scheduler per calling thread, sized by the solve that built it, and refuses a solve
  // that asks for another size; each solve builds its own, and one with workers stops them when it ends.
  Highs_resetGlobalScheduler(1);
  const HighsInt status = Highs_run(h);
  if (threads != 1) Highs_resetGlobalScheduler(1);
  return status;
}

}  // namespace qvx::engine
