// Semidefinite models built in code, shared by the suites of the semidefinite engines.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine_fixture.hpp"

namespace qvx::testing {

using Entries = std::vector<std::tuple<Index, Index, double>>;

inline SymMatrix sym(Index dim, const Entries& lower) {
  SymMatrix s;
  s.dim = dim;
  for (auto [r, c, v] : lower) {
    s.row.push_back(r);
    s.col.push_back(c);
    s.val.push_back(v);
  }
  return s;
}

inline Index psdVar(Model& m, Index dim, const Entries& obj = {}) {
  m.p.psdVars.push_back({"X" + std::to_string(m.p.psdVars.size()), sym(dim, obj)});
  return static_cast<Index>(m.p.psdVars.size()) - 1;
}

// lb <= linear + <coef, X_var> <= ub
inline Index psdRow(Model& m, const std::vector<std::pair<Index, double>>& linear, Index var, const Entries& coef,
                   double lb, double ub) {
  const Index i = m.row(linear, lb, ub);
  m.p.rowKind[i] = RowKind::Psd;
  m.p.psdRows.push_back({i, {var}, {sym(m.p.psdVars[var].obj.dim, coef)}});
  return i;
}

// C = [[2,1,0],[1,2,1],[0,1,2]] has eigenvalues 2 - sqrt2, 2, 2 + sqrt2.
inline const Entries kTridiagonal = {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, 2.0}, {2, 1, 1.0}, {2, 2, 2.0}};

// min or max <C, X> s.t. trace X = 1 (X is variable 0).
inline Model unitTrace(int sense) {
  Model m;
  m.p.sense = sense;
  const Index x = psdVar(m, 3, kTridiagonal);
  psdRow(m, {}, x, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, 1.0, 1.0);
  return m;
}

// Columns t = 0, s = 1; X is variable 0; rows d0 = 0, the off-diagonal 1, d1 = 2, the linear row 3.
inline Model mixed() {
  Model m;
  m.p.sense = -1;
  const Index t = m.var(2.0, -kInf, kInf), s = m.var(1.0, 0.0, 3.0);
  const Index x = psdVar(m, 2);
  psdRow(m, {{t, 1.0}}, x, {{0, 0, 1.0}}, 2.0, 2.0);
  psdRow(m, {}, x, {{1, 0, 0.5}}, 1.0, 1.0);
  psdRow(m, {{t, 1.0}}, x, {{1, 1, 1.0}}, 2.0, 2.0);
  m.row({{t, 1.0}, {s, 1.0}}, -kInf, 3.5);
  return m;
}

// The Lovasz theta of the complement of the odd cycle C_n, 1 + 1 / cos(pi / n): max <J, X> s.t. trace X + s = 1,
// X_ij = 0 for every pair that is not a cycle edge, X psd, with a column s >= 0 of cost sCost. A row per entry:
// the rows touch disjoint entries, and for n of 41 and more they outnumber the block's entries' worth of work that
// the first-order method needs.
inline Model cycleComplementTheta(int n, double sCost) {
  Model m;
  m.p.sense = -1;
  const Index s = m.var(sCost, 0.0, kInf);
  Entries ones, diagonal;
  for (int i = 0; i < n; ++i) {
    diagonal.emplace_back(i, i, 1.0);
    for (int j = 0; j <= i; ++j) ones.emplace_back(i, j, 1.0);
  }
  const Index x = psdVar(m, n, ones);
  psdRow(m, {{s, 1.0}}, x, diagonal, 1.0, 1.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j + 1 < i; ++j)
      if (!(j == 0 && i == n - 1)) psdRow(m, {}, x, {{i, j, 0.5}}, 0.0, 0.0);
  return m;
}

}  // namespace qvx::testing
