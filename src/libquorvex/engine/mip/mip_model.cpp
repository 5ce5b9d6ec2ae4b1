#include "engine/mip/mip_model.hpp"

#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "core/error.hpp"
#include "core/sparse_merge.hpp"
#include "engine/mip/bound_propagation.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// Auxiliary columns and rows, appended after the user's in one batch each.
class Extension {
 public:
  explicit Extension(int firstColumn) : next_(firstColumn) {}

  int addColumn(double lb, double ub, bool integer) {
    colLb_.push_back(lb);
    colUb_.push_back(ub);
    integer_.push_back(integer);
    return next_++;
  }

  // Entries on the same column are summed, so a row may mention a column twice.
  void addRow(std::vector<std::pair<int, double>> entries, double lb, double ub) {
    sortAndMerge(entries, Repeats::sum, Zeros::keep);
    for (const auto& [column, value] : entries) {
      index_.push_back(column);
      value_.push_back(value);
    }
    rowStart_.push_back(static_cast<CoinBigIndex>(index_.size()));
    rowLb_.push_back(lb);
    rowUb_.push_back(ub);
  }

  void applyTo(OsiClpSolverInterface& si) const {
    const int first = si.getNumCols();
    const int ncols = static_cast<int>(colLb_.size());
    if (ncols) {
      std::vector<CoinBigIndex> starts(ncols + 1, 0);
      std::vector<double> zeros(ncols, 0.0);
      si.addCols(ncols, starts.data(), nullptr, nullptr, colLb_.data(), colUb_.data(), zeros.data());
      for (int k = 0; k < ncols; ++k)
        if (integer_[k]) si.setInteger(first + k);
    }
    if (!rowLb_.empty())
      si.addRows(static_cast<int>(rowLb_.size()), rowStart_.data(), index_.data(), value_.data(), rowLb_.data(),
                 rowUb_.data());
  }

 private:
  int next_;
  std::vector<double> colLb_, colUb_;
  std::vector<char> integer_;
  std::vector<CoinBigIndex> rowStart_{0};
  std::vector<int> index_;
  std::vector<double> value_;
  std::vector<double> rowLb_, rowUb_;
};

using Terms = std::vector<std::pair<int, double>>;

bool integerType(char vtype) { return vtype == 'B' || vtype == 'I' || vtype == 'N'; }

void addSos1(MipModel& m, int a, int b) { m.sos.push_back({1, {a, b}, {1.0, 2.0}}); }

// Column bounds that every solution of the model meets: the declared ones (semi-continuous ranges widened to
// take in zero) tightened by what the rows imply.
struct ImpliedBounds {
  std::vector<double> lb, ub;
};

// Bounds of a'x over the column bounds; infinite when a side is open.
void activityRange(const Terms& terms, const ImpliedBounds& b, double& lo, double& hi) {
  lo = hi = 0.0;
  for (auto [j, a] : terms) {
    const double x1 = a * b.lb[j], x2 = a * b.ub[j];
    const bool lbOpen = b.lb[j] <= -COIN_DBL_MAX, ubOpen = b.ub[j] >= COIN_DBL_MAX;
    const bool minOpen = a > 0 ? lbOpen : ubOpen, maxOpen = a > 0 ? ubOpen : lbOpen;
    lo = minOpen ? -COIN_DBL_MAX : (lo <= -COIN_DBL_MAX ? lo : lo + std::min(x1, x2));
    hi = maxOpen ? COIN_DBL_MAX : (hi >= COIN_DBL_MAX ? hi : hi + std::max(x1, x2));
  }
}

bool isBinaryColumn(const Problem& p, const ColumnData& d, int j) {
  return (p.vtype[j] == 'B' || p.vtype[j] == 'I') && d.colLb[j] >= 0.0 && d.colUb[j] <= 1.0;
}

// One side of an indicator: "a'x <= rhs" (upper) or "a'x >= rhs" (lower) must hold when column b equals binval.
void addIndicatorSide(MipModel& m, Extension& ext, const ImpliedBounds& bounds, const Settings& s,
                      const Terms& terms, bool upper, double rhs, int b, int binval, int& activeColumn) {
  double lo, hi;
  activityRange(terms, bounds, lo, hi);
  const double slackMax = upper ? (hi >= COIN_DBL_MAX ? COIN_DBL_MAX : hi - rhs)
                                : (lo <= -COIN_DBL_MAX ? COIN_DBL_MAX : rhs - lo);
  if (slackMax <= 0.0) return;  // holds for every x within bounds
  const double sign = upper ? 1.0 : -1.0;
  if (slackMax < COIN_DBL_MAX && slackMax <= s.bigM) {
    // a'x <= rhs + M(1 - [b == binval]), written with b itself.
    Terms row = terms;
    row.emplace_back(b, binval ? sign * slackMax : -sign * slackMax);
    const double side = rhs + (binval ? sign * slackMax : 0.0);
    ext.addRow(std::move(row), upper ? -COIN_DBL_MAX : side, upper ? side : COIN_DBL_MAX);
    return;
  }
  // a'x -/+ slack within the side, and SOS1{slack, z}: z = 1 exactly when the indicator is active.
  // A copy of [b == binval] rather than b itself: Cbc's SOS objects assert that members can be zero, and branching
  // or fixing may give b a lower bound of one.
  if (activeColumn < 0) {
    activeColumn = ext.addColumn(0.0, 1.0, false);
    if (binval)
      ext.addRow({{b, 1.0}, {activeColumn, -1.0}}, 0.0, 0.0);
    else
      ext.addRow({{b, 1.0}, {activeColumn, 1.0}}, 1.0, 1.0);
  }
  const int slack = ext.addColumn(0.0, slackMax, false);
  Terms row = terms;
  row.emplace_back(slack, -sign);
  ext.addRow(std::move(row), upper ? -COIN_DBL_MAX : rhs, upper ? rhs : COIN_DBL_MAX);
  addSos1(m, slack, activeColumn);
}

// The M of an indicator's big-M row comes from these bounds; where the declared ones leave a'x open, the rows
// often close it (flow conservation, demand and capacity rows), and a finite M makes the row as strong as the
// one a modeller would write, where the SOS1 form gives the relaxation nothing.
ImpliedBounds impliedBounds(const Problem& p, const ColumnData& d, const std::vector<double>& colLb,
                            const std::vector<double>& colUb) {
  ImpliedBounds b{colLb, colUb};
  std::vector<char> integer(d.numCols);
  for (int j = 0; j < d.numCols; ++j) integer[j] = integerType(p.vtype[j]);
  propagateBounds(d, integer, b.lb, b.ub);
  return b;
}

void addIndicators(const Problem& p, const ColumnData& d, const Settings& s, const std::vector<double>& colLb,
                   const std::vector<double>& colUb, MipModel& m, Extension& ext) {
  if (p.indicators.empty()) return;
  const ImpliedBounds bounds = impliedBounds(p, d, colLb, colUb);
  for (std::size_t k = 0; k < p.indicators.size(); ++k) {
    const Indicator& ind = p.indicators[k];
    if (ind.binvar < 0 || ind.binvar >= p.numCols())
      throw Error(QVX_MODEL_INVALID_INDICATOR_COL_IDX, "indicator constraint " + std::to_string(k) +
                                                           " refers to column " + std::to_string(ind.binvar) +
                                                           ", which does not exist");
    if (!isBinaryColumn(p, d, ind.binvar))
      throw Error(QVX_MODEL_INVALID_INDICATOR_COL_IDX,
                  "the variable of indicator constraint " + std::to_string(k) + " is not binary");
    if (ind.sense != '<' && ind.sense != '>' && ind.sense != '=')
      throw Error(QVX_MODEL_INPUT_ERROR, "indicator constraint " + std::to_string(k) + " has an unknown sense");
    Terms terms;
    for (std::size_t t = 0; t < ind.ind.size(); ++t) {
      if (ind.ind[t] < 0 || ind.ind[t] >= p.numCols())
        throw Error(QVX_MODEL_INVALID_COL_IDX, "indicator constraint " + std::to_string(k) +
                                                   " refers to a column that does not exist");
      terms.emplace_back(ind.ind[t], ind.val[t]);
    }
    int active = -1;
    const int binval = ind.binval ? 1 : 0;
    if (ind.sense != '>') addIndicatorSide(m, ext, bounds, s, terms, true, ind.rhs, ind.binvar, binval, active);
    if (ind.sense != '<') addIndicatorSide(m, ext, bounds, s, terms, false, ind.rhs, ind.binvar, binval, active);
  }
}

// Cbc's lot-size branching asserts on huge ranges (1e15 already), not only on infinite ones.
constexpr double kLotsizeLimit = 1e9;

// x in {0} u [lb, ub]. Finite ranges become a lot-size object; an open upper side cannot (Cbc asserts on it), so
// it becomes x + lb*w >= lb with SOS1{x, w}: w = 1 forces x = 0, w = 0 forces x >= lb. w need not be integer
// (the set alone decides), and must not be: branching would give it a lower bound of one inside the set.
void addSemicontinuous(int j, MipModel& m, Extension& ext, std::vector<double>& colLb, std::vector<double>& colUb) {
  const double lb = colLb[j], ub = colUb[j];
  if (lb > ub) {
    // An empty range leaves zero alone; Cbc's lot-size object would abort on it.
    colLb[j] = colUb[j] = 0.0;
    return;
  }
  if (lb <= 0.0 && ub >= 0.0) return;  // zero already lies inside the range
  if (ub < 0.0) {
    if (lb < -kLotsizeLimit)
      throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE,
                  "a semi-continuous variable with a negative upper bound needs a lower bound above -1e9");
    colUb[j] = 0.0;
    m.lotsizes.push_back({j, {lb, ub, 0.0, 0.0}});
    return;
  }
  colLb[j] = 0.0;
  if (ub <= kLotsizeLimit) {
    m.lotsizes.push_back({j, {0.0, 0.0, lb, ub}});
    return;
  }
  const int w = ext.addColumn(0.0, 1.0, false);
  ext.addRow({{j, 1.0}, {w, lb}}, lb, COIN_DBL_MAX);
  addSos1(m, j, w);
}

void addUserSos(const Problem& p, const std::vector<double>& colLb, const std::vector<double>& colUb, MipModel& m,
                Extension& ext) {
  std::vector<int> copyOf(p.numCols(), -1);
  for (std::size_t k = 0; k < p.sos.size(); ++k) {
    const SosSet& set = p.sos[k];
    if (set.type != 1 && set.type != 2)
      throw Error(QVX_MODEL_INVALID_SOS_TYPE, "SOS " + std::to_string(k) + " has type " + std::to_string(set.type));
    std::vector<std::size_t> order(set.ind.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return set.weight[a] < set.weight[b]; });
    SosObject obj;
    obj.type = set.type;
    std::vector<char> seen(p.numCols(), 0);
    for (std::size_t o : order) {
      const Index j = set.ind[o];
      if (j < 0 || j >= p.numCols())
        throw Error(QVX_MODEL_INVALID_COL_IDX, "SOS " + std::to_string(k) + " refers to a column that does not exist");
      if (seen[j]) continue;
      if (colLb[j] != 0.0)
        throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE, "SOS " + std::to_string(k) +
                                                        " has a member whose lower bound is not zero; the SOS "
                                                        "branching here needs members that are zero when unused");
      seen[j] = 1;
      // Cbc's SOS objects assert that members can be zero, and bound tightening may give an integer column a lower
      // bound of one: the set holds a continuous copy of it instead, as the indicators do.
      const bool integer = integerType(p.vtype[j]);
      if (integer && copyOf[j] < 0) {
        copyOf[j] = ext.addColumn(0.0, colUb[j], false);
        ext.addRow({{j, 1.0}, {copyOf[j], -1.0}}, 0.0, 0.0);
      }
      // Cbc needs strictly increasing weights; the order is all that matters for the set's meaning.
      double w = set.weight[o];
      if (!obj.weights.empty() && w <= obj.weights.back())
        w = obj.weights.back() + std::max(1e-9, std::fabs(obj.weights.back()) * 1e-12);
      obj.members.push_back(integer ? copyOf[j] : j);
      obj.weights.push_back(w);
    }
    if (obj.members.size() > 1) m.sos.push_back(std::move(obj));
  }
}

}  // namespace

void buildMipModel(const Problem& p, const ColumnData& d, const Settings& s, MipModel& m) {
  m.userColumns = d.numCols;
  m.userRows = d.numRows;
  std::vector<double> colLb = d.colLb, colUb = d.colUb, obj(d.numCols);
  for (int j = 0; j < d.numCols; ++j) obj[j] = p.sense * d.obj[j];

  // An integer column takes the whole numbers of its range alone: Cbc's branching aborts on a range that holds none,
  // and the quadratic route would round a value from inside it to one outside.
  for (int j = 0; j < d.numCols; ++j)
    if (integerType(p.vtype[j])) {
      if (colLb[j] > -COIN_DBL_MAX) colLb[j] = std::ceil(colLb[j] - s.intTol);
      if (colUb[j] < COIN_DBL_MAX) colUb[j] = std::floor(colUb[j] + s.intTol);
    }
  Extension ext(d.numCols);
  for (int j = 0; j < d.numCols; ++j)
    if (p.vtype[j] == 'S' || p.vtype[j] == 'N') addSemicontinuous(j, m, ext, colLb, colUb);
  addIndicators(p, d, s, colLb, colUb, m, ext);
  addUserSos(p, colLb, colUb, m, ext);

  OsiClpSolverInterface& si = m.solver;
  si.messageHandler()->setLogLevel(0);
  si.getModelPtr()->setLogLevel(0);
  si.loadProblem(d.numCols, d.numRows, d.start.data(), d.index.data(), d.value.data(), colLb.data(), colUb.data(),
                 obj.data(), d.rowLb.data(), d.rowUb.data());
  for (int j = 0; j < d.numCols; ++j)
    if (integerType(p.vtype[j])) si.setInteger(j);
  ext.applyTo(si);
  si.setDblParam(OsiPrimalTolerance, s.primalTol);
  si.setDblParam(OsiDualTolerance, s.dualTol);
}

}  // namespace qvx::engine
