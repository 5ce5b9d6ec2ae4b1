#include <algorithm>
#include <cmath>

#include "engine_fixture.hpp"
#include "engine_random.hpp"

namespace qvx::testing {
namespace {

double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// max 3x + 2y + 5 s.t. x + y <= 4, x + 3y <= 10, 0 <= x <= 3: x = 3, y = 1; the first row's dual is 2 (y's
// cost over its coefficient), x sits at its upper bound with reduced cost 3 - 2 = 1.
TEST(Lp, MaximisationDualsAndReducedCostsByHand) {
  Model m;
  m.p.sense = -1;
  m.p.objConst = 5.0;
  const Index x = m.var(3.0, 0.0, 3.0), y = m.var(2.0);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 4.0);
  m.row({{x, 1.0}, {y, 3.0}}, -kInf, 10.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL);
  EXPECT_NEAR(r.sol.objVal, 16.0, 1e-9);
  EXPECT_NEAR(r.sol.dualObjVal, 16.0, 1e-9);
  EXPECT_NEAR(r.sol.x[x], 3.0, 1e-9);
  EXPECT_NEAR(r.sol.x[y], 1.0, 1e-9);
  EXPECT_NEAR(r.sol.dual[0], 2.0, 1e-9);
  EXPECT_NEAR(r.sol.dual[1], 0.0, 1e-9);
  EXPECT_NEAR(r.sol.reducedCost[x], 1.0, 1e-9);
  EXPECT_NEAR(r.sol.reducedCost[y], 0.0, 1e-9);
  EXPECT_NEAR(r.sol.activity[0], 4.0, 1e-9);
  EXPECT_NEAR(r.sol.activity[1], 6.0, 1e-9);
  EXPECT_EQ(r.sol.colBasis[x], 2);  // at upper
  EXPECT_EQ(r.sol.colBasis[y], 1);
  EXPECT_EQ(r.sol.rowBasis[0], 3);  // binding <= row: slack at lower
  EXPECT_EQ(r.sol.rowBasis[1], 1);
  ASSERT_EQ(r.sol.pool.size(), 1u);
}

// min x + y s.t. x + 2y >= 4, 3x + y >= 6: x = 1.6, y = 1.2; duals solve A'u = c: u = (0.4, 0.2).
TEST(Lp, MinimisationDualsByHand) {
  Model m;
  const Index x = m.var(1.0), y = m.var(1.0);
  m.row({{x, 1.0}, {y, 2.0}}, 4.0, kInf);
  m.row({{x, 3.0}, {y, 1.0}}, 6.0, kInf);
  for (int method : {-1, 0, 1, 2}) {
    const Solved r = solve(m.p, Params().set("Method", method));
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << "method " << method;
    EXPECT_NEAR(r.sol.objVal, 2.8, 1e-7);
    EXPECT_NEAR(r.sol.x[x], 1.6, 1e-7);
    EXPECT_NEAR(r.sol.dual[0], 0.4, 1e-7);
    EXPECT_NEAR(r.sol.dual[1], 0.2, 1e-7);
  }
}

// min -2x - y s.t. x - 1.5y = -8.5, -1.5y - z = -31.75, z >= 9.75, y <= 27.5: y is pushed up until z meets its
// row, so x = 13.5, y = 14.6667, z = 9.75, all three basic. Their reduced costs are zero, which fixes the duals:
// u1 = -2 from x, u2 = 8/3 from y, u3 = u2 from z. Presolve removes the whole model; its postsolve once handed
// back z's row without its dual and z with a reduced cost of -8/3 at a point strictly inside z's bounds.
TEST(Lp, DualsByHandWithAndWithoutPresolve) {
  Model m;
  const Index x = m.var(-2.0), y = m.var(-1.0, 0.0, 27.5), z = m.var(0.0);
  m.row({{x, 1.0}, {y, -1.5}}, -8.5, -8.5);
  m.row({{y, -1.5}, {z, -1.0}}, -31.75, -31.75);
  m.row({{z, 1.0}}, 9.75, kInf);
  for (int presolve : {-1, 0}) {
    const Solved r = solve(m.p, Params().set("Presolve", presolve));
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << "presolve " << presolve << "\n" << r.log.all();
    EXPECT_NEAR(r.sol.objVal, -125.0 / 3.0, 1e-9);
    EXPECT_NEAR(r.sol.x[z], 9.75, 1e-9);
    for (Index j : {x, y, z}) EXPECT_NEAR(r.sol.reducedCost[j], 0.0, 1e-9) << "presolve " << presolve;
    EXPECT_NEAR(r.sol.dual[0], -2.0, 1e-9) << "presolve " << presolve;
    EXPECT_NEAR(r.sol.dual[1], 8.0 / 3.0, 1e-9) << "presolve " << presolve;
    EXPECT_NEAR(r.sol.dual[2], 8.0 / 3.0, 1e-9) << "presolve " << presolve;
    EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-9) << "presolve " << presolve;
  }
}

TEST(Lp, InfeasibleGivesStatusAndNormalisedFarkasRay) {
  Model m;
  const Index x = m.var(1.0), y = m.var(1.0);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 1.0);
  m.row({{x, 1.0}, {y, 1.0}}, 3.0, kInf);
  for (auto [method, presolve] : {std::pair{-1, 0}, {-1, 1}, {2, 1}}) {
    const Solved r = solve(m.p, Params().set("Presolve", presolve).set("Method", method));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.sol.status, QVX_INFEASIBLE);
    EXPECT_FALSE(r.sol.hasSolution);
    ASSERT_EQ(r.sol.dualRay.size(), 2u);
    EXPECT_NEAR(maxAbs(r.sol.dualRay), 1.0, 1e-12);
    // Both rows take part in the certificate, with opposite signs.
    EXPECT_LT(r.sol.dualRay[0] * r.sol.dualRay[1], 0.0);
  }
}

TEST(Lp, UnboundedGivesStatusAndNormalisedRay) {
  Model m;
  m.p.sense = -1;
  const Index x = m.var(1.0), y = m.var(1.0);
  m.row({{x, 1.0}, {y, -1.0}}, -kInf, 1.0);
  for (auto [method, presolve] : {std::pair{-1, 0}, {-1, 1}, {2, 1}}) {
    const Solved r = solve(m.p, Params().set("Presolve", presolve).set("Method", method));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.sol.status, QVX_UNBOUNDED);
    ASSERT_EQ(r.sol.primalRay.size(), 2u);
    EXPECT_NEAR(maxAbs(r.sol.primalRay), 1.0, 1e-12);
    // The direction improves the objective and keeps the row satisfied.
    EXPECT_GT(r.sol.primalRay[x] + r.sol.primalRay[y], 0.0);
    EXPECT_LE(r.sol.primalRay[x] - r.sol.primalRay[y], 1e-9);
  }
}

// 5 x1 = 1 fixes x1 = 0.2, x1 - x2 = -1 then asks x2 = 1.2 against x2 >= 2; a free row weighs 1000 against 1. Clp's
// dual simplex ends "infeasible" with a ray that leans on bounds it gave the open columns, and its primal phase 1
// from there raised its weight on the infeasibilities until it ended on numerical difficulties.
TEST(Lp, InfeasibleBesideAWideFreeRowEndsWithAProof) {
  Model m;
  m.p.sense = -1;
  const Index x0 = m.var(-4.0, -1.0, 0.0), x1 = m.var(-2.0), x2 = m.var(2.0);
  m.row({{x1, 1.0}, {x2, -1.0}}, -1.0, -1.0);
  m.row({{x0, 1.0}, {x1, -1000.0}}, -kInf, kInf);
  m.row({{x0, -1.0}, {x2, -1.0}}, -2.763403331989281, -2.0);
  m.row({{x2, 1.0}}, 2.0, kInf);
  m.row({{x1, 5.0}}, 1.0, 1.0);
  for (int presolve : {-1, 0, 1})
    for (int method : {-1, 0, 1, 2}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve) + ", method " + std::to_string(method));
      const Solved r = solve(m.p, Params().set("Presolve", presolve).set("Method", method));
      ASSERT_EQ(r.code, 0) << r.log.all();
      EXPECT_EQ(r.sol.status, QVX_INFEASIBLE);
      EXPECT_FALSE(r.sol.hasSolution);
      ASSERT_EQ(r.sol.dualRay.size(), 5u);
      // Every proof holds the two equations that fix x1 and tie x2 to it; the free row proves nothing.
      EXPECT_NE(r.sol.dualRay[0], 0.0);
      EXPECT_NE(r.sol.dualRay[4], 0.0);
      EXPECT_EQ(r.sol.dualRay[1], 0.0);
    }
}

// min 3x over x in [-3, 2], -0.337 x <= 0.774, x >= 1, beside rows without entries that every point meets: x = 1.
// Two of them (free, or one free and one 0 = 0) sent the barrier's iterate off to infinity.
TEST(Lp, BarrierSolvesBesideEmptyRowsThatHoldZero) {
  struct Layout {
    const char* rows;  // A, B: the two rows of x; F: an empty free row; Z: an empty row 0 = 0; R: one in [-1, 1]
    bool quadratic;
  } layouts[] = {{"FABZ", false}, {"FFAB", false}, {"ZABF", false}, {"ABFF", false}, {"FRZAB", false},
                 {"FABZ", true}, {"FFAB", true}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::string(l.rows) + (l.quadratic ? " with x^2" : ""));
    Model m;
    const Index x = m.var(3.0, -3.0, 2.0);
    if (l.quadratic) m.quad(x, x, 1.0);
    std::string kinds(l.rows);
    for (char c : kinds) {
      if (c == 'A') m.row({{x, -0.337}}, -kInf, 0.7739436767730147);
      if (c == 'B') m.row({{x, 1.0}}, 1.0, kInf);
      if (c == 'F') m.row({}, -kInf, kInf);
      if (c == 'Z') m.row({}, 0.0, 0.0);
      if (c == 'R') m.row({}, -1.0, 1.0);
    }
    const Solved r = solve(m.p, Params().set("Method", 2).set("Presolve", 0));
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL);
    EXPECT_NEAR(r.sol.x[x], 1.0, 1e-7);
    EXPECT_NEAR(r.sol.objVal, l.quadratic ? 4.0 : 3.0, 1e-7);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == 'A' || kinds[i] == 'B') continue;
      EXPECT_EQ(r.sol.activity[i], 0.0) << "row " << i;
      EXPECT_EQ(r.sol.dual[i], 0.0) << "row " << i;
    }
    const std::size_t b = kinds.find('B');
    EXPECT_NEAR(r.sol.dual[b], l.quadratic ? 5.0 : 3.0, 1e-6);
    if (!l.quadratic)
      for (std::size_t i = 0; i < kinds.size(); ++i)
        if (i != b) EXPECT_EQ(r.sol.rowBasis[i], 1) << "row " << i;
  }
}


class LpMethods : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LpMethods, AgreeOnARandomLp) {
  const Problem p = randomLp(60, 90, 7);
  const Solved ref = solve(p, Params().set("Method", 1).set("Presolve", 0));
  ASSERT_EQ(ref.sol.status, QVX_OPTIMAL);
  const auto [method, presolve] = GetParam();
  const Solved r = solve(p, Params().set("Method", method).set("Presolve", presolve));
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, ref.sol.objVal, 1e-7 * std::fabs(ref.sol.objVal));
  EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-6 * std::fabs(ref.sol.objVal));
  EXPECT_TRUE(feasible(p, r.sol.x));
  if (method == 2) EXPECT_GT(r.sol.ipmIters, 0);
  else EXPECT_GT(r.sol.spxIters, 0);
}

INSTANTIATE_TEST_SUITE_P(MethodAndPresolve, LpMethods,
                         ::testing::Values(std::pair{-1, 1}, std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1},
                                           std::pair{2, 0}, std::pair{2, 1}));

TEST(Lp, WarmBasisSavesIterations) {
  const Problem p = randomLp(80, 120, 11);
  const Solved cold = solve(p);
  ASSERT_EQ(cold.sol.status, QVX_OPTIMAL);
  ASSERT_GT(cold.sol.spxIters, 10);
  engine::WarmStart warm;
  warm.colBasis = cold.sol.colBasis;
  warm.rowBasis = cold.sol.rowBasis;
  const Solved hot = solve(p, Params(), warm);
  ASSERT_EQ(hot.sol.status, QVX_OPTIMAL);
  EXPECT_EQ(hot.sol.spxIters, 0);
  EXPECT_NEAR(hot.sol.objVal, cold.sol.objVal, 1e-9 * std::fabs(cold.sol.objVal));
  EXPECT_EQ(hot.sol.colBasis, cold.sol.colBasis);
  EXPECT_EQ(hot.sol.rowBasis, cold.sol.rowBasis);

  // A basis that cannot be one (too many basic variables) is ignored with a log line, not trusted.
  warm.colBasis.assign(p.numCols(), 1);
  const Solved bad = solve(p, Params(), warm);
  EXPECT_EQ(bad.sol.status, QVX_OPTIMAL);
  EXPECT_NE(bad.log.all().find("basis does not fit"), std::string::npos);
}

// A re-solve from the last basis takes the pricing weights and scale factors the last solve ended with; any of
// them, even broken ones, reach the optimum a cold solve of the changed model reaches, and the solve hands on its
// own for its basis.
TEST(Lp, WhatASimplexSolveLeavesStartsTheNext) {
  const Problem p = randomLp(80, 120, 11);
  const Solved cold = solve(p, Params().set("Presolve", 0));
  ASSERT_EQ(cold.sol.status, QVX_OPTIMAL);
  Problem tight = p;
  for (Index j = 0; j < p.numCols(); ++j)
    if (cold.sol.x[j] > 0.1) tight.ub[j] = 0.5 * cold.sol.x[j];
  engine::WarmStart warm;
  warm.colBasis = cold.sol.colBasis;
  warm.rowBasis = cold.sol.rowBasis;
  warm.fit = engine::BasisFit::DualFeasible;
  const Solved first = solve(tight, Params(), warm);
  ASSERT_EQ(first.sol.status, QVX_OPTIMAL);
  ASSERT_GT(first.sol.spxIters, 0);
  ASSERT_EQ(first.sol.simplex.colWeights.size(), static_cast<std::size_t>(p.numCols()));
  ASSERT_EQ(first.sol.simplex.rowWeights.size(), static_cast<std::size_t>(p.numRows()));
  const SimplexState& own = first.sol.simplex;
  for (Index j = 0; j < p.numCols(); ++j) EXPECT_EQ(own.colWeights[j] > 0.0, first.sol.colBasis[j] == 1) << j;
  for (Index i = 0; i < p.numRows(); ++i) EXPECT_EQ(own.rowWeights[i] > 0.0, first.sol.rowBasis[i] == 1) << i;

  // The bounds loosened again: from the tight model's basis back to the first optimum.
  warm.colBasis = first.sol.colBasis;
  warm.rowBasis = first.sol.rowBasis;
  const std::size_t n = p.numCols(), m = p.numRows();
  std::vector<double> broken(n, std::nan(""));
  broken[0] = -1.0;
  broken[1] = kInf;
  ASSERT_EQ(own.colScale.size(), n);
  ASSERT_EQ(own.rowScale.size(), m);
  const std::vector<SimplexState> cases = {
      {},                                                                        // none: computed anew
      own,                                                                       // the basis's own
      {broken, std::vector<double>(m, 1e300), broken, std::vector<double>(m)},  // values no solve can use
      {{1.0, 1.0}, own.rowWeights, {1.0}, own.rowScale},                          // sizes that do not fit
      {{}, {}, std::vector<double>(n, 1e3), std::vector<double>(m, 1e-3)},      // another matrix's scaling
  };
  for (const SimplexState& last : cases) {
    engine::WarmStart w = warm;
    w.simplex = last;
    const Solved r = solve(p, Params(), w);
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_NEAR(r.sol.objVal, cold.sol.objVal, 1e-9 * std::fabs(cold.sol.objVal));
    EXPECT_TRUE(feasible(p, r.sol.x));
  }
}

TEST(Lp, IterationAndTimeLimitsAreNotErrors) {
  const Problem p = randomLp(80, 120, 5);
  for (int presolve : {0, 1}) {
    for (const char* limit : {"SPX/MaxIterations", "MaxTime"}) {
      const Solved r = solve(p, Params().set(limit, limit[0] == 'S' ? 3 : 1e-9).set("Presolve", presolve));
      EXPECT_EQ(r.code, 0);
      EXPECT_TRUE(r.sol.status == QVX_SUB_OPTIMAL || r.sol.status == QVX_UNKNOWN) << r.sol.status;
      EXPECT_EQ(r.sol.hasSolution, r.sol.status == QVX_SUB_OPTIMAL);
      if (r.sol.hasSolution) EXPECT_TRUE(feasible(p, r.sol.x));
    }
  }
}

TEST(Lp, ModelsWithoutRowsOrColumns) {
  Model bounds;
  bounds.var(1.0, 1.0, 5.0);
  bounds.var(-1.0, -2.0, 3.0);
  Solved r = solve(bounds.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 1.0 - 3.0, 1e-12);
  EXPECT_TRUE(r.sol.dual.empty());

  Model empty;
  empty.p.objConst = 4.0;
  r = solve(empty.p);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.sol.status, QVX_OPTIMAL);
  EXPECT_NEAR(r.sol.objVal, 4.0, 1e-12);
}

TEST(Lp, LogHasHeaderAndSummary) {
  const Solved r = solve(randomLp(10, 12, 3));
  ASSERT_GE(r.log.lines.size(), 3u);
  EXPECT_EQ(r.log.lines[0], "Quorvex 7.2.0: Clp's dual simplex on 1 thread") << r.log.all();
  EXPECT_NE(r.log.lines[1].find("10 rows, 12 columns"), std::string::npos) << r.log.all();
  EXPECT_NE(r.log.lines.back().find("Optimal: objective"), std::string::npos) << r.log.all();
}

TEST(Lp, UnsupportedPartsAreRefusedNotSolved) {
  Model m;
  const Index x = m.var(1.0);
  m.row({{x, 1.0}}, -kInf, 1.0);
  m.p.rowKind[0] = RowKind::Quadratic;
  m.p.quadRows.push_back({0, {}});
  m.p.quadRows[0].terms.row = {x};
  m.p.quadRows[0].terms.col = {x};
  m.p.quadRows[0].terms.val = {-1.0};  // x - x^2 <= 1: not convex
  const Solved r = solve(m.p);
  EXPECT_EQ(r.code, QVX_ABORT_SOLVER_NOT_AVAILABLE);
  EXPECT_FALSE(r.sol.hasSolution);
  EXPECT_NE(r.log.all().find("quadratic constraint"), std::string::npos);
}

}  // namespace
}  // namespace qvx::testing
