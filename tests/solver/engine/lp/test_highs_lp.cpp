// The quick HiGHS answer that precedes a Clp solve: a value only on an optimum, and no longer than the watch on the
// Clp model allows.
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "engine/lp/highs_lp.hpp"

namespace qvx::testing {
namespace {

using engine::highsOptimum;

struct LpCase {
  const char* name;
  double sense;
  std::vector<double> obj, colLb, colUb, rowLb, rowUb;
  std::optional<double> expected;
};

void PrintTo(const LpCase& c, std::ostream* os) { *os << c.name; }

// Rows x + y and x - y over two columns.
void load(ClpSimplex& lp, const LpCase& c) {
  const CoinBigIndex start[] = {0, 2, 4};
  const int index[] = {0, 1, 0, 1};
  const double value[] = {1.0, 1.0, 1.0, -1.0};
  lp.setLogLevel(0);
  lp.loadProblem(2, 2, start, index, value, c.colLb.data(), c.colUb.data(), c.obj.data(), c.rowLb.data(),
                 c.rowUb.data());
  lp.setOptimizationDirection(c.sense);
}

const double kFree = COIN_DBL_MAX;

class HighsLp : public ::testing::TestWithParam<LpCase> {};

TEST_P(HighsLp, AnswersWithTheOptimumOnly) {
  const LpCase& c = GetParam();
  ClpSimplex lp;
  load(lp, c);
  const std::optional<double> value = highsOptimum(lp);
  ASSERT_EQ(value.has_value(), c.expected.has_value());
  if (c.expected) EXPECT_NEAR(*value, *c.expected, 1e-9);
  EXPECT_EQ(lp.eventHandler()->simplex(), &lp);  // the handler is handed back as it was
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighsLp,
    ::testing::Values(
        // x + y in [1, 3], x - y in [-1, 1], x, y >= 0
        LpCase{"minimum", 1.0, {1.0, 2.0}, {0.0, 0.0}, {kFree, kFree}, {1.0, -1.0}, {3.0, 1.0}, 1.0},
        LpCase{"maximum", -1.0, {1.0, 2.0}, {0.0, 0.0}, {kFree, kFree}, {1.0, -1.0}, {3.0, 1.0}, 5.0},
        LpCase{"feasibility", 1.0, {0.0, 0.0}, {-kFree, -kFree}, {kFree, kFree}, {1.0, 1.0}, {1.0, 1.0}, 0.0},
        LpCase{"infeasible", 1.0, {0.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {3.0, -kFree}, {kFree, kFree}, std::nullopt},
        LpCase{"unbounded", 1.0, {-1.0, 0.0}, {0.0, 0.0}, {kFree, kFree}, {1.0, -kFree}, {kFree, 1.0}, std::nullopt},
        // HiGHS reads a side of 1e25 as infinite, Clp as a bound that makes this model infeasible
        LpCase{"sideHighsReadsAsInfinite", 1.0, {0.0, 0.0}, {1e25, 0.0}, {kFree, 0.0}, {-kFree, -kFree},
               {kFree, 0.0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A watch that asks every solve to stop at its first iteration.
class StopAtOnce : public ClpEventHandler {
 public:
  int event(Event e) override { return e == endOfIteration ? 0 : -1; }
  ClpEventHandler* clone() const override { return new StopAtOnce(*this); }
};

// A dense random LP that HiGHS's presolve leaves to its simplex: max c'x over Ax <= b, 0 <= x <= 10.
void loadDense(ClpSimplex& lp) {
  const int n = 40, m = 30;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.1, 1.0);
  std::vector<CoinBigIndex> start;
  std::vector<int> index;
  std::vector<double> value, colLb(n, 0.0), colUb(n, 10.0), obj(n), rowLb(m, -kFree), rowUb(m);
  for (int j = 0; j < n; ++j) {
    start.push_back(static_cast<CoinBigIndex>(index.size()));
    obj[j] = unit(rng);
    for (int i = 0; i < m; ++i) index.push_back(i), value.push_back(unit(rng));
  }
  start.push_back(static_cast<CoinBigIndex>(index.size()));
  for (double& b : rowUb) b = 5.0 + 10.0 * unit(rng);
  lp.setLogLevel(0);
  lp.loadProblem(n, m, start.data(), index.data(), value.data(), colLb.data(), colUb.data(), obj.data(),
                 rowLb.data(), rowUb.data());
  lp.setOptimizationDirection(-1.0);
}

TEST(HighsLpWatch, UnwatchedDenseLpHasAnOptimum) {
  ClpSimplex lp;
  loadDense(lp);
  const std::optional<double> value = highsOptimum(lp);
  ASSERT_TRUE(value.has_value());
  lp.primal();
  EXPECT_NEAR(*value, lp.objectiveValue(), 1e-7 * (1.0 + std::fabs(*value)));
}

TEST(HighsLpWatch, StopOfTheWatchEndsItWithoutAnAnswer) {
  ClpSimplex lp;
  loadDense(lp);
  StopAtOnce stop;
  lp.passInEventHandler(&stop);
  EXPECT_FALSE(highsOptimum(lp).has_value());
  EXPECT_EQ(lp.eventHandler()->simplex(), &lp);
}

TEST(HighsLpWatch, SpentTimeLimitEndsItWithoutAnAnswer) {
  ClpSimplex lp;
  loadDense(lp);
  lp.setMaximumWallSeconds(0.0);
  EXPECT_FALSE(highsOptimum(lp).has_value());
}

}  // namespace
}  // namespace qvx::testing
