#include "engine/lp/kept_basis.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/lp/basis.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/lp/lp_duals.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

LastBasis lastBasisStaysOptimal(const Problem& p, const ColumnData& data, const WarmStart& warm, const Settings& s,
                                Solution& out) {
  const int n = data.numCols, rows = data.numRows;
  if (warm.lastX.size() != static_cast<std::size_t>(n) || warm.lastDual.size() != static_cast<std::size_t>(rows) ||
      warm.colBasis.size() != warm.lastX.size() || warm.rowBasis.size() != warm.lastDual.size())
    return LastBasis::NotKept;
  const double tol = s.primalTol;
  const double* x = warm.lastX.data();
  const double* y = warm.lastDual.data();
  // An entry away from the side its status names, or a row past a side by more than tol over its largest coefficient,
  // where the point stands within tol of that side relative to its size, as an answer at the tolerance leaves it.
  bool offSides = false;
  auto nearSide = [&offSides, tol](double value, double side, double miss) {
    offSides = true;
    return !std::isnan(side) && std::fabs(value - side) <= tol * std::max(1.0, std::fabs(side)) && miss <= tol;
  };
  int basics = 0;
  for (int j = 0; j < n; ++j) {
    const int status = warm.colBasis[j];
    const double lo = data.colLb[j], up = data.colUb[j], miss = sideMiss(x[j], lo, up);
    if (status == 1)
      ++basics;
    else if (!atColumnStatus(status, x[j], lo, up) && !nearSide(x[j], columnSide(status, lo, up), miss))
      return LastBasis::NotKept;  // a bound moved since the last solve
    if (miss > tol) return LastBasis::NotKept;
  }
  std::vector<double> activity(rows, 0.0), size(rows, 0.0), largest(rows, 0.0), d(data.obj);
  for (int j = 0; j < n; ++j) {
    for (CoinBigIndex k = data.start[j]; k < data.start[j + 1]; ++k) {
      const int i = data.index[k];
      activity[i] += data.value[k] * x[j];
      size[i] += std::fabs(data.value[k] * x[j]);
      largest[i] = std::max(largest[i], std::fabs(data.value[k]));
      d[j] -= data.value[k] * y[i];
    }
  }
  for (int i = 0; i < rows; ++i) {
    const int status = warm.rowBasis[i];
    const double lo = data.rowLb[i], up = data.rowUb[i], miss = sideMiss(activity[i], lo, up);
    if (status == 1)
      ++basics;
    else if (!atRowStatus(status, activity[i], lo, up, size[i]) &&
             !nearSide(activity[i], rowSide(status, lo, up), miss))
      return LastBasis::NotKept;
    if (sideMiss(activity[i], lo, up, largest[i]) > tol) {
      if (miss > tol) return LastBasis::NotKept;
      offSides = true;
    }
  }
  if (basics != rows) return LastBasis::NotKept;
  // The multipliers of such a point are held at the basis's own point, which the engine computes.
  if (offSides) return LastBasis::AtTolerance;
  // A cost changed on a basic column at a bound leaves the last point and multipliers optimal, but they are then
  // another basis's, nonzero on a basic column, and this one would not restart at 0 iterations.
  std::vector<char> basic(static_cast<std::size_t>(n + rows));
  for (int j = 0; j < n; ++j) basic[j] = warm.colBasis[j] == 1;
  for (int i = 0; i < rows; ++i) basic[n + i] = warm.rowBasis[i] == 1;
  const LpView lp = viewOf(data, p.sense);
  if (multiplierFault(lp, x, y, d.data(), basic.data()) > kExactMultipliers) return LastBasis::NotKept;

  out.status = QVX_OPTIMAL;
  out.hasSolution = true;
  out.x = warm.lastX;
  out.activity = std::move(activity);
  out.dual = warm.lastDual;
  out.reducedCost = std::move(d);
  out.colBasis.resize(n);
  out.rowBasis.resize(rows);
  for (int j = 0; j < n; ++j) out.colBasis[j] = columnCodeAt(warm.colBasis[j], x[j], data.colLb[j], data.colUb[j]);
  for (int i = 0; i < rows; ++i)
    out.rowBasis[i] = rowCodeAt(warm.rowBasis[i], out.activity[i], data.rowLb[i], data.rowUb[i]);
  out.simplex = warm.simplex;
  const LowerTriangle none;
  out.objVal = userObjective(p, none, x);
  out.dualObjVal = dualObjective(lp, p, none, x, y, out.activity.data(), out.reducedCost.data());
  out.pool.assign(1, out.x);
  return LastBasis::Kept;
}

namespace {

// Puts back each nonbasic entry of equal sides at the side given (Clp's statuses, columns first) names.
void keepGivenSidesOfEquations(ClpSimplex& model, const unsigned char* given) {
  const int n = model.numberColumns();
  auto keep = [&model, given](int k, double lower, double upper) {
    const auto status = static_cast<ClpSimplex::Status>(given[k] & 7);
    if (lower == upper && (status == ClpSimplex::atLowerBound || status == ClpSimplex::atUpperBound) &&
        model.getStatus(k) != ClpSimplex::basic)
      model.setStatus(k, status);
  };
  for (int j = 0; j < n; ++j) keep(j, model.columnLower()[j], model.columnUpper()[j]);
  for (int i = 0; i < model.numberRows(); ++i) keep(n + i, model.rowLower()[i], model.rowUpper()[i]);
}

}  // namespace

GivenBasis givenBasisOptimal(ClpSimplex& model, ClpWatch& watch) {
  const std::vector<unsigned char> given(model.statusArray(), model.statusArray() + model.numberColumns() +
                                                                  model.numberRows());
  const int scaling = model.scalingFlag(), limit = model.maximumIterations();
  model.scaling(0);
  model.setMaximumIterations(0);
  watch.run(model, [](ClpSimplex& m) { m.dual(); });
  model.setMaximumIterations(limit);
  model.scaling(scaling);
  const double tol = model.primalTolerance();
  // Without scaling, Clp holds each row to the tolerance in absolute terms, where a solve's optimum is held to it
  // relative to the side's size (worstMissOnOwnScale): a row with a side of 1740 missed by 1e-4 at a basis a solve
  // had reported. The basic solution of the given basis, where it meets the model so and its multipliers are exact,
  // is that optimum.
  const bool atBasis =
      model.status() == 0 || (model.status() == 3 && model.numberIterations() == 0 && formsBasis(model));
  if (atBasis && dualFault(model) <= kExactMultipliers) {
    if (worstMissOnOwnScale(model) <= tol) {
      model.setProblemStatus(0);
      return GivenBasis::Optimal;
    }
    // The dual simplex takes an entry of equal sides for fixed, or moves it to the side its multiplier names, where
    // the point is the same; but its point at the tolerance may stand past the other side (110.7 x = 0 at -2.8e-8,
    // where 39733.6 x <= -1e-5 needs x < 0 and a maximised 2 x presses the upper side), and the code given names it.
    keepGivenSidesOfEquations(model, given.data());
    if (answersAtTolerance(model, tol)) {
      model.setProblemStatus(0);
      return GivenBasis::AtTolerance;
    }
  }
  if (model.status() == 0) return GivenBasis::Optimal;
  // The dual simplex may have moved nonbasic columns to their other bound without a pivot.
  model.copyinStatus(given.data());
  return GivenBasis::NotOptimal;
}

}  // namespace qvx::engine
