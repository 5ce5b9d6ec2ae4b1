#include <cmath>
#include <random>

#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// A random convex MIQP: f = c'x + x'(M'M + 0.1 I)x / 2 over 4 integers in [-1, 2], one binary and 2 continuous
// variables, with two random rows. Sense -1 maximises the negated objective.
Problem randomMiqp(unsigned seed, int sense) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 7;
  Model m;
  m.p.sense = sense;
  for (int j = 0; j < n; ++j) {
    const char type = j < 4 ? 'I' : j == 4 ? 'B' : 'C';
    m.var(sense * 4.0 * u(rng), j < 4 ? -1.0 : j == 4 ? 0.0 : -5.0, j < 4 ? 2.0 : j == 4 ? 1.0 : 5.0, type);
  }
  std::vector<std::vector<double>> f(3, std::vector<double>(n));
  for (auto& row : f)
    for (double& v : row) v = u(rng);
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double q = i == j ? 0.1 : 0.0;
      for (const auto& row : f) q += row[i] * row[j];
      // x'Qx / 2 as terms: the diagonal gives q/2 x_i^2, an off-diagonal pair q x_i x_j.
      m.quad(i, j, sense * (i == j ? q / 2 : q));
    }
  }
  for (int r = 0; r < 2; ++r) {
    std::vector<std::pair<Index, double>> t;
    for (int j = 0; j < n; ++j) t.emplace_back(j, std::round(3 * u(rng)));
    m.row(t, -kInf, 2.0 + 2.0 * std::fabs(u(rng)));
  }
  return m.p;
}

// Every assignment of the integer columns, each completed by the continuous QP with those columns fixed.
double bruteForce(const Problem& p) {
  double best = p.sense > 0 ? 1e300 : -1e300;
  for (int code = 0; code < 4 * 4 * 4 * 4 * 2; ++code) {
    Problem fixed = p;
    int rest = code;
    for (int j = 0; j < 5; ++j) {
      const int range = j < 4 ? 4 : 2;
      const double v = (j < 4 ? -1.0 : 0.0) + rest % range;
      rest /= range;
      fixed.lb[j] = fixed.ub[j] = v;
      fixed.vtype[j] = 'C';
    }
    const Solved r = solve(fixed);
    if (r.sol.status != QVX_OPTIMAL) continue;
    best = p.sense > 0 ? std::min(best, r.sol.objVal) : std::max(best, r.sol.objVal);
  }
  return best;
}

class MiqpBruteForce : public ::testing::TestWithParam<unsigned> {};

TEST_P(MiqpBruteForce, MatchesEnumeration) {
  const int sense = GetParam() % 2 ? 1 : -1;
  const Problem p = randomMiqp(GetParam(), sense);
  const double expected = bruteForce(p);
  const Solved r = solve(p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  if (std::fabs(expected) > 1e299) {
    EXPECT_EQ(r.sol.status, QVX_INFEASIBLE);
    return;
  }
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, expected, 1e-5 * (1.0 + std::fabs(expected))) << r.log.all();
  EXPECT_TRUE(feasible(p, r.sol.x, 1e-6));
  for (Index j = 0; j < 5; ++j) EXPECT_NEAR(r.sol.x[j], std::round(r.sol.x[j]), 1e-6);
  EXPECT_EQ(r.sol.x.size(), static_cast<std::size_t>(p.numCols()));  // the epigraph column stays inside
}

INSTANTIATE_TEST_SUITE_P(Seeds, MiqpBruteForce, ::testing::Range(1u, 21u));

TEST(Miqp, NonConvexWithIntegersIsRefused) {
  Model m;
  const Index x = m.var(0.0, 0.0, 3.0, 'I'), y = m.var(0.0, 0.0, 3.0);
  m.quad(x, y, 1.0);
  const Solved r = solve(m.p);
  EXPECT_EQ(r.code, QVX_ABORT_SOLVER_NOT_AVAILABLE);
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// min (x - 1)^2 + (y - 3)^2 with x semi-continuous in {0} u [2, 5] and y integer in [0, 2]: the continuous
// optimum x = 1 is not allowed; x = 0 and x = 2 tie at distance 1, y = 2 is the nearest integer. An SOS1 on
// (x, z) with z pulled towards 1 makes x = 0 the better choice.
TEST(Miqp, SemiContinuousAndSosKeepTheirMeaning) {
  Model m;
  m.p.objConst = 10.0;
  const Index x = m.var(-2.0, 2.0, 5.0, 'S'), y = m.var(-6.0, 0.0, 2.0, 'I');
  m.quad(x, x, 1.0);
  m.quad(y, y, 1.0);
  Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 2.0, 1e-5);  // (x-1)^2 + (y-3)^2 at x in {0, 2}, y = 2
  EXPECT_TRUE(std::fabs(r.sol.x[x]) < 1e-6 || std::fabs(r.sol.x[x] - 2.0) < 1e-6) << r.sol.x[x];
  EXPECT_NEAR(r.sol.x[y], 2.0, 1e-6);

  const Index z = m.var(-3.0, 0.0, 1.0);
  m.p.sos.push_back({1, {x, z}, {1.0, 2.0}});
  r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.x[x], 0.0, 1e-6);
  EXPECT_NEAR(r.sol.x[z], 1.0, 1e-6);
  EXPECT_NEAR(r.sol.objVal, -1.0, 1e-5);
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

TEST(Miqp, StartAndNodeLimit) {
  const Problem p = randomMiqp(3, 1);
  const Solved ref = solve(p);
  ASSERT_EQ(ref.sol.status, QVX_OPTIMAL);
  engine::WarmStart warm;
  warm.start = ref.sol.x;
  for (Index j = 5; j < p.numCols(); ++j) warm.start[j] = QVX_UNDEFINED;  // continuous part left open
  const Solved started = solve(p, Params(), warm);
  ASSERT_EQ(started.sol.status, QVX_OPTIMAL) << started.log.all();
  EXPECT_NE(started.log.all().find("MIP start completed"), std::string::npos) << started.log.all();
  EXPECT_NEAR(started.sol.objVal, ref.sol.objVal, 1e-5 * (1 + std::fabs(ref.sol.objVal)));

  const Solved limited = solve(p, Params().set("MIP/MaxNodes", 0), warm);
  EXPECT_EQ(limited.code, 0);
  ASSERT_TRUE(limited.sol.hasSolution) << limited.log.all();  // the start survives the limit
  EXPECT_NEAR(limited.sol.objVal, ref.sol.objVal, 1e-5 * (1 + std::fabs(ref.sol.objVal)));  // the start was optimal
  EXPECT_TRUE(feasible(p, limited.sol.x, 1e-6));
}

}  // namespace
}  // namespace qvx::testing
