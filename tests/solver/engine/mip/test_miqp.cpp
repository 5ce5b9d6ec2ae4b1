#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Best-subset regression with a small residual (a sum of squares about 5e-5): at most 3 of 12 features, chosen by
// binaries through big-M rows, over 30 observations with residual columns r = y - Xb. Feature 2 is feature 1 plus a
// little noise, so the subsets {1, 5, 9} and {2, 5, 9} lie a few percent apart. The data come from a fixed linear
// congruential sequence.
struct Regression {
  std::vector<std::vector<double>> x;  // observations by features
  std::vector<double> y;
};

Regression regression(std::uint64_t seed) {
  const int obs = 30, features = 12, hidden = 4;
  std::uint64_t state = seed;
  auto uniform = [&state] {  // in [-1, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return 2.0 * static_cast<double>(state >> 11) * 0x1p-53 - 1.0;
  };
  std::vector<std::vector<double>> w(hidden, std::vector<double>(features));
  for (auto& row : w)
    for (double& v : row) v = uniform();
  Regression r{std::vector<std::vector<double>>(obs, std::vector<double>(features)), std::vector<double>(obs)};
  for (auto& row : r.x) {
    std::vector<double> z(hidden);
    for (double& v : z) v = uniform();
    for (int j = 0; j < features; ++j) {
      row[j] = 0.3 * uniform();
      for (int h = 0; h < hidden; ++h) row[j] += z[h] * w[h][j];
    }
    row[2] = row[1] + 7e-4 * uniform();
  }
  for (int i = 0; i < obs; ++i) r.y[i] = 0.8 * r.x[i][1] - 0.5 * r.x[i][5] + 0.3 * r.x[i][9] + 2e-3 * uniform();
  return r;
}

// The least residual sum of squares over every subset of 3 features, by the normal equations in long double.
double bestSubset(const Regression& r) {
  const int features = static_cast<int>(r.x[0].size());
  double best = 1e300;
  for (int a = 0; a < features; ++a)
    for (int b = a + 1; b < features; ++b)
      for (int c = b + 1; c < features; ++c) {
        const int cols[3] = {a, b, c};
        long double m[3][4] = {};
        for (std::size_t i = 0; i < r.y.size(); ++i)
          for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q) m[p][q] += static_cast<long double>(r.x[i][cols[p]]) * r.x[i][cols[q]];
            m[p][3] += static_cast<long double>(r.x[i][cols[p]]) * r.y[i];
          }
        for (int p = 0; p < 3; ++p)  // Gauss-Jordan: the system is positive definite, no pivoting needed
          for (int q = 0; q < 3; ++q) {
            if (q == p) continue;
            const long double f = m[q][p] / m[p][p];
            for (int k = 0; k < 4; ++k) m[q][k] -= f * m[p][k];
          }
        long double rss = 0.0L;
        for (std::size_t i = 0; i < r.y.size(); ++i) {
          long double res = r.y[i];
          for (int p = 0; p < 3; ++p) res -= m[p][3] / m[p][p] * r.x[i][cols[p]];
          rss += res * res;
        }
        best = std::min(best, static_cast<double>(rss));
      }
  return best;
}

class BestSubset : public ::testing::TestWithParam<std::uint64_t> {};

// Cbc's default cutoff increment (1e-5) and tangent tolerances of 1e-6 absolute once closed nodes within a few
// percent of the incumbent here, and the search ended OPTIMAL with the second-best subset.
TEST_P(BestSubset, FindsTheBestSubsetAtASmallResidual) {
  const Regression data = regression(GetParam());
  const int obs = static_cast<int>(data.y.size()), features = static_cast<int>(data.x[0].size());
  const double bigM = 10.0;
  Model m;
  for (int j = 0; j < features; ++j) m.var(0.0, -bigM, bigM);
  for (int j = 0; j < features; ++j) m.var(0.0, 0.0, 1.0, 'B');
  for (int i = 0; i < obs; ++i) {
    const Index r = m.var(0.0, -kInf, kInf);
    m.quad(r, r, 1.0);
    std::vector<std::pair<Index, double>> terms{{r, 1.0}};
    for (int j = 0; j < features; ++j) terms.emplace_back(j, data.x[i][j]);
    m.row(terms, data.y[i], data.y[i]);
  }
  std::vector<std::pair<Index, double>> chosen;
  for (int j = 0; j < features; ++j) {
    m.row({{j, 1.0}, {features + j, -bigM}}, -kInf, 0.0);
    m.row({{j, 1.0}, {features + j, bigM}}, 0.0, kInf);
    chosen.emplace_back(features + j, 1.0);
  }
  m.row(chosen, -kInf, 3.0);
  const double best = bestSubset(data);
  const Solved r = solve(m.p, Params().set("MIP/GapAbs", 0.0).set("MIP/GapRel", 0.0));
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  // Within the rows' tolerance: residuals of 1e-3 meet their rows to 1e-9, which moves their squares by 1e-6.
  EXPECT_NEAR(r.sol.objVal, best, 1e-5 * best) << r.log.all();
}

INSTANTIATE_TEST_SUITE_P(Seeds, BestSubset, ::testing::Range<std::uint64_t>(1, 7));

}  // namespace
}  // namespace qvx::testing
