#include "engine/mip/bound_propagation.hpp"

#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>

namespace qvx::engine {

namespace {

constexpr int kMaxPasses = 20;
// Derived bounds above this are of no use as a big-M and only carry rounding error.
constexpr double kLargest = 1e12;

bool open(double v) { return std::fabs(v) >= COIN_DBL_MAX; }

// Sum of the finite parts of one side of a row's activity, and how many terms are open on that side.
struct Side {
  double sum = 0.0;
  int openTerms = 0;
  void add(double v) {
    if (open(v))
      ++openTerms;
    else
      sum += v;
  }
  // The side without one term's contribution v; open when another term is open.
  double without(double v) const {
    const int others = openTerms - (open(v) ? 1 : 0);
    return others ? COIN_DBL_MAX : sum - (open(v) ? 0.0 : v);
  }
};

struct RowMajor {
  std::vector<int> start, col;
  std::vector<double> val;
};

RowMajor transpose(const ColumnData& d) {
  RowMajor r;
  r.start.assign(d.numRows + 1, 0);
  for (int j = 0; j < d.numCols; ++j)
    for (CoinBigIndex k = d.start[j]; k < d.start[j + 1]; ++k) ++r.start[d.index[k] + 1];
  for (int i = 0; i < d.numRows; ++i) r.start[i + 1] += r.start[i];
  r.col.resize(r.start.back());
  r.val.resize(r.start.back());
  std::vector<int> next(r.start.begin(), r.start.end() - 1);
  for (int j = 0; j < d.numCols; ++j)
    for (CoinBigIndex k = d.start[j]; k < d.start[j + 1]; ++k) {
      const int at = next[d.index[k]]++;
      r.col[at] = j;
      r.val[at] = d.value[k];
    }
  return r;
}

// Smallest and largest value of a * x over [lb, ub], COIN_DBL_MAX with the sign for an open side.
double lowTerm(double a, double lb, double ub) {
  const double b = a > 0 ? lb : ub;
  return open(b) ? -COIN_DBL_MAX : a * b;
}
double highTerm(double a, double lb, double ub) {
  const double b = a > 0 ? ub : lb;
  return open(b) ? COIN_DBL_MAX : a * b;
}

}  // namespace

bool propagateBounds(const ColumnData& d, const std::vector<char>& integer, std::vector<double>& lb,
                     std::vector<double>& ub) {
  const RowMajor r = transpose(d);
  std::vector<double> l = lb, u = ub;
  // Only moves worth a pass count, so long chains of tiny steps end.
  const auto moved = [](double from, double to) { return std::fabs(from - to) > 1e-6 * std::max(1.0, std::fabs(to)); };
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool changed = false;
    for (int i = 0; i < d.numRows; ++i) {
      const bool hasUb = !open(d.rowUb[i]), hasLb = !open(d.rowLb[i]);
      if (!hasUb && !hasLb) continue;
      Side low, high;
      for (int k = r.start[i]; k < r.start[i + 1]; ++k) {
        low.add(lowTerm(r.val[k], l[r.col[k]], u[r.col[k]]));
        high.add(highTerm(r.val[k], l[r.col[k]], u[r.col[k]]));
      }
      if ((!hasUb || low.openTerms > 1) && (!hasLb || high.openTerms > 1)) continue;
      for (int k = r.start[i]; k < r.start[i + 1]; ++k) {
        const int j = r.col[k];
        const double a = r.val[k];
        if (a == 0.0) continue;
        // a x_j <= rowUb - (rest at its lowest), a x_j >= rowLb - (rest at its highest).
        const double restLow = hasUb ? low.without(lowTerm(a, l[j], u[j])) : COIN_DBL_MAX;
        const double restHigh = hasLb ? high.without(highTerm(a, l[j], u[j])) : COIN_DBL_MAX;
        double newLb = -COIN_DBL_MAX, newUb = COIN_DBL_MAX;
        if (!open(restLow)) (a > 0 ? newUb : newLb) = (d.rowUb[i] - restLow) / a;
        if (!open(restHigh)) (a > 0 ? newLb : newUb) = (d.rowLb[i] - restHigh) / a;
        // A little room for the rounding in the sums: a bound a hair too wide is harmless, too narrow is not.
        if (!open(newUb) && std::fabs(newUb) < kLargest) {
          newUb += 1e-9 * std::max(1.0, std::fabs(newUb));
          if (integer[j]) newUb = std::floor(newUb + 1e-6);
          if (newUb < u[j] && moved(u[j], newUb)) {
            u[j] = newUb;
            changed = true;
          }
        }
        if (!open(newLb) && std::fabs(newLb) < kLargest) {
          newLb -= 1e-9 * std::max(1.0, std::fabs(newLb));
          if (integer[j]) newLb = std::ceil(newLb - 1e-6);
          if (newLb > l[j] && moved(l[j], newLb)) {
            l[j] = newLb;
            changed = true;
          }
        }
        if (l[j] > u[j] + 1e-6 * std::max(1.0, std::fabs(u[j]))) return false;
      }
    }
    if (!changed) break;
  }
  lb.swap(l);
  ub.swap(u);
  return true;
}

}  // namespace qvx::engine
