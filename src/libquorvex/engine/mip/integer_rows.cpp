#include "engine/mip/integer_rows.hpp"

#include <CoinFinite.hpp>
#include <CoinPackedVector.hpp>
#include <algorithm>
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

// A row's coefficients and side as whole numbers at the fewest decimal places that make them all whole; exact where
// the rounding the tolerances allow moves the scaled row by less than half a unit, so that every point the engines
// accept lies on its grid.
struct WholeRow {
  std::vector<int> columns;
  std::vector<std::int64_t> coefficients;
  std::int64_t side = 0;
  double scale = 1.0;
  bool exact = false;
};

// What an equation says of its integer columns alone: the equation itself where its other columns are fixed, or,
// where one continuous column is left, that equation less the one that pins that column (ColumnPins), which takes
// it out. Its integer terms, its side and the rounding the tolerances allow it.
struct IntegerEquation {
  std::vector<std::pair<int, double>> terms;
  double side = 0.0;
  double rounding = 0.0;
};

// A column's value where its bounds or an equation of its own fix it (NaN elsewhere), with how far from it a point
// within the tolerances may hold it, and for a continuous column the first equation whose only other columns are
// integer or fixed (-1 where none pins it).
struct ColumnPins {
  std::vector<double> value, spread;
  std::vector<int> row;
};

bool equationRow(const OsiSolverInterface& si, int i) {
  return si.getRowLower()[i] == si.getRowUpper()[i] && !open(si.getRowLower()[i]);
}

ColumnPins pinsOf(const CoinPackedMatrix& byRow, const OsiSolverInterface& si, int rows,
                  const std::vector<char>& integer, const Settings& s) {
  const int n = static_cast<int>(integer.size());
  ColumnPins pins{std::vector<double>(n, std::nan("")), std::vector<double>(n, 0.0), std::vector<int>(n, -1)};
  for (int j = 0; j < n; ++j) {
    if (si.getColLower()[j] != si.getColUpper()[j]) continue;
    pins.value[j] = si.getColLower()[j];
    pins.spread[j] = s.primalTol * (1.0 + std::fabs(pins.value[j]));
  }
  for (int i = 0; i < rows; ++i) {
    if (!equationRow(si, i) || byRow.getVectorSize(i) != 1) continue;
    const int j = byRow.getIndices()[byRow.getVectorFirst(i)];
    const double a = byRow.getElements()[byRow.getVectorFirst(i)], side = si.getRowLower()[i], v = side / a;
    // A whole value only: an integer column an equation holds off the integers is the searches' to refuse.
    if (a == 0.0 || !std::isnan(pins.value[j]) || (integer[j] && std::round(v) != v)) continue;
    pins.value[j] = v;
    pins.spread[j] = s.primalTol * (1.0 + std::fabs(side)) / std::fabs(a);
  }
  for (int i = 0; i < rows; ++i) {
    if (!equationRow(si, i)) continue;
    int pinned = -1, continuous = 0;
    for (CoinBigIndex k = byRow.getVectorFirst(i); k < byRow.getVectorLast(i); ++k) {
      const int j = byRow.getIndices()[k];
      if (!integer[j] && std::isnan(pins.value[j]) && byRow.getElements()[k] != 0.0) pinned = j, ++continuous;
    }
    if (continuous == 1 && pins.row[pinned] < 0) pins.row[pinned] = i;
  }
  return pins;
}

// The coefficient of column j in row i, 0 where it has none.
double coefficientIn(const CoinPackedMatrix& byRow, int i, int j) {
  for (CoinBigIndex k = byRow.getVectorFirst(i); k < byRow.getVectorLast(i); ++k)
    if (byRow.getIndices()[k] == j) return byRow.getElements()[k];
  return 0.0;
}

// budget: the terms of pinning rows that may still be read, so that a pinning row of many columns, met in many
// equations, costs no more than the model's nonzeros together.
std::optional<IntegerEquation> integerEquation(const CoinPackedMatrix& byRow, int i, const OsiSolverInterface& si,
                                               const std::vector<char>& integer, const ColumnPins& pins,
                                               const Settings& s, CoinBigIndex& budget) {
  if (!equationRow(si, i)) return std::nullopt;
  int continuous = -1;
  for (CoinBigIndex k = byRow.getVectorFirst(i); k < byRow.getVectorLast(i); ++k) {
    const int j = byRow.getIndices()[k];
    if (integer[j] || !std::isnan(pins.value[j]) || byRow.getElements()[k] == 0.0) continue;
    if (continuous >= 0) return std::nullopt;
    continuous = j;
  }
  // e times row i less f times the pinning row, where e and f are the continuous column's coefficients there.
  std::vector<std::pair<int, double>> rows{{i, 1.0}};
  if (continuous >= 0) {
    const int pin = pins.row[continuous];
    if (pin < 0 || pin == i || byRow.getVectorSize(pin) > budget) return std::nullopt;
    budget -= byRow.getVectorSize(pin);
    rows = {{i, coefficientIn(byRow, pin, continuous)}, {pin, -coefficientIn(byRow, i, continuous)}};
  }
  IntegerEquation e;
  std::vector<std::pair<int, double>> terms;
  for (const auto& [r, times] : rows) {
    const double side = si.getRowLower()[r];
    e.side += times * side;
    e.rounding += std::fabs(times) * s.primalTol * (1.0 + std::fabs(side));
    for (CoinBigIndex k = byRow.getVectorFirst(r); k < byRow.getVectorLast(r); ++k) {
      const int j = byRow.getIndices()[k];
      const double a = times * byRow.getElements()[k];
      if (j == continuous || a == 0.0) continue;
      if (std::isnan(pins.value[j])) {
        terms.emplace_back(j, a);
        continue;
      }
      e.side -= a * pins.value[j];
      e.rounding += std::fabs(a) * pins.spread[j];
    }
  }
  // The two rows' terms of one column summed.
  std::sort(terms.begin(), terms.end());
  for (std::size_t k = 0; k < terms.size();) {
    const int j = terms[k].first;
    double a = 0.0;
    for (; k < terms.size() && terms[k].first == j; ++k) a += terms[k].second;
    if (a == 0.0) continue;
    e.terms.emplace_back(j, a);
    e.rounding += s.intTol * std::fabs(a);
  }
  return e;
}

std::optional<WholeRow> wholeEquation(const IntegerEquation& e) {
  const auto whole = [](double v, std::int64_t& out) {
    const double r = std::round(v);
    if (std::fabs(r) > kLargestScaled || std::fabs(v - r) > 1e-9 * std::max(1.0, std::fabs(v))) return false;
    out = static_cast<std::int64_t>(r);
    return true;
  };
  WholeRow w;
  for (int d = 0; d <= kMostDecimals; ++d, w.scale *= 10.0) {
    w.columns.clear();
    w.coefficients.clear();
    bool all = whole(e.side * w.scale, w.side);
    for (std::size_t k = 0; all && k < e.terms.size(); ++k) {
      std::int64_t a = 0;
      all = whole(e.terms[k].second * w.scale, a);
      if (a != 0) {
        w.columns.push_back(e.terms[k].first);
        w.coefficients.push_back(a);
      }
    }
    if (all) {
      w.exact = w.scale * e.rounding < 0.5;
      return w;
    }
  }
  return std::nullopt;
}

std::int64_t modulo(std::int64_t v, std::int64_t m) {
  const std::int64_t r = v % m;
  return r < 0 ? r + m : r;
}

// The inverse of a modulo m, for a and m coprime.
std::int64_t inverse(std::int64_t a, std::int64_t m) {
  __int128 r0 = m, r1 = a, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    const __int128 r2 = r0 - q * r1, t2 = t0 - q * t1;
    r0 = r1, r1 = r2, t0 = t1, t1 = t2;
  }
  return modulo(static_cast<std::int64_t>(t0 % m), m);
}

// The class of w's column k, where the other coefficients share a divisor its own lacks.
std::optional<IntegerCongruence> classOf(const WholeRow& w, std::size_t k, std::int64_t others) {
  if (others <= 1) return std::nullopt;
  const std::int64_t a = w.coefficients[k], common = std::gcd(a, others);
  // A side off the grid of all the coefficients is the row proof's to find.
  if (w.side % common != 0) return std::nullopt;
  const std::int64_t m = others / common;
  if (m <= 1) return std::nullopt;
  const __int128 r = static_cast<__int128>(modulo(w.side / common, m)) * inverse(modulo(a / common, m), m) % m;
  return IntegerCongruence{w.columns[k], static_cast<double>(m), static_cast<double>(r), w.exact};
}

// Past this a bound no longer holds the units of its class.
constexpr double kLargestBound = 1e15;

}  // namespace

std::vector<IntegerCongruence> integerCongruences(const OsiSolverInterface& si, int rows,
                                                  const std::vector<char>& integer, const Settings& s) {
  const CoinPackedMatrix& byRow = *si.getMatrixByRow();
  const ColumnPins pins = pinsOf(byRow, si, rows, integer, s);
  CoinBigIndex budget = byRow.getNumElements();
  std::vector<IntegerCongruence> found;
  // One class per column and exactness.
  std::vector<int> slot(2 * integer.size(), -1);
  for (int i = 0; i < rows; ++i) {
    const std::optional<IntegerEquation> e = integerEquation(byRow, i, si, integer, pins, s, budget);
    const std::optional<WholeRow> w = e ? wholeEquation(*e) : std::nullopt;
    if (!w) continue;
    const std::size_t n = w->coefficients.size();
    // The divisor of the coefficients before and after each one, so that each column's "others" costs O(1).
    std::vector<std::int64_t> after(n + 1, 0);
    for (std::size_t k = n; k-- > 0;) after[k] = std::gcd(after[k + 1], w->coefficients[k]);
    std::int64_t before = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::optional<IntegerCongruence> c = classOf(*w, k, std::gcd(before, after[k + 1]));
      before = std::gcd(before, w->coefficients[k]);
      if (!c) continue;
      int& at = slot[2 * c->column + c->exact];
      if (at < 0) {
        at = static_cast<int>(found.size());
        found.push_back(*c);
      } else if (c->modulus > found[at].modulus) {
        found[at] = *c;
      }
    }
  }
  return found;
}

bool addIntegerCongruences(OsiSolverInterface& si, const std::vector<IntegerCongruence>& classes) {
  struct Range {
    double low, high;  // of t, open beyond kLargestBound
  };
  std::vector<Range> ranges;
  for (const IntegerCongruence& c : classes) {
    const double lb = si.getColLower()[c.column], ub = si.getColUpper()[c.column];
    const double low = std::fabs(lb) < kLargestBound ? std::ceil((lb - c.residue) / c.modulus) : -COIN_DBL_MAX;
    const double high = std::fabs(ub) < kLargestBound ? std::floor((ub - c.residue) / c.modulus) : COIN_DBL_MAX;
    if (low > high) return false;
    ranges.push_back({low, high});
  }
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const IntegerCongruence& c = classes[k];
    const auto [low, high] = ranges[k];
    if (low > -COIN_DBL_MAX) si.setColLower(c.column, c.residue + c.modulus * low);
    if (high < COIN_DBL_MAX) si.setColUpper(c.column, c.residue + c.modulus * high);
    if (low == high) continue;
    const int t = si.getNumCols();
    si.addCol(CoinPackedVector(), low, high, 0.0);
    si.setInteger(t);
    const int columns[] = {c.column, t};
    const double values[] = {1.0, -c.modulus};
    si.addRow(CoinPackedVector(2, columns, values), c.residue, c.residue);
  }
  return true;
}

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
