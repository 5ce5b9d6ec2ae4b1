#include "engine/mip/integer_rows.hpp"

#include <CoinFinite.hpp>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/mip/bound_propagation.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

// One row over the columns of a range, its integer terms apart.
struct RowTerms {
  std::vector<double> integer;  // coefficients of the integer columns that are not fixed
  double otherLow = 0.0, otherHigh = 0.0;  // what the other columns add, at least and at most
  double size = 0.0;  // the sum of |a_j| over the integer terms, for the tolerance
};

bool open(double v) { return std::fabs(v) >= kClpInfinity; }

// Past this a scaled coefficient or side no longer holds its units exactly enough to say which grid points lie near.
constexpr double kLargestScaled = 1e12;
constexpr int kMostDecimals = 6;

RowTerms termsOf(const CoinPackedMatrix& byRow, int i, const OsiSolverInterface& si, const std::vector<double>& lb,
                 const std::vector<double>& ub) {
  RowTerms t;
  for (CoinBigIndex k = byRow.getVectorFirst(i); k < byRow.getVectorLast(i); ++k) {
    const int j = byRow.getIndices()[k];
    const double a = byRow.getElements()[k];
    if (a == 0.0) continue;
    if (si.isInteger(j) && lb[j] != ub[j]) {
      t.integer.push_back(a);
      t.size += std::fabs(a);
      continue;
    }
    const double low = a > 0 ? lb[j] : ub[j], high = a > 0 ? ub[j] : lb[j];
    t.otherLow = open(low) || open(t.otherLow) ? -COIN_DBL_MAX : t.otherLow + a * low;
    t.otherHigh = open(high) || open(t.otherHigh) ? COIN_DBL_MAX : t.otherHigh + a * high;
  }
  return t;
}

// 10^k for the fewest decimal places k that make every coefficient whole, with the greatest common divisor of the
// whole numbers; nothing where none of up to kMostDecimals does.
std::optional<std::pair<double, double>> gridOf(const std::vector<double>& coefficients) {
  double scale = 1.0;
  for (int k = 0; k <= kMostDecimals; ++k, scale *= 10.0) {
    std::int64_t divisor = 0;
    bool whole = true;
    for (const double a : coefficients) {
      const double v = std::fabs(a) * scale, r = std::round(v);
      if (r > kLargestScaled || std::fabs(v - r) > 1e-9 * std::max(1.0, v)) {
        whole = false;
        break;
      }
      divisor = std::gcd(divisor, static_cast<std::int64_t>(r));
    }
    if (whole && divisor > 0) return std::make_pair(scale, static_cast<double>(divisor));
  }
  return std::nullopt;
}

bool candidate(const CoinPackedMatrix& byRow, int i, const OsiSolverInterface& si) {
  if (open(si.getRowLower()[i]) || open(si.getRowUpper()[i])) return false;
  for (CoinBigIndex k = byRow.getVectorFirst(i); k < byRow.getVectorLast(i); ++k) {
    const int j = byRow.getIndices()[k];
    if (si.isInteger(j) && si.getColLower()[j] != si.getColUpper()[j]) return true;
  }
  return false;
}

std::optional<RowWithoutIntegerPoint> gridMissed(const RowTerms& t, int i, double rowLow, double rowHigh,
                                                 const Settings& s) {
  if (t.integer.empty() || open(t.otherLow) || open(t.otherHigh)) return std::nullopt;
  const std::optional<std::pair<double, double>> grid = gridOf(t.integer);
  if (!grid) return std::nullopt;
  const auto [scale, divisor] = *grid;
  const double room = 10.0 * (s.primalTol * (1.0 + std::max(std::fabs(rowLow), std::fabs(rowHigh))) +
                              s.intTol * t.size);
  const double low = rowLow - t.otherHigh - room, high = rowHigh - t.otherLow + room;
  if (std::fabs(low) * scale > kLargestScaled || std::fabs(high) * scale > kLargestScaled) return std::nullopt;
  const double nearest = std::ceil(low * scale / divisor) * divisor;
  if (nearest <= high * scale) return std::nullopt;
  return RowWithoutIntegerPoint{i, divisor / scale, rowLow - t.otherHigh, rowHigh - t.otherLow};
}

}  // namespace

std::optional<RowWithoutIntegerPoint> rowWithoutIntegerPoint(const ColumnData& d, const OsiSolverInterface& si,
                                                             const Settings& s) {
  const CoinPackedMatrix& byRow = *si.getMatrixByRow();
  std::vector<double> lb(si.getColLower(), si.getColLower() + d.numCols);
  std::vector<double> ub(si.getColUpper(), si.getColUpper() + d.numCols);
  std::vector<int> rows;
  bool needsBounds = false;
  for (int i = 0; i < d.numRows; ++i) {
    if (!candidate(byRow, i, si)) continue;
    const RowTerms t = termsOf(byRow, i, si, lb, ub);
    if (!gridOf(t.integer)) continue;
    rows.push_back(i);
    needsBounds = needsBounds || open(t.otherLow) || open(t.otherHigh);
  }
  if (rows.empty()) return std::nullopt;
  if (needsBounds) {
    std::vector<char> integer(d.numCols);
    for (int j = 0; j < d.numCols; ++j) integer[j] = si.isInteger(j);
    std::vector<double> tightLb = lb, tightUb = ub;
    // Rows that contradict the bounds are the searches' to find; their bounds prove nothing here.
    if (propagateBounds(d, integer, tightLb, tightUb)) {
      lb.swap(tightLb);
      ub.swap(tightUb);
    }
  }
  for (const int i : rows)
    if (auto missed = gridMissed(termsOf(byRow, i, si, lb, ub), i, si.getRowLower()[i], si.getRowUpper()[i], s))
      return missed;
  return std::nullopt;
}

}  // namespace qvx::engine
