#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "engine_fixture.hpp"
#include "engine_random.hpp"

namespace qvx::testing {
namespace {

// A small random MIP with a handful of bounded integers, solved by enumerating them all.
struct SmallMip {
  Problem p;
  double best;
};

SmallMip randomSmallMip(unsigned seed, int sense) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c(-9, 9), a(0, 6);
  Model m;
  m.p.sense = sense;
  const int n = 6;
  for (int j = 0; j < n; ++j) m.var(c(rng), 0.0, 3.0, j % 2 ? 'I' : 'B');
  for (int i = 0; i < 4; ++i) {
    std::vector<std::pair<Index, double>> t;
    for (int j = 0; j < n; ++j) t.emplace_back(j, a(rng) - 2);
    m.row(t, -kInf, 3.0 + a(rng));
  }
  double best = sense > 0 ? 1e300 : -1e300;
  std::vector<double> x(n);
  for (long code = 0; code < 4096; ++code) {
    long rest = code;
    bool ok = true;
    for (int j = 0; j < n; ++j) {
      x[j] = static_cast<double>(rest % 4);
      rest /= 4;
      if (x[j] > m.p.ub[j] + 0.5 || (m.p.vtype[j] == 'B' && x[j] > 1)) ok = false;
    }
    if (!ok || !feasible(m.p, x)) continue;
    double v = 0.0;
    for (int j = 0; j < n; ++j) v += m.p.obj[j] * x[j];
    best = sense > 0 ? std::min(best, v) : std::max(best, v);
  }
  return {m.p, best};
}

class MipBruteForce : public ::testing::TestWithParam<unsigned> {};

TEST_P(MipBruteForce, MatchesEnumeration) {
  for (const MipEngine& e : mipEngines())
  for (int sense : {1, -1}) {
    SCOPED_TRACE(e.name);
    const SmallMip mip = randomSmallMip(GetParam(), sense);
    const Solved r = solve(mip.p, e.params);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_NEAR(r.sol.objVal, mip.best, 1e-6);
    EXPECT_TRUE(feasible(mip.p, r.sol.x));
    // Integer columns come back exactly integral from every engine, so objectives compare exactly.
    for (Index j = 0; j < mip.p.numCols(); ++j) EXPECT_EQ(r.sol.x[j], std::round(r.sol.x[j]));
    EXPECT_NEAR(r.sol.gapAbs, 0.0, 1e-6);
    EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MipBruteForce, ::testing::Range(1u, 9u));

TEST(Mip, InfeasibleAndUnboundedStatus) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  Model inf;
  const Index x = inf.var(1.0, 0.0, 10.0, 'I');
  inf.row({{x, 2.0}}, 3.0, 3.0);  // 2x = 3 has no integer solution
  const Solved a = solve(inf.p, e.params);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.sol.status, QVX_INFEASIBLE);
  EXPECT_FALSE(a.sol.hasSolution);

  Model unb;
  unb.p.sense = -1;
  const Index y = unb.var(1.0, 0.0, kInf, 'I');
  unb.var(1.0, 0.0, 1.0, 'B');
  unb.row({{y, 1.0}}, 1.0, kInf);
  const Solved b = solve(unb.p, e.params);
  EXPECT_EQ(b.code, 0);
  EXPECT_TRUE(b.sol.status == QVX_UNBOUNDED || b.sol.status == QVX_INF_OR_UBD) << b.sol.status;

  // An unbounded column beside a free integer one in a row, with an SOS that keeps the model on Cbc: its
  // probing aborted the process on the unbounded root.
  Model freeInt;
  const Index z = freeInt.var(0.0, -kInf, kInf, 'I');
  freeInt.var(-2.5, -1.0, kInf);
  const Index s1 = freeInt.var(1.0, 0.0, 10.0), s2 = freeInt.var(1.0, 0.0, 10.0);
  freeInt.row({{z, -2.0}}, 0.5, kInf);
  freeInt.p.sos.push_back({1, {s1, s2}, {1.0, 2.0}});
  const Solved c = solve(freeInt.p, e.params);
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(c.sol.status == QVX_UNBOUNDED || c.sol.status == QVX_INF_OR_UBD) << c.sol.status;

  // The same with every integer column bounded: a semi-integer one in a row, the unbounded column on its own.
  Model semi;
  const Index si = semi.var(1.0, 3.0, 4.0, 'N'), sz = semi.var(0.0, 0.5, kInf);
  semi.var(-2.5);
  semi.row({{si, 2.0}, {sz, -2.0}}, 2.0, 2.0);
  const Solved d = solve(semi.p, e.params);
  EXPECT_EQ(d.code, 0);
  EXPECT_TRUE(d.sol.status == QVX_UNBOUNDED || d.sol.status == QVX_INF_OR_UBD) << d.sol.status;
  }
}

TEST(Mip, Sos1AllowsOneNonzeroAndSos2TwoAdjacent) {
  // max sum (j+1) x_j with sum x_j <= 3.5, x_j in [0, 2]: without SOS1 the LP spreads; with it one member is used.
  Model m;
  m.p.sense = -1;
  for (int j = 0; j < 5; ++j) m.var(j + 1.0, 0.0, 2.0);
  m.row({{0, 1.}, {1, 1.}, {2, 1.}, {3, 1.}, {4, 1.}}, -kInf, 3.5);
  m.p.sos.push_back({1, {4, 2, 0, 3, 1}, {5, 3, 1, 4, 2}});
  Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 10.0, 1e-6);
  EXPECT_EQ(std::count_if(r.sol.x.begin(), r.sol.x.end(), [](double v) { return std::fabs(v) > 1e-7; }), 1);

  // SOS2 over weights (the members listed out of order): at most two nonzeros, adjacent by weight.
  m.p.sos[0].type = 2;
  r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL);
  EXPECT_NEAR(r.sol.objVal, 2 * 5 + 1.5 * 4, 1e-6);
  EXPECT_NEAR(r.sol.x[4], 2.0, 1e-6);
  EXPECT_NEAR(r.sol.x[3], 1.5, 1e-6);

  m.p.sos[0].type = 3;
  EXPECT_EQ(solve(m.p).code, QVX_MODEL_INVALID_SOS_TYPE);
}

struct SemiCase {
  char type;
  double ub, demand, expected;
};

void PrintTo(const SemiCase& c, std::ostream* os) {
  *os << c.type << " ub " << c.ub << " demand " << c.demand;
}

class SemiContinuous : public ::testing::TestWithParam<SemiCase> {};

// min 1*x + 10*y with x in {0} u [2, ub] and x + y >= demand.
TEST_P(SemiContinuous, TakesZeroOrItsRange) {
  const SemiCase c = GetParam();
  Model m;
  const Index x = m.var(1.0, 2.0, c.ub, c.type), y = m.var(10.0);
  m.row({{x, 1.0}, {y, 1.0}}, c.demand, kInf);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.x[x], c.expected, 1e-6);

  // Zero stays reachable: a cost on x makes 0 + y the better choice when the demand is small.
  m.p.obj[x] = 100.0;
  const Solved zero = solve(m.p);
  ASSERT_EQ(zero.sol.status, QVX_OPTIMAL);
  EXPECT_NEAR(zero.sol.x[x], 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, SemiContinuous,
                         ::testing::Values(SemiCase{'S', 5.0, 1.2, 2.0}, SemiCase{'S', 5.0, 3.3, 3.3},
                                           SemiCase{'S', kInf, 1.2, 2.0}, SemiCase{'S', kInf, 7.5, 7.5},
                                           SemiCase{'S', 1e15, 7.5, 7.5},
                                           SemiCase{'N', 5.0, 2.5, 3.0}, SemiCase{'N', kInf, 6.5, 7.0}));

// A semi-continuous or semi-integer column whose range holds nothing (crossed bounds, no integer inside) can
// only be zero; Cbc's lot-size object aborts the process on such a range.
TEST(Mip, EmptySemiRangeLeavesOnlyZero) {
  struct Case {
    char type;
    double lb, ub;
  } cases[] = {{'S', 0.0, -0.5}, {'N', 2.0, 1.0}, {'S', -1.0, -2.0}, {'S', 3.0, 0.0}, {'N', 3.0, -1.0}, {'N', 0.5, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " [" + std::to_string(c.lb) + ", " + std::to_string(c.ub) + "]");
    for (bool quadratic : {false, true})
      for (double cost : {-1.0, 1.0}) {
        // min cost x + y, or min x^2 + cost 4 x + y^2 - 3y.
        Model m;
        const Index x = m.var(quadratic ? 4.0 * cost : cost, c.lb, c.ub, c.type);
        const Index y = m.var(quadratic ? -3.0 : 1.0, 0.0, 10.0, 'I');
        m.row({{x, 1.0}, {y, 1.0}}, -5.0, 5.0);
        if (quadratic) {
          m.quad(x, x, 1.0);
          m.quad(y, y, 1.0);
        }
        const Solved r = solve(m.p);
        ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
        EXPECT_NEAR(r.sol.x[x], 0.0, 1e-6);
      }
  }
}

// x in {0} u [2, inf) under one row. Cbc's strong branching aborted in Clp's hot start on these (the open range
// is an SOS with a linking row), and when the relaxation had been solved before the search.
TEST(Mip, OpenSemiRangeUnderOneRow) {
  struct Case {
    double cost, coef, lo, expected;
  } cases[] = {{0.0, -1.0, -1.5, 0.0}, {2.0, 3.0, 0.5, 2.0}, {2.0, 1.0, 2.5, 2.5}};
  for (char type : {'S', 'N'})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, type) + " " + std::to_string(c.coef) + " x >= " + std::to_string(c.lo));
      Model m;
      const Index x = m.var(c.cost, 2.0, kInf, type);
      m.row({{x, c.coef}}, c.lo, kInf);
      const Solved r = solve(m.p);
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      EXPECT_NEAR(r.sol.x[x], type == 'N' ? std::ceil(c.expected) : c.expected, 1e-9);
    }
}

// SOS sets over binaries with a row that forces one member to one: Cbc's SOS object aborted the process once
// bound tightening had raised that member's lower bound.
TEST(Mip, SosMemberForcedToOneByARow) {
  for (double need : {-1.5, -2.5}) {
    SCOPED_TRACE(need);
    Model m;
    const Index x0 = m.var(3.0, 0.0, 1.0, 'B'), x1 = m.var(-2.0, 0.0, 1.0, 'B');
    m.row({{x0, 3.0}, {x1, -2.0}}, need, kInf);
    m.row({{x1, -1.5}}, -kInf, -1.0);
    m.p.sos.push_back({1, {x1, x0}, {1.0, 3.0}});
    m.p.sos.push_back({1, {x1, x0}, {1.0, 2.0}});
    const Solved r = solve(m.p);
    EXPECT_EQ(r.code, 0);
    // x1 = 1 leaves x0 = 0: 3 x0 - 2 x1 = -2 meets the first row only when it asks for -2.5 or less.
    ASSERT_EQ(r.sol.status, need < -2.0 ? QVX_OPTIMAL : QVX_INFEASIBLE) << r.log.all();
    if (need < -2.0) {
      EXPECT_EQ(r.sol.x[x1], 1.0);
      EXPECT_EQ(r.sol.x[x0], 0.0);
    }
  }
}

// The same aborts with an SOS of the user's over continuous columns, its row last.
TEST(Mip, SosOverContinuousColumnsWithItsRowLast) {
  Model m;
  const Index x = m.var(2.0), w = m.var(0.0, 0.0, 1.0);
  m.row({{x, 3.0}}, 0.5, kInf);
  m.row({{x, 1.0}, {w, 2.0}}, 2.0, kInf);
  m.p.sos.push_back({1, {x, w}, {1.0, 2.0}});
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.x[x], 2.0, 1e-9);
  EXPECT_NEAR(r.sol.x[w], 0.0, 1e-9);
}

// An integer column whose range holds no whole number leaves the model infeasible; the quadratic route answered
// optimal with the column rounded outside its bounds, and Cbc's branching aborted on a semi-integer one.
TEST(Mip, IntegerRangeWithoutAWholeNumberIsInfeasible) {
  for (char type : {'I', 'B'})
    for (bool quadratic : {false, true}) {
      SCOPED_TRACE(std::string(1, type) + (quadratic ? " quadratic" : " linear"));
      // min x^2 - 4x + y^2 - 3y, or min -x - y.
      Model m;
      const Index x = m.var(quadratic ? -4.0 : -1.0, type == 'B' ? 0.2 : 0.5, type == 'B' ? 0.8 : 0.7, type);
      const Index y = m.var(quadratic ? -3.0 : -1.0, 0.0, 3.0, 'I');
      m.row({{x, 1.0}, {y, 1.0}}, -kInf, 10.0);
      if (quadratic) {
        m.quad(x, x, 1.0);
        m.quad(y, y, 1.0);
      }
      const Solved r = solve(m.p);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.sol.status, QVX_INFEASIBLE) << r.log.all();
    }
}

struct IndicatorCase {
  int binval;
  char sense;
  double bigM;
};

void PrintTo(const IndicatorCase& c, std::ostream* os) {
  *os << "binval " << c.binval << " sense " << c.sense << " bigM " << c.bigM;
}

class Indicators : public ::testing::TestWithParam<IndicatorCase> {};

// z binary fixed either way, x in [0, 10], indicator [z == binval] -> x sense 4. Maximising and minimising x
// shows whether the row is enforced exactly when it should be.
TEST_P(Indicators, HoldExactlyWhenActive) {
  const IndicatorCase c = GetParam();
  for (int z : {0, 1}) {
    for (int sense : {1, -1}) {
      Model m;
      m.p.sense = sense;
      const Index x = m.var(1.0, 0.0, 10.0);
      const Index b = m.var(0.0, z, z, 'B');
      m.p.indicators.push_back({"ind", b, c.binval, {x}, {1.0}, c.sense, 4.0});
      const Solved r = solve(m.p, Params().set("MIP/LinearizationBigM", c.bigM));
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      const bool active = z == c.binval;
      double expected = sense > 0 ? 0.0 : 10.0;
      if (active && (c.sense == '=' || (c.sense == '<' && sense < 0) || (c.sense == '>' && sense > 0)))
        expected = 4.0;
      EXPECT_NEAR(r.sol.x[x], expected, 1e-6) << "z=" << z << " sense=" << sense;
      EXPECT_EQ(r.sol.x.size(), 2u);  // auxiliary columns stay inside the engine
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllSenses, Indicators,
                         ::testing::Values(IndicatorCase{1, '<', 0}, IndicatorCase{1, '>', 0},
                                           IndicatorCase{1, '=', 0}, IndicatorCase{0, '<', 0},
                                           IndicatorCase{0, '>', 0}, IndicatorCase{0, '=', 0},
                                           IndicatorCase{1, '<', 1e6}, IndicatorCase{0, '>', 1e6},
                                           IndicatorCase{1, '=', 1e6}));

TEST(Mip, IndicatorNeedsABinaryVariable) {
  Model m;
  const Index x = m.var(1.0, 0.0, 10.0);
  const Index c = m.var(0.0, 0.0, 5.0, 'I');
  m.p.indicators.push_back({"ind", c, 1, {x}, {1.0}, '<', 4.0});
  EXPECT_EQ(solve(m.p).code, QVX_MODEL_INVALID_INDICATOR_COL_IDX);
  m.p.indicators[0].binvar = 7;
  EXPECT_EQ(solve(m.p).code, QVX_MODEL_INVALID_INDICATOR_COL_IDX);
}

// [z == 1] -> 5x <= 5 over x in [0, 1e19] with an M allowed that large: the big-M row's entry 5e19 is beyond what
// HiGHS takes, so Cbc must answer under every route. z pays 20 and x 1e-18 per unit: z = 1 with x <= 1 is the
// optimum, the row left out would give x = 1e19.
TEST(Mip, BigMRowsBeyondWhatHighsTakesAreSolved) {
  for (const MipEngine& e : mipEngines()) {
    SCOPED_TRACE(e.name);
    Model m;
    const Index x = m.var(-1e-18, 0.0, 1e19);
    const Index z = m.var(-20.0, 0.0, 1.0, 'B');
    m.p.indicators.push_back({"ind", z, 1, {x}, {5.0}, '<', 5.0});
    const Solved r = solve(m.p, Params(e.params).set("MIP/LinearizationBigM", 1e20));
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_EQ(r.sol.x[z], 1.0);
    EXPECT_LE(r.sol.x[x], 1.0 + 1e-6);
  }
}

// A correlated multi-dimensional knapsack: profits track weights, so the search needs thousands of nodes.
Problem hardKnapsack() {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> weight(1, 100);
  Model m;
  m.p.sense = -1;
  const int n = 24, rows = 3;
  std::vector<std::vector<double>> w(rows, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) sum += w[i][j] = weight(rng);
    m.var(sum / rows + 10.0, 0.0, 1.0, 'B');
  }
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> t;
    double total = 0.0;
    for (int j = 0; j < n; ++j) t.emplace_back(j, w[i][j]), total += w[i][j];
    m.row(t, -kInf, std::floor(total / 2));
  }
  return m.p;
}

TEST(Mip, LimitsGiveSubOptimalOrUnknownNotErrors) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  const Problem p = hardKnapsack();
  const Solved full = solve(p, e.params);
  ASSERT_EQ(full.sol.status, QVX_OPTIMAL);
  for (auto [limit, value] : {std::pair{"MIP/MaxNodes", 1}, {"MIP/MaxNodes", 0}, {"MIP/MaxSols", 1}}) {
    Params params;
    params.set(limit, value).set("MIP/LevelCuts", 0).set("MIP/LevelHeurs", 0);
    const Solved r = solve(p, params);
    EXPECT_EQ(r.code, 0) << limit;
    EXPECT_TRUE(r.sol.status == QVX_SUB_OPTIMAL || r.sol.status == QVX_UNKNOWN) << limit << r.log.all();
    if (r.sol.status == QVX_SUB_OPTIMAL) {
      EXPECT_TRUE(r.sol.hasSolution);
      EXPECT_TRUE(feasible(p, r.sol.x));
      EXPECT_LE(r.sol.objVal, full.sol.objVal + 1e-6);
      EXPECT_GE(r.sol.gapAbs, 0.0);
    }
  }
  const Solved stall = solve(p, Params(e.params).set("MIP/MaxStallingNodes", 5).set("MIP/LevelCuts", 0));
  EXPECT_EQ(stall.code, 0);
  EXPECT_EQ(stall.sol.status, QVX_SUB_OPTIMAL) << stall.log.all();
  const Solved time = solve(p, Params(e.params).set("MaxTime", 1e-3).set("MIP/LevelCuts", 0));
  EXPECT_EQ(time.code, 0);
  EXPECT_NE(time.sol.status, QVX_OPTIMAL);
  }
}

TEST(Mip, PoolHoldsImprovingSolutionsBestFirst) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  const Problem p = hardKnapsack();
  const Solved r = solve(p, Params(e.params).set("MIP/SolutionPoolSize", 5).set("MIP/LevelCuts", 0));
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL);
  ASSERT_GE(r.sol.pool.size(), 2u);  // this search improves its incumbent several times
  EXPECT_LE(r.sol.pool.size(), 5u);
  EXPECT_EQ(r.sol.pool[0], r.sol.x);
  double previous = 1e300;
  for (const auto& x : r.sol.pool) {
    EXPECT_TRUE(feasible(p, x));
    double v = 0.0;
    for (Index j = 0; j < p.numCols(); ++j) v += p.obj[j] * x[j];
    EXPECT_LE(v, previous + 1e-7);  // maximisation: best first
    previous = v;
  }
  const Solved one = solve(p, Params(e.params).set("MIP/SolutionPoolSize", 1));
  EXPECT_EQ(one.sol.pool.size(), 1u);
  }
}

TEST(Mip, StartsAreUsedCompletedOrRejected) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  const Problem p = hardKnapsack();
  const Solved ref = solve(p, e.params);
  engine::WarmStart warm;
  warm.start = ref.sol.x;
  Solved r = solve(p, e.params, warm);
  EXPECT_NE(r.log.all().find("MIP start accepted"), std::string::npos) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, ref.sol.objVal, 1e-6);

  for (std::size_t j = 0; j < warm.start.size(); j += 2) warm.start[j] = QVX_UNDEFINED;
  r = solve(p, e.params, warm);
  EXPECT_NE(r.log.all().find("MIP start completed"), std::string::npos) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, ref.sol.objVal, 1e-6);

  warm.start.assign(p.numCols(), 1.0);  // every item packed: breaks the rows
  r = solve(p, e.params, warm);
  EXPECT_NE(r.log.all().find("start is infeasible"), std::string::npos) << r.log.all();
  EXPECT_EQ(r.sol.status, QVX_OPTIMAL);
  }
}

TEST(Mip, CutoffAndObjectiveConstant) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  Problem p = hardKnapsack();
  p.objConst = 100.0;
  const Solved ref = solve(p, e.params);
  ASSERT_EQ(ref.sol.status, QVX_OPTIMAL);
  // Just below the optimum (maximising): still found.
  Solved r = solve(p, Params(e.params).set("MIP/Cutoff", ref.sol.objVal - 1.0));
  EXPECT_EQ(r.sol.status, QVX_OPTIMAL);
  EXPECT_NEAR(r.sol.objVal, ref.sol.objVal, 1e-6);
  // Above the optimum: nothing can be found, and that is not reported as infeasibility of the model.
  r = solve(p, Params(e.params).set("MIP/Cutoff", ref.sol.objVal + 1.0));
  EXPECT_FALSE(r.sol.hasSolution);
  EXPECT_NE(r.sol.status, QVX_INFEASIBLE);
  EXPECT_NE(r.sol.status, QVX_OPTIMAL);
  }
}

TEST(Mip, NumThreadsGivesTheSameOptimum) {
  const Problem p = hardKnapsack();
  const Solved one = solve(p), four = solve(p, Params().set("NumThreads", 4));
  ASSERT_EQ(four.sol.status, QVX_OPTIMAL) << four.log.all();
  EXPECT_NEAR(four.sol.objVal, one.sol.objVal, 1e-6);
}

TEST(Mip, TwoModelsSolveAtOnceOnTwoThreads) {
  const Problem a = hardKnapsack();
  Problem b = randomLp(30, 40, 9, 'I');
  const Solved refA = solve(a), refB = solve(b);
  for (const MipEngine& e : mipEngines())
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(e.name);
    Solved ra, rb;
    std::thread ta([&] { ra = solve(a, e.params); });
    std::thread tb([&] { rb = solve(b, e.params); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra.sol.status, QVX_OPTIMAL);
    EXPECT_EQ(rb.sol.status, QVX_OPTIMAL);
    EXPECT_NEAR(ra.sol.objVal, refA.sol.objVal, 1e-6);
    EXPECT_NEAR(rb.sol.objVal, refB.sol.objVal, 1e-6 * std::fabs(refB.sol.objVal));
  }
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

TEST(Mip, FreeIntegerColumns) {
  for (const MipEngine& e : mipEngines()) {
  SCOPED_TRACE(e.name);
  Model m;
  const Index x = m.var(1.0, -kInf, kInf, 'I'), y = m.var(1.0, -kInf, kInf, 'I');
  m.row({{x, 3.0}}, 1.5, 1.5);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 8.0);
  const Solved r = solve(m.p, e.params);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.sol.status == QVX_INFEASIBLE || r.sol.status == QVX_INF_OR_UBD) << r.sol.status;
  }
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// Sets over integer members: branching can raise a member's lower bound, which the SOS objects must survive.
TEST(Mip, SosOverBinariesAndIntegers) {
  for (char type : {'B', 'I'}) {
    Model m;
    m.p.sense = -1;
    for (int j = 0; j < 6; ++j) m.var(1.0 + j % 3, 0.0, 2.0, type);
    m.row({{0, 1.}, {1, 1.}, {2, 1.}, {3, 1.}, {4, 1.}, {5, 1.}}, -kInf, 3.5);
    m.row({{0, 1.}, {5, -1.}}, -kInf, 0.5);
    m.p.sos.push_back({1, {0, 1, 2}, {1, 2, 3}});
    m.p.sos.push_back({2, {3, 4, 5}, {1, 2, 3}});
    const Solved r = solve(m.p);
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    int nonzeros = 0;
    for (int j = 0; j < 3; ++j) nonzeros += std::fabs(r.sol.x[j]) > 1e-7;
    EXPECT_LE(nonzeros, 1);
    EXPECT_TRUE(std::fabs(r.sol.x[3]) < 1e-7 || std::fabs(r.sol.x[5]) < 1e-7);
  }
  // A real search, over binaries some of which form sets of four.
  Problem p = hardKnapsack();
  for (Index j = 0; j < 8; j += 4) p.sos.push_back({1, {j, j + 1, j + 2, j + 3}, {1, 2, 3, 4}});
  const Solved r = solve(p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  for (const SosSet& set : p.sos) {
    int used = 0;
    for (Index j : set.ind) used += r.sol.x[j] > 0.5;
    EXPECT_LE(used, 1);
  }
}

}  // namespace
}  // namespace qvx::testing
