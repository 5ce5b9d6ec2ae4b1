#include <cmath>
#include <cstdint>

#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// min x^2 + xy + y^2 - x - y: Q = [[2,1],[1,2]], optimum -1/3 at x = y = 1/3.
Model smallQp() {
  Model m;
  const Index x = m.var(-1.0, -kInf, kInf), y = m.var(-1.0, -kInf, kInf);
  m.quad(x, x, 1.0);
  m.quad(y, y, 1.0);
  return m;
}

TEST(Qp, TermConventionEitherOrderAndSplitTerms) {
  Model a = smallQp();
  a.quad(0, 1, 1.0);
  Model b = smallQp();
  b.quad(1, 0, 0.25);  // (1,0) and (0,1) both count, repeats accumulate
  b.quad(0, 1, 0.5);
  b.quad(1, 0, 0.25);
  for (const Model* m : {&a, &b}) {
    const Solved r = solve(m->p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL);
    EXPECT_NEAR(r.sol.objVal, -1.0 / 3.0, 1e-7);
    EXPECT_NEAR(r.sol.x[0], 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(r.sol.x[1], 1.0 / 3.0, 1e-6);
  }
}

// max -(x-1)^2 - (y-2)^2 + 3 = -x^2 - y^2 + 2x + 4y - 2, s.t. x + y <= 2: x = 0.5, y = 1.5; the row's dual is 1.
TEST(Qp, ConcaveMaximisationWithBindingRow) {
  Model m;
  m.p.sense = -1;
  m.p.objConst = -2.0;
  const Index x = m.var(2.0, -kInf, kInf), y = m.var(4.0, -kInf, kInf);
  m.quad(x, x, -1.0);
  m.quad(y, y, -1.0);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 2.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.x[x], 0.5, 1e-6);
  EXPECT_NEAR(r.sol.x[y], 1.5, 1e-6);
  EXPECT_NEAR(r.sol.objVal, 2.5, 1e-6);
  EXPECT_NEAR(r.sol.dual[0], 1.0, 1e-5);
  EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-5);
}

struct ConvexityCase {
  const char* name;
  int sense;
  std::vector<std::tuple<Index, Index, double>> terms;
  bool convex;
};

void PrintTo(const ConvexityCase& c, std::ostream* os) { *os << c.name; }

class Convexity : public ::testing::TestWithParam<ConvexityCase> {};

TEST_P(Convexity, NonConvexIsRefusedWithAReason) {
  const ConvexityCase& c = GetParam();
  Model m;
  m.p.sense = c.sense;
  for (int j = 0; j < 3; ++j) m.var(0.0, -10.0, 10.0);
  m.row({{0, 1.0}, {1, 1.0}, {2, 1.0}}, 1.0, kInf);
  for (auto [i, j, v] : c.terms) m.quad(i, j, v);
  const Solved r = solve(m.p);
  if (c.convex) {
    EXPECT_EQ(r.code, 0) << r.log.all();
    EXPECT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_NEAR(r.sol.objVal, 0.0, 1e-9);
  } else {
    EXPECT_EQ(r.code, QVX_ABORT_SOLVER_NOT_AVAILABLE);
    EXPECT_NE(r.log.all().find("not convex"), std::string::npos) << r.log.all();
    EXPECT_FALSE(r.sol.hasSolution);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Convexity,
    ::testing::Values(ConvexityCase{"diagonal", 1, {{0, 0, 1.0}, {1, 1, 2.0}}, true},
                      // (x + y)^2: semidefinite, its factorisation meets a zero pivot
                      ConvexityCase{"rankOne", 1, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 1, 1.0}}, true},
                      ConvexityCase{"saddle", 1, {{0, 0, 1.0}, {1, 1, -1.0}}, false},
                      ConvexityCase{"bilinear", 1, {{0, 1, 1.0}}, false},
                      ConvexityCase{"indefiniteCoupling", 1, {{0, 0, 1.0}, {0, 1, 3.0}, {1, 1, 1.0}}, false},
                      ConvexityCase{"maxOfConvex", -1, {{0, 0, 1.0}}, false},
                      ConvexityCase{"maxOfConcave", -1, {{0, 0, -1.0}, {2, 2, -3.0}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The chain's columns, x_0..x_n (free) then u_0..u_{n-1} (0 <= u_i <= cap), its objective and its rows up to x_n.
Model steps(int n, double cap) {
  Model m;
  std::vector<Index> x, u;
  for (int i = 0; i <= n; ++i) x.push_back(m.var(0.0, -kInf, kInf));
  for (int i = 0; i < n; ++i) {
    u.push_back(m.var(0.0, 0.0, cap));
    m.quad(u[i], u[i], 1.0);
  }
  m.row({{x[0], 1.0}}, 0.0, 0.0);
  for (int i = 0; i < n; ++i) m.row({{x[i], -1.0}, {x[i + 1], 1.0}, {u[i], -1.0}}, 0.0, 0.0);
  return m;
}

// min sum u_i^2 over a chain of equalities over free columns, x_0 = 0, x_{i+1} = x_i + u_i, x_n = 1, with steps
// 0 <= u_i <= cap: the shape of model whose rows and bounds Clp's simplex is slow to settle at scale. The optimum
// takes equal steps, 1/n each, for a value of 1/n; a cap below 1/n leaves no point at all.
Model chain(int n, double cap) {
  Model m = steps(n, cap);
  m.row({{n, 1.0}}, 1.0, 1.0);
  return m;
}

// The free chain without its end row: every dynamics row holds a state column no later row holds, so the rows fall
// away from the end and only sum(u) >= total is left to decide whether a point exists.
Model openChain(int n, double total) {
  Model m = steps(n, 1.0);
  std::vector<std::pair<Index, double>> sum;
  for (int i = 0; i < n; ++i) sum.push_back({n + 1 + i, 1.0});
  m.row(sum, total, kInf);
  return m;
}

TEST(Qp, ChainOfEqualitiesOverFreeColumns) {
  const double none = std::nan("");
  const struct {
    const char* name;
    Model model;
    double optimum;  // NaN: no point exists
    double tol;
  } cases[] = {{"closed", chain(500, 1.0), 1.0 / 500, 1e-7},
               {"closed, steps too short", chain(500, 0.5 / 500), none, 0.0},
               {"open, sum reachable", openChain(100, 0.5), 0.25 / 100, 1e-9},
               {"open, sum beyond the steps", openChain(100, 101.0), none, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Solved r = solve(c.model.p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    if (std::isnan(c.optimum)) {
      EXPECT_EQ(r.sol.status, QVX_INFEASIBLE);
      ASSERT_EQ(r.sol.dualRay.size(), static_cast<std::size_t>(c.model.p.numRows()));
      EXPECT_TRUE(provesInfeasible(c.model.p, r.sol.dualRay));
    } else {
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      EXPECT_NEAR(r.sol.objVal, c.optimum, c.tol);
      EXPECT_TRUE(feasible(c.model.p, r.sol.x, 1e-7));
    }
  }
}

TEST(Qp, InfeasibleQpReportsInfeasible) {
  Model m = smallQp();
  m.row({{0, 1.0}}, 2.0, kInf);
  m.row({{0, 1.0}}, -kInf, 1.0);
  const Solved r = solve(m.p);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.sol.status, QVX_INFEASIBLE);
}

// A long-only minimum-variance portfolio over 40 assets, its objective (the variance, about 1e-6) times scale:
// covariance F F' + diag(D) with three factors, sum(x) = 1 and mu'x >= 0.12. The data come from a fixed linear
// congruential sequence; the optimum was found by an active-set solver at scales 1e4 and 1e6, which agree to 1e-14.
Model minimumVariance(double scale) {
  const int n = 40, k = 3;
  std::uint64_t state = 21;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::vector<std::vector<double>> f(n, std::vector<double>(k));
  std::vector<double> diag(n), mu(n);
  for (int i = 0; i < n; ++i) {
    for (double& v : f[i]) v = 0.02 * (uniform() - 0.5);
    diag[i] = 2e-5 + 4e-5 * uniform();
    mu[i] = 0.05 + 0.15 * uniform();
  }
  Model m;
  std::vector<std::pair<Index, double>> budget, ret;
  for (int i = 0; i < n; ++i) {
    const Index x = m.var(0.0);
    budget.emplace_back(x, 1.0);
    ret.emplace_back(x, mu[i]);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double cov = i == j ? diag[i] : 0.0;
      for (int a = 0; a < k; ++a) cov += f[i][a] * f[j][a];
      m.quad(i, j, scale * (i == j ? cov : 2.0 * cov));
    }
  }
  m.row(budget, 1.0, 1.0);
  m.row(ret, 0.12, kInf);
  return m;
}

class MinimumVariance : public ::testing::TestWithParam<double> {};

// The barrier once called points optimal that were 0.34 % (scale 1), 9 % (1e-2) and 191 % (1e-4) above the optimum:
// its tolerances are absolute, and the check of its optimum measured the duality gap against 1.
TEST_P(MinimumVariance, IsOptimalAtEveryScaleOfTheObjective) {
  const double scale = GetParam(), optimum = 1.143411873797348e-06 * scale;
  const Model m = minimumVariance(scale);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, optimum, 1e-7 * optimum) << r.log.all();
  EXPECT_TRUE(feasible(m.p, r.sol.x, 1e-9));
}

INSTANTIATE_TEST_SUITE_P(Qp, MinimumVariance, ::testing::Values(1e-6, 1e-4, 1e-2, 1.0, 1e2, 1e4, 1e6));

// Mean-variance over 100 assets of at most 5 % each, with covariance F F' + D: each asset loads on three of ten
// factors, whose exposures y = F'x are free columns of their own; a budget row and five sector rows. The optimum
// (about -5.6e-3) lies where most weights are small, so the objective is far below 1.
Model factorPortfolio() {
  const int n = 100, factors = 10, sectors = 5;
  std::uint64_t state = 7;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  Model m;
  std::vector<std::vector<std::pair<Index, double>>> loads(factors), sector(sectors);
  std::vector<std::pair<Index, double>> budget;
  for (int j = 0; j < n; ++j) {
    const Index x = m.var(-0.01 * uniform(), 0.0, 0.05);
    m.quad(x, x, 0.01 + 0.09 * uniform());
    budget.emplace_back(x, 1.0);
    sector[j % sectors].emplace_back(x, 1.0);
    for (int a = 0; a < 3; ++a) loads[(j + 3 * a) % factors].emplace_back(x, 2.0 * uniform() - 1.0);
  }
  for (auto& terms : loads) {
    const Index y = m.var(0.0, -kInf, kInf);
    m.quad(y, y, 1.0);
    terms.emplace_back(y, -1.0);
    m.row(terms, 0.0, 0.0);
  }
  m.row(budget, 1.0, 1.0);
  for (const auto& terms : sector) m.row(terms, -kInf, 0.3);
  return m;
}

// The barrier once ended this optimum with five digits, which the optimality check refused, and the solve ended
// sub-optimal after a long active-set fallback.
TEST(Qp, FactorPortfolioWithASmallOptimumIsOptimal) {
  const Model m = factorPortfolio();
  const Solved r = solve(m.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_TRUE(feasible(m.p, r.sol.x));
  EXPECT_NEAR(r.sol.objVal, r.sol.dualObjVal, 1e-6 * std::fabs(r.sol.objVal));
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// min y^2 - x over x >= 0: no optimum; the barrier must not invent one.
TEST(Qp, UnboundedQpIsNotCalledOptimal) {
  Model m;
  const Index x = m.var(-1.0, 0.0, kInf), y = m.var(0.0, -kInf, kInf);
  m.quad(y, y, 1.0);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, kInf);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_EQ(r.sol.status, QVX_UNBOUNDED);
  ASSERT_EQ(r.sol.primalRay.size(), 2u);
  EXPECT_NEAR(r.sol.primalRay[x], 1.0, 1e-9);
  EXPECT_NEAR(r.sol.primalRay[y], 0.0, 1e-9);
}


// Unbounded QPs whose free columns all carry curvature, or meet a row of their own: each must still be searched for
// a direction. Coupled curvature can be singular (x - y), and a row over one column may bound it on one side only.
Model coupledFreeColumns() {
  Model m;  // min (x - y)^2 - x - y: falls without end along x = y
  const Index x = m.var(-1.0, -kInf, kInf), y = m.var(-1.0, -kInf, kInf);
  m.quad(x, x, 1.0);
  m.quad(y, y, 1.0);
  m.quad(x, y, -2.0);
  return m;
}

Model freeColumnUnderAOneSidedRow() {
  Model m;  // min y^2 - x with x >= 0 as a row of its own: falls without end along x
  const Index x = m.var(-1.0, -kInf, kInf), y = m.var(0.0, -kInf, kInf);
  m.quad(y, y, 1.0);
  m.row({{x, 1.0}}, 0.0, kInf);
  return m;
}

class UnboundedWithCurvature : public ::testing::TestWithParam<Model (*)()> {};

TEST_P(UnboundedWithCurvature, IsFoundUnbounded) {
  const Model m = GetParam()();
  const Solved r = solve(m.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_EQ(r.sol.status, QVX_UNBOUNDED) << r.log.all();
}

INSTANTIATE_TEST_SUITE_P(Qp, UnboundedWithCurvature,
                         ::testing::Values(coupledFreeColumns, freeColumnUnderAOneSidedRow));

// Optima of magnitude 1e13 and beyond, with curvature of 1e-13 to 1e-7: Clp's barrier once aborted the process on
// both (its slacks lost to rounding next to a huge bound; its duals stepped to exactly zero far from every bound).
struct HugeOptimumCase {
  const char* name;
  Model model;
  std::vector<std::pair<Index, double>> expected;  // columns and their optimal values
};

void PrintTo(const HugeOptimumCase& c, std::ostream* os) { *os << c.name; }

HugeOptimumCase atAHugeBound() {
  // min 1.96e-7 x^2 + 0.177 x over x <= -8.97e13: the objective falls all the way up to the bound.
  HugeOptimumCase c{"atAHugeBound", {}, {}};
  const double ub = -89658666864618.641;
  const Index x = c.model.var(0.17684517674519959, -kInf, ub);
  c.model.quad(x, x, 1.9555469484478533e-07);
  c.expected = {{x, ub}};
  return c;
}

HugeOptimumCase interiorBesideHugeFixedColumns() {
  // Four fixed columns (one at 2.1e13 coupled to y), x below -8.8e12 and y free: separable, so the optimum is
  // x = -c_x / (2 q_x) = -3.4e15 and y = -(c_y + q_fy f) / (2 q_y) = 1.4e14, both far from any bound.
  HugeOptimumCase c{"interiorBesideHugeFixedColumns", {}, {}};
  Model& m = c.model;
  const double big = 21203330069115.227, cx = 2748.6182613099763, qx = 4.00829284088761e-13;
  const double cy = -4198.434979504899, qy = 1.5e-11, qfy = 2.4419305998659836e-12;
  m.var(1193.9584722587317, 0.0, 0.0);
  const Index x = m.var(cx, -kInf, -8774555722734.528);
  m.var(-7689.045229830617, -0.026334255400358175, -0.026334255400358175);
  const Index f = m.var(-29226.313364167356, big, big);
  m.var(-4034.136530389555, 0.0, 0.0);
  const Index y = m.var(cy, -kInf, kInf);
  m.quad(x, x, qx);
  m.quad(y, y, qy);
  m.quad(f, y, qfy);
  c.expected = {{x, -cx / (2 * qx)}, {y, -(cy + qfy * big) / (2 * qy)}, {f, big}};
  return c;
}

class HugeOptimum : public ::testing::TestWithParam<HugeOptimumCase> {};

// c'x + x'Qx (the terms as given) + constant.
double objectiveAt(const Problem& p, const std::vector<double>& x) {
  double sum = p.objConst;
  for (Index j = 0; j < p.numCols(); ++j) sum += p.obj[j] * x[j];
  for (std::size_t k = 0; k < p.qobj.size(); ++k) sum += p.qobj.val[k] * x[p.qobj.row[k]] * x[p.qobj.col[k]];
  return sum;
}

TEST_P(HugeOptimum, IsFoundWithoutAbortingTheProcess) {
  const HugeOptimumCase& c = GetParam();
  const Solved r = solve(c.model.p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  std::vector<double> best = r.sol.x;
  for (auto [j, v] : c.expected) best[j] = v;
  const double optimum = objectiveAt(c.model.p, best);
  EXPECT_NEAR(r.sol.objVal, optimum, 1e-9 * std::fabs(optimum));
  // The curvature along y (1.5e-11 against an optimum of 5.6e18) leaves its place known to a few 1e-6 only: a move of
  // 1e-5 relative changes the objective by 5e-12 relative.
  for (auto [j, v] : c.expected) EXPECT_NEAR(r.sol.x[j], v, 1e-5 * std::fabs(v)) << "column " << j;
}

INSTANTIATE_TEST_SUITE_P(Qp, HugeOptimum, ::testing::Values(atAHugeBound(), interiorBesideHugeFixedColumns()),
                         [](const auto& info) { return std::string(info.param.name); });

// Badly scaled QPs that Clp's barrier gets wrong. In the first two a row forces a column to 1e13..1e16, far beyond
// what its own bounds and curvature suggest: the barrier's predicted complementarity gap after the predictor step
// comes out exactly zero, and Clp's centring step once aborted the process on its zero target. On the third the
// barrier stops far from the optimum and calls its point optimal. Whatever the barrier makes of them, the answer
// must be honest: an optimum is feasible and has the optimal objective (computed offline in exact arithmetic from
// the active constraints named below), a sub-optimal point is feasible, or the solve reports numerical trouble.
struct BadlyScaledCase {
  const char* name;
  Model model;
  double objective;
};

void PrintTo(const BadlyScaledCase& c, std::ostream* os) { *os << c.name; }

BadlyScaledCase rowForcesBothBounds() {
  // Optimum: x0 at its upper bound, x1 at its lower bound, x2 on the first row's upper side.
  BadlyScaledCase c{"rowForcesBothBounds", {}, 3.4693884267006281347e20};
  Model& m = c.model;
  const Index x0 = m.var(-52502.321946743541, -kInf, -69982898500863.523);
  const Index x1 = m.var(2764.4821010897854, 8712580864553.9854, 28721844387941.633);
  const Index x2 = m.var(-43404.602241514847, -kInf, 78146288629033.969);
  m.quad(x2, x2, 3.7552978879264984e-12);
  m.quad(x2, x2, 2.9468030350636272e-14);
  m.row({{x0, -1383043.3034537549}, {x2, 17983.57391001533}}, -kInf, 142731282307165.59);
  m.row({{x1, 5.7866588495288008e-05}}, -kInf, 31052520967818.047);
  return c;
}

BadlyScaledCase rowForcesCurvedColumn() {
  // x0 carries the curvature 1.7e6 and its own bounds leave it free; the first row's lower side with x1 at its lower
  // bound forces it to 2.05e15.
  BadlyScaledCase c{"rowForcesCurvedColumn", {}, 7.3054164849603635088e36};
  Model& m = c.model;
  const Index x0 = m.var(-1.3722531346312418e-05, -kInf, kInf);
  const Index x1 = m.var(-3.1541963015153946e-08, -42820361984.608002, kInf);
  m.quad(x0, x0, 1735103.769585263);
  m.row({{x0, 3.7028576818840819e-05}, {x1, -1.4414512147730019e-05}}, 75980178928.526382, 202089767418.84421);
  m.row({{x0, 1.5236244284284022e-06}, {x1, -1.0622247508289554e-05}}, -kInf, 155392176579.5564);
  return c;
}

BadlyScaledCase stopsShortOfTheOptimum() {
  // Optimum: x0 at its upper bound, x1 and x2 where the gradient vanishes.
  BadlyScaledCase c{"stopsShortOfTheOptimum", {}, -2.3107778408130341e8};
  Model& m = c.model;
  const Index x0 = m.var(-32189398.492171824, -kInf, 6.5022270187034188);
  const Index x1 = m.var(16999986.778060835, -kInf, kInf);
  const Index x2 = m.var(0.0, -32.441187172526675, 14.483441590039959);
  m.quad(x0, x0, 421421437.51964062);
  m.quad(x0, x1, 2428178.3864059499);
  m.quad(x0, x2, -322747085470.13062);
  m.quad(x1, x1, 3497.7161525712695 + 3223318.8012742214);
  m.quad(x1, x2, -929814465.33265269 - 14303699.478716921);
  m.quad(x2, x2, 61794246747716.234 + 15868413.224947469);
  m.row({{x0, 242.02426763668521}, {x2, -1.5504577542228337}}, -36.197582219196455, kInf);
  return c;
}

// Bounds and rows hold at x, each within 1e-9 of its side's size.
bool feasibleRelative(const Problem& p, const std::vector<double>& x) {
  auto within = [](double v, double lo, double up) {
    return v >= lo - 1e-9 * (1.0 + std::fabs(lo)) && v <= up + 1e-9 * (1.0 + std::fabs(up));
  };
  for (Index j = 0; j < p.numCols(); ++j)
    if (!within(x[j], p.lb[j], p.ub[j])) return false;
  for (Index i = 0; i < p.numRows(); ++i)
    if (!within(rowActivity(p, i, x), p.rowLb[i], p.rowUb[i])) return false;
  return true;
}

class BadlyScaled : public ::testing::TestWithParam<BadlyScaledCase> {};

TEST_P(BadlyScaled, EndsWithAnHonestAnswer) {
  const BadlyScaledCase& c = GetParam();
  const Solved r = solve(c.model.p);
  if (r.code == QVX_INTERIOR_NUMERIC) return;
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_TRUE(r.sol.status == QVX_OPTIMAL || r.sol.status == QVX_SUB_OPTIMAL) << r.log.all();
  EXPECT_TRUE(feasibleRelative(c.model.p, r.sol.x));
  if (r.sol.status == QVX_OPTIMAL) EXPECT_NEAR(r.sol.objVal, c.objective, 1e-7 * std::fabs(c.objective));
  else EXPECT_GE(r.sol.objVal, c.objective - 1e-7 * std::fabs(c.objective));
  // No limit stopped the barrier: the log's last line says what its point fell short of.
  if (r.sol.status == QVX_SUB_OPTIMAL)
    EXPECT_EQ(r.log.lines.back().rfind("Sub-optimal (the barrier's point fails the check of the optimality", 0), 0u)
        << r.log.all();
}

INSTANTIATE_TEST_SUITE_P(Qp, BadlyScaled, ::testing::Values(rowForcesBothBounds(), rowForcesCurvedColumn(),
                                                                      stopsShortOfTheOptimum()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::testing
