#include "engine/lp/basis.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/shared/infinity.hpp"

namespace qvx::engine {

int userColumnStatus(ClpSimplex::Status s) {
  switch (s) {
    case ClpSimplex::basic: return 1;
    case ClpSimplex::atUpperBound: return 2;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 3;
    default: return 0;
  }
}

int userRowStatus(ClpSimplex::Status s) {
  // Clp describes the row activity; the slack sits at the opposite bound.
  switch (s) {
    case ClpSimplex::basic: return 1;
    case ClpSimplex::atUpperBound: return 3;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 2;
    default: return 0;
  }
}

namespace {

// A nonbasic status at a bound that is infinite (one changed since the basis was taken, or a column added at its
// lower bound that has none) moves to the other bound, or to free.
ClpSimplex::Status atFiniteBound(ClpSimplex::Status s, double lower, double upper) {
  const bool hasLower = lower > -1e30, hasUpper = upper < 1e30;
  if ((s == ClpSimplex::atLowerBound && !hasLower) || (s == ClpSimplex::atUpperBound && !hasUpper))
    return hasLower ? ClpSimplex::atLowerBound : hasUpper ? ClpSimplex::atUpperBound : ClpSimplex::isFree;
  return s;
}

// Clp's status for each of the user's codes 0..3.
constexpr ClpSimplex::Status kColumnStatus[] = {ClpSimplex::isFree, ClpSimplex::basic, ClpSimplex::atUpperBound,
                                                ClpSimplex::atLowerBound};
constexpr ClpSimplex::Status kRowStatus[] = {ClpSimplex::isFree, ClpSimplex::basic, ClpSimplex::atLowerBound,
                                             ClpSimplex::atUpperBound};

double sideOf(const ClpSimplex::Status* statuses, int status, double lower, double upper) {
  if (status < 0 || status > 3) return std::nan("");
  switch (atFiniteBound(statuses[status], lower, upper)) {
    case ClpSimplex::atLowerBound: return lower;
    case ClpSimplex::atUpperBound: return upper;
    default: return std::nan("");
  }
}

// The nonbasic status that names the finite side value stands nearest, for a status at a side of [lower, upper]: one
// at an infinite side (dropped since the basis was taken, or a column added at a lower bound it lacks) or at the far
// side of a range narrower than the simplex's scaled tolerances names the side the value is at. A fixed entry and a
// value halfway keep theirs.
ClpSimplex::Status sideOfValue(ClpSimplex::Status s, double value, double lower, double upper) {
  if (s != ClpSimplex::atLowerBound && s != ClpSimplex::atUpperBound && s != ClpSimplex::isFixed) return s;
  const bool hasLower = lower > -kClpInfinity, hasUpper = upper < kClpInfinity;
  if (!hasLower && !hasUpper) return ClpSimplex::isFree;
  const double fromLower = value - lower, fromUpper = upper - value;
  if (!hasUpper || (hasLower && fromLower < fromUpper))
    return s == ClpSimplex::isFixed ? s : ClpSimplex::atLowerBound;
  return !hasLower || fromUpper < fromLower ? ClpSimplex::atUpperBound : s;
}

}  // namespace

int columnCodeAt(int status, double value, double lower, double upper) {
  return status < 0 || status > 3 ? status : userColumnStatus(sideOfValue(kColumnStatus[status], value, lower, upper));
}

int rowCodeAt(int status, double value, double lower, double upper) {
  return status < 0 || status > 3 ? status : userRowStatus(sideOfValue(kRowStatus[status], value, lower, upper));
}

double columnSide(int status, double lower, double upper) { return sideOf(kColumnStatus, status, lower, upper); }

double rowSide(int status, double lower, double upper) { return sideOf(kRowStatus, status, lower, upper); }

namespace {

// Whether an entry off its side by off (or a row moved by off) is so by rounding only, relative to the side (the
// activity) and to termSize.
bool withinRounding(double off, double side, double termSize) {
  return std::fabs(off) <= 1e-9 * (1.0 + std::fabs(side)) + 1e-12 * termSize;
}

// A NaN side (a free status fixes none) holds a value only where no side is finite and the value is 0.
bool atSide(double value, double side, double lower, double upper, double termSize) {
  if (std::isnan(side)) return value == 0.0 && lower <= -kClpInfinity && upper >= kClpInfinity;
  return withinRounding(value - side, side, termSize);
}

}  // namespace

bool atColumnStatus(int status, double value, double lower, double upper) {
  return atSide(value, columnSide(status, lower, upper), lower, upper, 0.0);
}

bool atRowStatus(int status, double value, double lower, double upper, double termSize) {
  return atSide(value, rowSide(status, lower, upper), lower, upper, termSize);
}

bool formsBasis(const ClpSimplex& model) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  int basics = 0;
  for (int j = 0; j < ncol; ++j) {
    const ClpSimplex::Status s = model.getColumnStatus(j);
    if (s == ClpSimplex::basic)
      ++basics;
    else if (s == ClpSimplex::superBasic || !atColumnStatus(userColumnStatus(s), model.primalColumnSolution()[j],
                                                            model.columnLower()[j], model.columnUpper()[j]))
      return false;
  }
  // A nonbasic column off its side by rounding can still move a row by far more through a large coefficient (4e-11
  // times 2.3e5 is 1e-5): the basis's own point, with the column at its side, then misses that row's side.
  std::vector<double> termSize(static_cast<std::size_t>(nrow), 0.0), shift(termSize);
  const CoinPackedMatrix& a = *model.matrix();
  for (int j = 0; j < ncol; ++j) {
    const double x = model.primalColumnSolution()[j];
    const ClpSimplex::Status s = model.getColumnStatus(j);
    const double side = s == ClpSimplex::basic ? x
                        : columnSide(userColumnStatus(s), model.columnLower()[j], model.columnUpper()[j]);
    const double off = std::isnan(side) ? 0.0 : x - side;
    for (CoinBigIndex k = a.getVectorStarts()[j]; k < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++k) {
      termSize[a.getIndices()[k]] += std::fabs(a.getElements()[k] * x);
      shift[a.getIndices()[k]] += std::fabs(a.getElements()[k] * off);
    }
  }
  for (int i = 0; i < nrow; ++i) {
    const ClpSimplex::Status s = model.getRowStatus(i);
    const double activity = model.primalRowSolution()[i];
    if (!withinRounding(shift[i], activity, termSize[i])) return false;
    if (s == ClpSimplex::basic)
      ++basics;
    else if (s == ClpSimplex::superBasic ||
             !atRowStatus(userRowStatus(s), activity, model.rowLower()[i], model.rowUpper()[i], termSize[i]))
      return false;
  }
  return basics == nrow;
}

namespace {

// Clp's primal simplex leaves a superbasic or free nonbasic variable where it stands when moving it gains nothing (a
// cost of 0): such a variable is put at its nearest finite bound, or at 0 without one, before the simplex settles the
// basic values and the feasibility this may cost. So is one Clp took for fixed between sides it found too close on
// its scaled model (a row 2e-5 wide over a coefficient of 1000, left at the middle of its range): no later pass
// moves a fixed variable.
ClpSimplex::Status placed(ClpSimplex::Status s, double& value, double lower, double upper) {
  const bool fixedInRange = s == ClpSimplex::isFixed && lower < upper;
  if (s != ClpSimplex::superBasic && s != ClpSimplex::isFree && !fixedInRange) return s;
  const bool hasLower = lower > -kClpInfinity, hasUpper = upper < kClpInfinity;
  if (hasLower && (!hasUpper || value - lower <= upper - value)) {
    value = lower;
    return ClpSimplex::atLowerBound;
  }
  value = hasUpper ? upper : 0.0;
  return hasUpper ? ClpSimplex::atUpperBound : ClpSimplex::isFree;
}

// The finite side of [lower, upper] nearest value (farthest: the other one where it is finite), or NaN where neither
// is finite.
double sideToward(double value, double lower, double upper, bool farthest) {
  const bool hasLower = lower > -kClpInfinity, hasUpper = upper < kClpInfinity;
  const bool lowerNearer = hasLower && (!hasUpper || value - lower <= upper - value);
  const bool toLower = farthest && hasLower && hasUpper ? !lowerNearer : lowerNearer;
  return toLower ? lower : hasUpper ? upper : std::nan("");
}

// Each of model's variables (columns, then rows offset by the number of columns) as the push copies reach them.
struct Entries {
  ClpSimplex& m;
  int ncol;
  bool isBasic(int k) const {
    return (k < ncol ? m.getColumnStatus(k) : m.getRowStatus(k - ncol)) == ClpSimplex::basic;
  }
  double& value(int k) const { return k < ncol ? m.primalColumnSolution()[k] : m.primalRowSolution()[k - ncol]; }
  double lower(int k) const { return k < ncol ? m.columnLower()[k] : m.rowLower()[k - ncol]; }
  double upper(int k) const { return k < ncol ? m.columnUpper()[k] : m.rowUpper()[k - ncol]; }
  void setBounds(int k, double lo, double up) const {
    if (k < ncol) m.setColumnBounds(k, lo, up);
    else m.setRowBounds(k - ncol, lo, up);
  }
  void setStatus(int k, ClpSimplex::Status s) const {
    if (k < ncol) m.setColumnStatus(k, s);
    else m.setRowStatus(k - ncol, s);
  }
  ClpSimplex::Status status(int k) const { return k < ncol ? m.getColumnStatus(k) : m.getRowStatus(k - ncol); }
};

// The primal simplex on a copy of model in which the pushed variables (flags) start nonbasic where they stand, each
// bounded there on the far side from the side it moves to, with a cost that moves it there (a row's through its
// entries); every other nonbasic entry is fixed where it stands, and the basic ones keep their sides.
ClpSimplex pushCopy(const ClpSimplex& model, const std::vector<char>& pushed, bool farthest, ClpWatch& watch) {
  ClpSimplex push(model);
  push.setLogLevel(0);
  const int ncol = push.numberColumns();
  const Entries e{push, ncol};
  std::vector<double> cost(pushed.size(), 0.0);  // per column, then per row's activity
  for (int k = 0; k < static_cast<int>(pushed.size()); ++k) {
    const double v = e.value(k);
    if (!pushed[static_cast<std::size_t>(k)]) {
      if (!e.isBasic(k)) e.setBounds(k, v, v);
      continue;
    }
    const double side = sideToward(v, e.lower(k), e.upper(k), farthest);
    const bool down = side < v;
    e.setBounds(k, down ? side : v, down ? v : side);
    e.setStatus(k, down ? ClpSimplex::atUpperBound : ClpSimplex::atLowerBound);
    cost[static_cast<std::size_t>(k)] = down ? 1.0 : -1.0;
  }
  const CoinPackedMatrix& a = *push.matrix();
  const double* rowCost = cost.data() + ncol;
  for (int j = 0; j < ncol; ++j)
    for (CoinBigIndex t = a.getVectorStarts()[j]; t < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++t)
      cost[static_cast<std::size_t>(j)] += rowCost[a.getIndices()[t]] * a.getElements()[t];
  push.setOptimizationDirection(1.0);
  push.chgObjCoefficients(cost.data());
  watch.run(push, [](ClpSimplex& m) { m.primal(0); });
  return push;
}

// Basic variables beyond the number of rows leave the basis as a crossover's push takes them out: each moves toward
// a finite side along the line that holds every row and other nonbasic entry where it stands, until it or a basic
// variable meets a side, which then leaves. Clp's simplex instead takes the last of them in its order straight to
// its nearer side and the basic ones where that puts them, and so may a push: a column of 4.787 moved by 353 drove
// another through a coefficient of 5.8e-5 to 3e7 and a third to 1e9, where a row's activity summed from them misses
// its side by 4.4e-6 in rounding alone, while 0.004 the other way met a bound. So each pushed variable goes toward its
// nearer side, and then toward its farther one, and the push that moved the point least is kept. Pushed are the basic
// variables nearest a finite side, relative to its size; a free one stays basic.
void pushOutSurplus(ClpSimplex& model, ClpWatch& watch) {
  const int ncol = model.numberColumns(), nrow = model.numberRows(), total = ncol + nrow;
  const Entries own{model, ncol};
  std::vector<std::pair<double, int>> near;
  int basics = 0;
  for (int k = 0; k < total; ++k) {
    if (!own.isBasic(k)) continue;
    ++basics;
    const double v = own.value(k), side = sideToward(v, own.lower(k), own.upper(k), false);
    if (!std::isnan(side)) near.emplace_back(std::fabs(v - side) / (1.0 + std::fabs(side)), k);
  }
  const std::size_t surplus = static_cast<std::size_t>(std::max(basics - nrow, 0));
  if (surplus == 0 || near.size() < surplus) return;
  std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(surplus), near.end());
  std::vector<char> pushed(static_cast<std::size_t>(total), 0);
  for (std::size_t t = 0; t < surplus; ++t) pushed[static_cast<std::size_t>(near[t].second)] = 1;
  std::optional<ClpSimplex> best;
  double leastMove = INFINITY;
  for (const bool farthest : {false, true}) {
    ClpSimplex push = pushCopy(model, pushed, farthest, watch);
    if (push.status() != 0) continue;
    const Entries moved{push, ncol};
    double move = 0.0;
    for (int k = 0; k < total; ++k)
      move = std::max(move, std::fabs(moved.value(k) - own.value(k)) / (1.0 + std::fabs(own.value(k))));
    if (move < leastMove) leastMove = move, best.emplace(push);
  }
  if (!best) return;
  // The entries fixed where they stood keep their statuses; the others take the push's, named by their own sides
  // (one pushed no farther than a side it stood at is fixed in the copy).
  const Entries moved{*best, ncol};
  for (int k = 0; k < total; ++k) {
    if (!pushed[static_cast<std::size_t>(k)] && !own.isBasic(k)) continue;
    own.value(k) = moved.value(k);
    own.setStatus(k, sideOfValue(moved.status(k), own.value(k), own.lower(k), own.upper(k)));
  }
}

}  // namespace

void nameNearestSides(ClpSimplex& model) {
  for (int j = 0; j < model.numberColumns(); ++j)
    model.setColumnStatus(j, sideOfValue(model.getColumnStatus(j), model.primalColumnSolution()[j],
                                         model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < model.numberRows(); ++i)
    model.setRowStatus(i, sideOfValue(model.getRowStatus(i), model.primalRowSolution()[i], model.rowLower()[i],
                                      model.rowUpper()[i]));
}

void settleBasis(ClpSimplex& model, ClpWatch& watch) {
  if (model.status() != 0) return;
  // The dual simplex can end with a variable of a narrow range at one side and coded at the other.
  nameNearestSides(model);
  if (formsBasis(model)) return;
  watch.progress().print("The statuses of the optimum are not a basis of it; the primal simplex settles them");
  // A surplus basic variable that no push takes out leaves the basis in the first pass as a superbasic one, which
  // the second then places.
  for (int pass = 0; pass < 2 && model.status() == 0 && !formsBasis(model); ++pass) {
    double* x = model.primalColumnSolution();
    double* activity = model.primalRowSolution();
    for (int j = 0; j < model.numberColumns(); ++j)
      model.setColumnStatus(j,
                            placed(model.getColumnStatus(j), x[j], model.columnLower()[j], model.columnUpper()[j]));
    for (int i = 0; i < model.numberRows(); ++i)
      model.setRowStatus(i, placed(model.getRowStatus(i), activity[i], model.rowLower()[i], model.rowUpper()[i]));
    pushOutSurplus(model, watch);
    watch.run(model, [](ClpSimplex& m) {
      keepScaledGaps(m);
      m.primal(0);
    });
  }
}

void readBasis(const ClpSimplex& model, std::vector<int>& colBasis, std::vector<int>& rowBasis) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  colBasis.resize(ncol);
  rowBasis.resize(nrow);
  for (int j = 0; j < ncol; ++j)
    colBasis[j] = userColumnStatus(sideOfValue(model.getColumnStatus(j), model.primalColumnSolution()[j],
                                               model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < nrow; ++i)
    rowBasis[i] = userRowStatus(sideOfValue(model.getRowStatus(i), model.primalRowSolution()[i],
                                            model.rowLower()[i], model.rowUpper()[i]));
}

bool installBasis(ClpSimplex& model, const std::vector<int>& colBasis, const std::vector<int>& rowBasis) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  if (static_cast<int>(colBasis.size()) != ncol || static_cast<int>(rowBasis.size()) != nrow) return false;
  int basics = 0;
  for (int v : colBasis) {
    if (v < 0 || v > 3) return false;
    basics += v == 1;
  }
  for (int v : rowBasis) {
    if (v < 0 || v > 3) return false;
    basics += v == 1;
  }
  if (basics != nrow) return false;

  model.createStatus();
  for (int j = 0; j < ncol; ++j)
    model.setColumnStatus(j,
                          atFiniteBound(kColumnStatus[colBasis[j]], model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < nrow; ++i)
    model.setRowStatus(i, atFiniteBound(kRowStatus[rowBasis[i]], model.rowLower()[i], model.rowUpper()[i]));
  return true;
}

namespace {

bool usable(double factor) { return factor > 0.0 && factor < 1e30; }

}  // namespace

CarriedSteepest::CarriedSteepest(const ClpSimplex& model, const SimplexState& last) : ClpDualRowSteepest(1) {
  const std::size_t ncol = static_cast<std::size_t>(model.numberColumns());
  const std::size_t nrow = static_cast<std::size_t>(model.numberRows());
  byVariable_.assign(ncol + nrow, 0.0);
  if (last.colWeights.size() != ncol || last.rowWeights.size() != nrow) return;
  std::copy(last.colWeights.begin(), last.colWeights.end(), byVariable_.begin());
  std::copy(last.rowWeights.begin(), last.rowWeights.end(), byVariable_.begin() + static_cast<std::ptrdiff_t>(ncol));
  for (double& w : byVariable_)
    if (!usable(w)) w = 0.0;
}

ClpDualRowPivot* CarriedSteepest::clone(bool copyData) const {
  return copyData ? new CarriedSteepest(*this) : new CarriedSteepest();
}

bool CarriedSteepest::coversBasis(const ClpSimplex& model) const {
  const int rows = model.numberRows();
  const int* basic = model.pivotVariable();
  if (byVariable_.size() != static_cast<std::size_t>(rows + model.numberColumns()) || !basic) return false;
  int known = 0;
  for (int i = 0; i < rows; ++i) known += byVariable_[basic[i]] > 0.0;
  return 10 * known >= 9 * rows;
}

void CarriedSteepest::saveWeights(ClpSimplex* model, int mode) {
  const int rows = model->numberRows();
  const bool sized = byVariable_.size() == static_cast<std::size_t>(rows + model->numberColumns());
  // Before a factorisation the weights still go with the rows' basic variables: the last such moment of a solve
  // is its end but for the final check.
  if (mode == 1 && weights_ && state_ == 0 && sized) {
    const int* basic = model->pivotVariable();
    for (int i = 0; i < rows; ++i) byVariable_[basic[i]] = weights_[i];
  }
  const bool fresh = mode == 2 && (!weights_ || state_ == -1) && coversBasis(*model);
  if (!fresh) {
    ClpDualRowSteepest::saveWeights(model, mode);
    return;
  }
  // Weights of 1 (no solves with the basis), then the carried ones in their place.
  mode_ = 0;
  ClpDualRowSteepest::saveWeights(model, mode);
  mode_ = 1;
  const int* basic = model->pivotVariable();
  for (int i = 0; i < rows; ++i)
    if (byVariable_[basic[i]] > 0.0) weights_[i] = byVariable_[basic[i]];
}

void CarriedSteepest::readWeights(const ClpSimplex& model, std::vector<double>& colWeights,
                                  std::vector<double>& rowWeights) const {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  colWeights.assign(ncol, 0.0);
  rowWeights.assign(nrow, 0.0);
  if (byVariable_.size() != static_cast<std::size_t>(ncol + nrow)) return;
  for (int j = 0; j < ncol; ++j)
    if (model.getColumnStatus(j) == ClpSimplex::basic) colWeights[j] = byVariable_[j];
  for (int i = 0; i < nrow; ++i)
    if (model.getRowStatus(i) == ClpSimplex::basic) rowWeights[i] = byVariable_[ncol + i];
}

namespace {

// Clp keeps each scale array with its inverses behind it, and frees it as its own.
double* withInverses(const std::vector<double>& scale) {
  double* out = new double[2 * scale.size()];
  for (std::size_t k = 0; k < scale.size(); ++k) {
    out[k] = scale[k];
    out[scale.size() + k] = 1.0 / scale[k];
  }
  return out;
}

}  // namespace

void installScaling(ClpSimplex& model, const SimplexState& last) {
  if (model.scalingFlag() <= 0 || last.colScale.size() != static_cast<std::size_t>(model.numberColumns()) ||
      last.rowScale.size() != static_cast<std::size_t>(model.numberRows()))
    return;
  if (!std::all_of(last.colScale.begin(), last.colScale.end(), usable) ||
      !std::all_of(last.rowScale.begin(), last.rowScale.end(), usable))
    return;
  model.setRowScale(withInverses(last.rowScale));
  model.setColumnScale(withInverses(last.colScale));
}

// Clp's own scaling keeps the bounds of a column at least this far apart in the scaled model, and sets the factor of
// a column without a finite pair of bounds from its entries alone (1e20 for an empty one). A factor carried from a
// solve before the bounds moved closer can leave them nearer than the primal tolerance: the simplex then reports a
// column at one bound, coded as at the other, and a point that is not optimal. The sides of a row get no such care
// from Clp: a row 1e-5 wide over a coefficient of 1000 was scaled to 1e-8, one 0.12 wide over a coefficient of 2e5
// to 5e-7, and the simplex took each as fixed at one side, ending short of the optimum by its multiplier times the
// width even from an optimal basis.
constexpr double kLeastScaledGap = 1e-5;

namespace {

// Sets factor k of Clp's array scale (n factors, their inverses behind them) to value.
void setFactor(double* scale, int n, int k, double value) {
  scale[k] = value;
  scale[n + k] = 1.0 / value;
}

}  // namespace

void keepScaledGaps(ClpSimplex& model) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  if (model.scalingFlag() <= 0) return;
  const double *rowLower = model.rowLower(), *rowUpper = model.rowUpper();
  if (!model.rowScale()) {
    // Clp's own factors are computed here only where a ranged row could come out too narrow.
    int i = 0;
    while (i < nrow && !(rowLower[i] > -kClpInfinity && rowUpper[i] < kClpInfinity && rowLower[i] < rowUpper[i])) ++i;
    if (i == nrow) return;
    model.clpMatrix()->scale(&model, &model);
  }
  double* colScale = model.mutableColumnScale();
  double* rowScale = model.mutableRowScale();
  if (!colScale || !rowScale) return;
  for (int j = 0; j < ncol; ++j) {
    const double gap = model.columnUpper()[j] - model.columnLower()[j];
    if (gap > 0.0 && gap < kLeastScaledGap * colScale[j]) setFactor(colScale, ncol, j, gap / kLeastScaledGap);
  }
  // A row's factor is raised at most to 1: a row narrower than the least gap on its own scale stays as narrow, and is
  // met to within its width.
  for (int i = 0; i < nrow; ++i) {
    const double gap = rowUpper[i] - rowLower[i];
    if (gap > 0.0 && gap * rowScale[i] < kLeastScaledGap)
      setFactor(rowScale, nrow, i, std::max(rowScale[i], std::min(kLeastScaledGap / gap, 1.0)));
  }
}

SimplexState simplexState(const ClpSimplex& model, bool weightsHold) {
  SimplexState s;
  const auto* carried = dynamic_cast<const CarriedSteepest*>(model.dualRowPivot());
  if (carried && weightsHold) carried->readWeights(model, s.colWeights, s.rowWeights);
  if (model.rowScale() && model.columnScale()) {
    s.rowScale.assign(model.rowScale(), model.rowScale() + model.numberRows());
    s.colScale.assign(model.columnScale(), model.columnScale() + model.numberColumns());
  }
  return s;
}

}  // namespace qvx::engine
