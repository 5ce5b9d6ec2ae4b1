// The check of a barrier's QP optimum and the slower ways of showing one, on a model small enough to set by hand.
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "engine/lp/qp_optimality.hpp"
#include "engine/shared/dense_least_squares.hpp"
#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// min x^2 - 2x over 0 <= x <= 10 and the row x <= 10, its point set at x = 0 with zero multipliers: the optimum is
// x = 1, so neither the point's own multipliers nor the simplex's on the gradient LP show it optimal; the QP solved
// on the sides of the optimum does.
void notAtTheOptimum(ClpSimplex& m) {
  const int start[] = {0, 1};
  const int row[] = {0};
  const double one[] = {1.0}, two[] = {2.0};
  const double lo = 0.0, up = 10.0, cost = -2.0, rowLo = -COIN_DBL_MAX, rowUp = 10.0;
  m.setLogLevel(0);
  m.loadProblem(1, 1, start, row, one, &lo, &up, &cost, &rowLo, &rowUp);
  m.loadQuadraticObjective(CoinPackedMatrix(true, 1, 1, 1, two, row, start, nullptr));
  m.primalColumnSolution()[0] = 0.0;
  m.primalRowSolution()[0] = 0.0;
  m.setProblemStatus(0);
}

TEST(QpOptimality, AStopDueBeginsNoSlowerProof) {
  for (const int stop : {0, 1}) {
    SCOPED_TRACE(stop ? "a stop is due" : "no stop");
    ClpSimplex m;
    notAtTheOptimum(m);
    const volatile int flag = stop;
    Log log;
    engine::Progress progress(log, 1.0, &flag);
    bool activeSetAsked = false;
    const bool shown = engine::verifiedQpOptimum(
        m, m.objective(), engine::quadraticOf(m), 1e-7,
        [&] {
          activeSetAsked = true;
          return false;
        },
        &progress);
    // Without a stop the sides' solve shows the optimum before the active set is needed.
    EXPECT_EQ(shown, !stop);
    EXPECT_FALSE(activeSetAsked);
    EXPECT_EQ(m.primalColumnSolution()[0], stop ? 0.0 : 1.0);
  }
}

// min 1/2 x^2 + x over the equations -3x = 0 and 2x = 0 at x = 1e-15, with multipliers 2e6 and 3e6 + 0.5 that
// leave the reduced cost x: their complementarity products, 6e-9 apart from zero each, sum to the gap x, which
// rounding excuses, though neither multiplier is of an optimum this close to x = 0. The simplex's are.
TEST(QpOptimality, ProductsThatCancelShowNoOptimum) {
  ClpSimplex m;
  const int start[] = {0, 2};
  const int row[] = {0, 1};
  const double a[] = {-3.0, 2.0}, one[] = {1.0};
  const int diagonal[] = {0}, diagonalStart[] = {0, 1};
  const double lo = -COIN_DBL_MAX, up = COIN_DBL_MAX, cost = 1.0, zero[] = {0.0, 0.0};
  m.setLogLevel(0);
  m.loadProblem(1, 2, start, row, a, &lo, &up, &cost, zero, zero);
  m.loadQuadraticObjective(CoinPackedMatrix(true, 1, 1, 1, one, diagonal, diagonalStart, nullptr));
  m.primalColumnSolution()[0] = 1e-15;
  m.primalRowSolution()[0] = -3e-15;
  m.primalRowSolution()[1] = 2e-15;
  m.dualRowSolution()[0] = 2e6;
  m.dualRowSolution()[1] = 3e6 + 0.5;
  m.dualColumnSolution()[0] = 1e-15;
  m.setProblemStatus(0);
  const engine::LowerTriangle q = engine::quadraticOf(m);
  EXPECT_FALSE(engine::qpOptimumHolds(m, m.objective(), q, 1e-7));
  EXPECT_TRUE(engine::verifiedQpOptimum(m, m.objective(), q, 1e-7, [] { return false; }, nullptr));
  EXPECT_LT(std::fabs(m.dualRowSolution()[0]) + std::fabs(m.dualRowSolution()[1]), 1.0);
}

// min x0^2 + (x1 - 1)^2 over 1e-6 x0 + 1e8 x2 = 1e8 + 1 with x2 fixed at 1 and x1 >= 0 in no row: x0 = 1e6 and the
// equation's multiplier 2e12 makes a term of 2e20 in x2's reduced cost, while x1's optimum is 1. At x1 = 0 its
// reduced cost of -2 names its infinite upper side; no multiplier reaches it, so the size of the equation's terms
// is no excuse.
TEST(QpOptimality, AColumnInNoRowIsHeldToItsOwnTerms) {
  for (const double x1 : {0.0, 1.0}) {
    SCOPED_TRACE(x1);
    ClpSimplex m;
    const int start[] = {0, 1, 1, 2};
    const int row[] = {0, 0};
    const double a[] = {1e-6, 1e8};
    const double lo[] = {-COIN_DBL_MAX, 0.0, 1.0}, up[] = {COIN_DBL_MAX, COIN_DBL_MAX, 1.0};
    const double cost[] = {0.0, -2.0, 0.0}, side = 1e8 + 1.0;
    const int diagonal[] = {0, 1}, diagonalStart[] = {0, 1, 2, 2};
    const double two[] = {2.0, 2.0};
    m.setLogLevel(0);
    m.loadProblem(3, 1, start, row, a, lo, up, cost, &side, &side);
    m.loadQuadraticObjective(CoinPackedMatrix(true, 3, 3, 2, two, diagonal, diagonalStart, nullptr));
    const double x[] = {1e6, x1, 1.0};
    std::copy(x, x + 3, m.primalColumnSolution());
    m.primalRowSolution()[0] = side;
    m.dualRowSolution()[0] = 2e12;
    m.setProblemStatus(0);
    EXPECT_EQ(engine::qpOptimumHolds(m, m.objective(), engine::quadraticOf(m), 1e-7), x1 == 1.0);
  }
}

// x0 + x1 = 2 twice over (the second row doubled) and 1e-13 x2 = 3e-13: singular but consistent. Its answer of least
// norm is (1, 1, 3); a rank cut read off the raw entries would take the third row for rounding and leave x2 at 0.
TEST(LeastNormSolve, SingularSystemOfRowsFarApartInScale) {
  std::vector<double> k = {1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 0.0, 0.0, 1e-13};  // column-major
  std::vector<double> rhs = {2.0, 4.0, 3e-13};
  ASSERT_TRUE(engine::leastNormSolve(3, k, rhs));
  EXPECT_NEAR(rhs[0], 1.0, 1e-12);
  EXPECT_NEAR(rhs[1], 1.0, 1e-12);
  EXPECT_NEAR(rhs[2], 3.0, 1e-12);
}

}  // namespace
}  // namespace qvx::testing
