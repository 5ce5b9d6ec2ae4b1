// The check of a barrier's QP optimum and the slower ways of showing one, on a model small enough to set by hand.
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <gtest/gtest.h>

#include "engine/lp/qp_optimality.hpp"
#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// min x^2 - 2x over 0 <= x <= 10 and the row x <= 10, its point set at x = 0 with zero multipliers: the optimum is
// x = 1, so neither the point's own multipliers nor the simplex's on the gradient LP show it optimal.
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
    EXPECT_FALSE(shown);
    EXPECT_EQ(activeSetAsked, !stop);
    EXPECT_EQ(m.primalColumnSolution()[0], 0.0);
  }
}

}  // namespace
}  // namespace qvx::testing
