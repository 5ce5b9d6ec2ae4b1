// Deterministic random models for the engine suites.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine_fixture.hpp"

namespace qvx::testing {

// A feasible, bounded LP: max c'x over 0 <= x <= 10 with rows of nonnegative coefficients and mixed senses.
inline Problem randomLp(int rows, int cols, unsigned seed, char type = 'C') {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coef(0.0, 1.0);
  Model m;
  m.p.sense = -1;
  for (int j = 0; j < cols; ++j) m.var(1.0 + 9.0 * coef(rng), 0.0, 10.0, type);
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    for (int j = 0; j < cols; ++j)
      if (coef(rng) < 0.3) terms.emplace_back(j, std::round(1 + 20 * coef(rng)));
    const double rhs = 10.0 + 100.0 * coef(rng);
    if (i % 7 == 3)
      m.row(terms, 1.0, rhs);  // a range
    else
      m.row(terms, -kInf, rhs);
  }
  return m.p;
}

// A market split instance (Cornuejols and Dawande): a handful of dense equality rows over binaries, with slacks
// priced in the objective (without them the rows are almost surely infeasible over the binaries). Branch and bound
// needs minutes on it, so any early end is the stop's doing.
inline Problem marketSplit(int rows, int cols, unsigned seed, bool slacks = true) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(0, 99);
  Model m;
  for (int j = 0; j < cols; ++j) m.var(0.0, 0.0, 1.0, 'B');
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    double sum = 0.0;
    for (int j = 0; j < cols; ++j) {
      const double a = coef(rng);
      terms.emplace_back(j, a);
      sum += a;
    }
    if (slacks) {
      terms.emplace_back(m.var(1.0), 1.0);
      terms.emplace_back(m.var(1.0), -1.0);
    }
    const double rhs = std::floor(sum / 2);
    m.row(terms, rhs, rhs);
  }
  return m.p;
}

// Random convex QPs with a diagonal Hessian (objective c'x + sum q_j x_j^2, q_j >= 0 when minimising; see couple()
// for one that is not), built around
// a point that meets every bound and row, so that a point is known to exist. Each column's objective term is bounded
// below on its own bounds, or, for a linear column whose cost leads to an open side, by a row that ties it to a
// curved column: an optimum exists until a caller adds what removes it. Columns are free, one-sided, boxed, fixed or
// (as the mix asks) boxed at +-1e9; rows are of every sense, ranges, free, empty, duplicated (A loses rank) or dense.
class SeparableQp {
 public:
  struct Mix {
    double linearShare = 0.4;   // columns without curvature
    double equalityShare = 0.2; // rows that are equalities
    double hugeCurved = 0.0;    // curved columns boxed at +-1e9
    double hugeLinear = 0.0;    // linear columns boxed at +-1e9
    int maxCols = 60, maxRows = 40;
  };

  explicit SeparableQp(unsigned seed) : rng_(seed) {}

  // A whole random instance: its sizes, column kinds, row kinds and extras (empty columns and rows, a dense row,
  // duplicated and free rows, a constant, a scale of the objective) all drawn from the seed.
  static SeparableQp random(unsigned seed, const Mix& mix) {
    SeparableQp q(seed);
    q.mix_ = mix;
    const int cols = 1 + q.pick(mix.maxCols), rows = q.pick(mix.maxRows + 1);
    const int empty = q.chance(0.3) ? 1 + q.pick(3) : 0;
    q.curved(q.uniform(0.05, 5.0));  // at least one, else the model is an LP
    while (q.model.p.numCols() < cols) q.column(true);
    const Index rowCols = q.model.p.numCols();
    for (int j = 0; j < empty; ++j) q.column(false);
    auto few = [&q, rowCols] { return q.sparseTerms(rowCols, 1 + q.pick(std::min<int>(rowCols, 6))); };
    for (int i = 0; i < rows; ++i) q.row(few(), q.sideKind());
    if (q.chance(0.3)) {
      std::vector<std::pair<Index, double>> all;
      for (Index j = 0; j < rowCols; ++j) all.emplace_back(j, q.coefficient());
      q.row(all, q.sideKind());
    }
    if (q.chance(0.3)) q.row({}, q.sideKind());
    if (q.chance(0.2)) q.row(few(), 'F');
    if (q.chance(0.4) && q.model.p.numRows() > 0)
      for (int k = 1 + q.pick(3); k > 0; --k) q.duplicate(q.pick(q.model.p.numRows()));
    if (q.chance(0.3)) q.model.p.objConst = q.uniform(-100.0, 100.0);
    if (q.chance(0.2)) q.scaleObjective(std::pow(10.0, q.pick(5) - 2));
    return q;
  }

  Index curved(double q) {
    const double c = uniform(-10.0, 10.0);
    const Index j = chance(mix_.hugeCurved) ? huge(c) : bounded(c, false);
    model.quad(j, j, q);
    return j;
  }

  // A column of a random kind; tie allows a linear column whose cost leads to an open side (it gets a row).
  Index column(bool tie) {
    if (!chance(mix_.linearShare)) return curved(uniform(0.05, 5.0));
    const double r = uniform(0.0, 1.0), c = uniform(-10.0, 10.0);
    if (chance(mix_.hugeLinear)) return huge(c);
    if (r < 0.6) return bounded(c, true);
    if (r < 0.75) return add(0.0, -kInf, kInf, uniform(-5.0, 5.0));
    if (!tie) return bounded(c, true);
    // A free column with a cost: s x_k + w x_m >= s x0_k + w x0_m - slack, with s the cost's sign and x_m curved,
    // bounds c_k x_k below by |c_k| (lo - w x_m), which x_m's curvature bounds in turn.
    const Index m = curvedColumn();
    const Index k = add(c, -kInf, kInf, uniform(-5.0, 5.0));
    const double s = c >= 0.0 ? 1.0 : -1.0;
    row({{k, s}, {m, coefficient()}}, '>');
    return k;
  }

  // A row over terms of side kind '<', '>', '=', 'R' (range) or 'F' (free), its sides around the point's activity.
  Index row(const std::vector<std::pair<Index, double>>& terms, char kind) {
    double a = 0.0;
    for (auto [j, v] : terms) a += v * point[j];
    const double below = a - slack(), above = a + slack();
    switch (kind) {
      case '<': return model.row(terms, -kInf, above);
      case '>': return model.row(terms, below, kInf);
      case '=': return model.row(terms, a, a);
      case 'R': return model.row(terms, below, above);
      default: return model.row(terms, -kInf, kInf);
    }
  }

  // A copy of row i's terms times a factor, with sides of its own around the point.
  Index duplicate(Index i) {
    const double factor = std::vector<double>{1.0, -2.0, 0.5}[pick(3)];
    std::vector<std::pair<Index, double>> terms;
    const Problem& p = model.p;
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) terms.emplace_back(p.rowInd[k], factor * p.rowVal[k]);
    return row(terms, sideKind());
  }

  // count distinct columns among the first cols, with random coefficients.
  std::vector<std::pair<Index, double>> sparseTerms(Index cols, int count) {
    std::vector<Index> all(cols);
    for (Index j = 0; j < cols; ++j) all[j] = j;
    std::vector<std::pair<Index, double>> terms;
    for (int k = 0; k < count; ++k) {
      std::swap(all[k], all[k + pick(cols - k)]);
      terms.emplace_back(all[k], coefficient());
    }
    return terms;
  }

  Index add(double obj, double lb, double ub, double at) {
    point.push_back(at);
    return model.var(obj, lb, ub);
  }

  // Adds e x_a x_b over two curved columns, e a thousandth of what would keep the objective convex: the Hessian is
  // no longer diagonal while the optimum barely moves. False, the model unchanged, without two curved columns.
  bool couple() {
    const QuadTerms& terms = model.p.qobj;
    if (terms.size() < 2) return false;
    const std::size_t k = 1 + pick(static_cast<int>(terms.size()) - 1);
    const double e = 1e-3 * std::sqrt(std::fabs(terms.val[0] * terms.val[k]));
    model.quad(terms.row[0], terms.row[k], chance(0.5) ? e : -e);
    return true;
  }

  // Turns min f into max -f: the same optimum, the objective's sign flipped.
  void maximise() {
    scaleObjective(-1.0);
    model.p.sense = -1;
  }

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double coefficient() { return (chance(0.5) ? 1.0 : -1.0) * uniform(0.1, 3.0); }
  char sideKind() {
    if (chance(mix_.equalityShare)) return '=';
    return "<<>>R"[pick(5)];
  }

  Model model;
  std::vector<double> point;  // meets every bound and row

 private:
  // Bounds of a random kind around a point inside them; with toward, a linear column's only finite side is the one
  // its cost leads to.
  Index bounded(double c, bool toward) {
    const double r = uniform(0.0, 1.0), at = uniform(-5.0, 5.0);
    if (r < 0.15) return add(c, at, at, at);
    if (r < 0.55) {
      const double lb = uniform(-5.0, 2.0);
      const double ub = lb + uniform(0.5, 6.0);
      return add(c, lb, ub, uniform(lb, ub));
    }
    const bool lower = toward ? c >= 0.0 : r < 0.75;
    if (lower) return add(c, at - uniform(0.0, 5.0), kInf, at);
    if (toward || r < 0.9) return add(c, -kInf, at + uniform(0.0, 5.0), at);
    return add(c, -kInf, kInf, at);
  }

  Index huge(double c) { return add(c, -1e9, 1e9, uniform(-5.0, 5.0)); }

  Index curvedColumn() {
    std::vector<Index> curvedOnes;
    for (std::size_t k = 0; k < model.p.qobj.size(); ++k) curvedOnes.push_back(model.p.qobj.row[k]);
    return curvedOnes[pick(static_cast<int>(curvedOnes.size()))];
  }

  double slack() { return chance(0.4) ? 0.0 : uniform(0.0, 5.0); }

  void scaleObjective(double s) {
    Problem& p = model.p;
    for (double& c : p.obj) c *= s;
    for (double& v : p.qobj.val) v *= s;
    p.objConst *= s;
  }

  std::mt19937 rng_;
  Mix mix_;
};

// A discretised double integrator over steps: position p_t (free, curved), velocity v_t (free, linear, no cost),
// control u_t in [-1, 1] (curved), p_{t+1} = p_t + h v_t, v_{t+1} = v_t + h u_t from rest at 0; the objective
// sum (p_t - target_t)^2 + 0.1 u_t^2 follows a target of slow waves. A chain of equality rows over free columns.
inline Problem dynamicsChain(int steps) {
  const double h = 0.05;
  Model m;
  std::vector<Index> pos, vel, ctl;
  for (int t = 0; t <= steps; ++t) {
    const double target = std::sin(0.01 * t) + 0.5 * std::sin(0.037 * t);
    pos.push_back(m.var(-2.0 * target, -kInf, kInf));
    m.quad(pos.back(), pos.back(), 1.0);
    m.p.objConst += target * target;
    vel.push_back(m.var(0.0, -kInf, kInf));
  }
  for (int t = 0; t < steps; ++t) {
    ctl.push_back(m.var(0.0, -1.0, 1.0));
    m.quad(ctl.back(), ctl.back(), 0.1);
  }
  m.row({{pos[0], 1.0}}, 0.0, 0.0);
  m.row({{vel[0], 1.0}}, 0.0, 0.0);
  for (int t = 0; t < steps; ++t) {
    m.row({{pos[t + 1], 1.0}, {pos[t], -1.0}, {vel[t], -h}}, 0.0, 0.0);
    m.row({{vel[t + 1], 1.0}, {vel[t], -1.0}, {ctl[t], -h}}, 0.0, 0.0);
  }
  return m.p;
}

}  // namespace qvx::testing
