// Semidefinite models: the primal form through CSDP and DSDP, checked against analytic
// optima and by the point's own feasibility (rows, bounds and the semidefinite cone).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>

#include "engine_fixture.hpp"
#include "quorvex.h"
#include "sdp_models.hpp"

namespace qvx::testing {
namespace {

double trace(const std::vector<double>& x, int n) {
  double t = 0.0;
  for (int i = 0; i < n; ++i) t += x[i * n + i];
  return t;
}

// Smallest eigenvalue of a symmetric 2x2 or 3x3 matrix by bisection on the leading minors (Sturm count).
double minEigen(const std::vector<double>& a, int n) {
  auto negatives = [&](double s) {  // eigenvalues below s: sign changes of LDL' pivots of A - sI
    std::vector<double> m(a);
    for (int i = 0; i < n; ++i) m[i * n + i] -= s;
    int count = 0;
    for (int c = 0; c < n; ++c) {
      const double d = m[c * n + c];
      if (d < 0.0) ++count;
      if (d == 0.0) return count + 1;
      for (int r = c + 1; r < n; ++r)
        for (int k = c + 1; k < n; ++k) m[r * n + k] -= m[r * n + c] * m[c * n + k] / d;
    }
    return count;
  };
  double lo = -1e3, hi = 1e3;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (negatives(mid) > 0 ? hi : lo) = mid;
  }
  return lo;
}

void expectPsd(const Solution& s, Index k, int dim) {
  ASSERT_EQ(s.psdX.size(), static_cast<std::size_t>(k + 1));
  const std::vector<double>& x = s.psdX[k];
  ASSERT_EQ(x.size(), static_cast<std::size_t>(dim * dim));
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) EXPECT_DOUBLE_EQ(x[i * dim + j], x[j * dim + i]);
  EXPECT_GE(minEigen(x, dim), -1e-7);
}

TEST(Sdp, ExtremeEigenvaluesOverUnitTrace) {
  for (int sense : {1, -1}) {
    const Model m = unitTrace(sense);
    const Index x = 0;
    const Solved r = solve(m.p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    const double expected = 2.0 - sense * std::sqrt(2.0);
    EXPECT_NEAR(r.sol.objVal, expected, 1e-6);
    EXPECT_NEAR(r.sol.dualObjVal, expected, 1e-5);
    EXPECT_NEAR(r.sol.activity[0], 1.0, 1e-7);
    EXPECT_NEAR(r.sol.dual[0], expected, 1e-5);
    EXPECT_GT(r.sol.ipmIters, 0);
    expectPsd(r.sol, x, 3);
    // The optimum is v v' for the eigenvector v = (1, -+sqrt2, 1) / 2: the layout of X shows in its corners.
    const std::vector<double>& X = r.sol.psdX[x];
    EXPECT_NEAR(X[0 * 3 + 2], 0.25, 1e-5);
    EXPECT_NEAR(X[0 * 3 + 1], -sense * std::sqrt(2.0) / 4.0, 1e-5);
    EXPECT_NEAR(X[1 * 3 + 1], 0.5, 1e-5);
  }
}

// min trace X s.t. X01 = 1: X = [[1,1],[1,1]], objective 2.
TEST(Sdp, TwoByTwoWithOffDiagonalRow) {
  Model m;
  const Index x = psdVar(m, 2, {{0, 0, 1.0}, {1, 1, 1.0}});
  psdRow(m, {}, x, {{1, 0, 0.5}}, 1.0, 1.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 2.0, 1e-6);
  for (double v : r.sol.psdX[x]) EXPECT_NEAR(v, 1.0, 1e-5);
  expectPsd(r.sol, x, 2);
}

// max 2t + s  s.t.  X = C - t I psd (C = [[2,1],[1,2]], so t <= 1), t + s <= 3.5, 0 <= s <= 3, t free:
// t = 1, s = 2.5, objective 4.5; the price of the linear row is 1, that of each diagonal row 1/2 (the
// eigenvector of C's smallest eigenvalue is (1, -1)/sqrt2). t is solved for from a diagonal row before the solve,
// so that row's price is recovered afterwards.
TEST(Sdp, MixedLinearAndSemidefinite) {
  const Model m = mixed();
  const Index t = 0, s = 1, x = 0, d0 = 0, d1 = 2, row = 3;
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 4.5, 1e-6);
  EXPECT_NEAR(r.sol.x[t], 1.0, 1e-5);
  EXPECT_NEAR(r.sol.x[s], 2.5, 1e-5);
  EXPECT_NEAR(r.sol.dual[row], 1.0, 1e-5);
  EXPECT_NEAR(r.sol.dual[d0], 0.5, 1e-5);
  EXPECT_NEAR(r.sol.dual[d1], 0.5, 1e-5);
  EXPECT_NEAR(r.sol.reducedCost[t], 0.0, 1e-5);
  EXPECT_NEAR(r.sol.activity[row], 3.5, 1e-6);
  EXPECT_NEAR(r.sol.activity[d0], 2.0, 1e-6);
  expectPsd(r.sol, x, 2);
}

// Graph programs with known optima, each solved from DSDP's defaults where some stop short on a numerical
// error: the Lovasz theta function (max <J, X>, trace X = 1, X_ij = 0 on edges) and the max-cut relaxation
// (max <L/4, X>, diag X = 1).
using Edges = std::vector<std::pair<int, int>>;

struct Graph {
  const char* name;
  int n;
  Edges edges;
  double theta;  // NaN where it equals the largest stable set (perfect graphs and others), found by enumeration
};

Edges cycle(int n) {
  Edges e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, (i + 1) % n);
  return e;
}

// Kneser graph K(n, 2): pairs of {0..n-1}, adjacent when disjoint. Its theta is n - 1.
Edges kneser2(int n, int& nodes) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) pairs.emplace_back(a, b);
  Edges e;
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (std::size_t j = i + 1; j < pairs.size(); ++j) {
      const auto [a, b] = pairs[i];
      const auto [c, d] = pairs[j];
      if (a != c && a != d && b != c && b != d) e.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  nodes = static_cast<int>(pairs.size());
  return e;
}

int stableSetSize(int n, const Edges& edges) {
  int best = 0;
  for (long set = 0; set < (1L << n); ++set) {
    bool stable = true;
    for (auto [a, b] : edges) stable = stable && !(((set >> a) & 1) && ((set >> b) & 1));
    if (stable) best = std::max(best, __builtin_popcountl(set));
  }
  return best;
}

double oddCycleTheta(int n) { return n * std::cos(M_PI / n) / (1.0 + std::cos(M_PI / n)); }

std::vector<Graph> thetaGraphs() {
  int petersen = 0, k62 = 0;
  Edges p = kneser2(5, petersen), k = kneser2(6, k62);
  Edges complete;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) complete.emplace_back(a, b);
  Edges bipartite;  // three-regular on 5 + 5 nodes
  for (int i = 0; i < 5; ++i)
    for (int d = 0; d < 3; ++d) bipartite.emplace_back(i, 5 + (i + d) % 5);
  const double perfect = std::nan("");
  return {{"C5", 5, cycle(5), oddCycleTheta(5)},
          {"C7", 7, cycle(7), oddCycleTheta(7)},
          {"C9", 9, cycle(9), oddCycleTheta(9)},
          {"C10", 10, cycle(10), 5.0},
          {"Petersen", petersen, p, 4.0},
          {"Kneser62", k62, k, 5.0},
          {"K6", 6, complete, 1.0},
          {"bipartite10", 10, bipartite, 5.0},
          {"random13", 13,
           {{0, 7}, {0, 9}, {0, 10}, {1, 5}, {1, 6}, {1, 9}, {1, 11}, {2, 3}, {2, 5}, {2, 6}, {2, 7},
            {2, 8}, {2, 9}, {3, 9}, {3, 10}, {3, 12}, {4, 6}, {4, 7}, {4, 8}, {4, 9}, {5, 6}, {5, 9},
            {5, 11}, {5, 12}, {6, 7}, {6, 12}, {7, 9}, {7, 10}, {8, 10}, {9, 12}, {11, 12}},
           perfect},
          {"random12", 12,
           {{0, 5}, {0, 6}, {0, 10}, {0, 11}, {1, 5}, {1, 10}, {2, 7}, {2, 9}, {2, 11}, {3, 5}, {3, 9},
            {3, 11}, {4, 5}, {4, 7}, {6, 7}, {6, 9}, {6, 10}, {6, 11}, {7, 8}, {7, 11}},
           perfect},
          // A dense random graph on which DSDP stops on short steps from every setting tried: the second engine
          // finishes it. Its theta equals its stable number.
          {"random20", 20,
           {{0, 2}, {0, 6}, {0, 9}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15}, {0, 16}, {0, 18}, {0, 19}, {1, 4},
            {1, 6}, {1, 11}, {1, 12}, {1, 16}, {1, 17}, {1, 18}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 10}, {2, 12},
            {2, 13}, {2, 15}, {2, 16}, {2, 17}, {2, 18}, {2, 19}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 13}, {3, 14},
            {3, 18}, {3, 19}, {4, 8}, {4, 9}, {4, 12}, {4, 13}, {4, 14}, {4, 16}, {4, 18}, {4, 19}, {5, 7}, {5, 8},
            {5, 9}, {5, 10}, {5, 11}, {5, 12}, {5, 13}, {5, 15}, {5, 16}, {5, 18}, {6, 9}, {6, 13}, {6, 16}, {6, 17},
            {6, 19}, {7, 9}, {7, 10}, {7, 11}, {7, 12}, {7, 15}, {7, 18}, {8, 9}, {8, 10}, {8, 12}, {8, 13}, {8, 14},
            {8, 15}, {8, 16}, {8, 17}, {8, 19}, {9, 10}, {9, 11}, {9, 13}, {9, 14}, {10, 12}, {10, 16}, {10, 18},
            {10, 19}, {11, 12}, {11, 13}, {11, 14}, {11, 17}, {11, 18}, {12, 13}, {12, 15}, {12, 17}, {13, 14},
            {13, 15}, {13, 17}, {15, 17}, {15, 18}, {15, 19}, {16, 19}},
           perfect}};
}

// The trace fixed at `scale` scales theta with it: CSDP starts on the rows, at scale / n times the identity, and
// reaches the optimum itself at every scale.
TEST(Sdp, LovaszThetaOfGraphsWithKnownValues) {
  for (const Graph& g : thetaGraphs())
    for (double scale : {1e-3, 1.0, 1e3}) {
      SCOPED_TRACE(std::string(g.name) + " trace " + std::to_string(scale));
      Model m;
      m.p.sense = -1;
      Entries ones;
      for (int i = 0; i < g.n; ++i)
        for (int j = 0; j <= i; ++j) ones.emplace_back(i, j, 1.0);
      const Index x = psdVar(m, g.n, ones);
      Entries diagonal;
      for (int i = 0; i < g.n; ++i) diagonal.emplace_back(i, i, 1.0);
      psdRow(m, {}, x, diagonal, scale, scale);
      for (auto [a, b] : g.edges) psdRow(m, {}, x, {{std::max(a, b), std::min(a, b), 0.5}}, 0.0, 0.0);
      const double expected = std::isnan(g.theta) ? stableSetSize(g.n, g.edges) : g.theta;
      const Solved r = solve(m.p);
      ASSERT_EQ(r.code, 0) << r.log.all();
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      EXPECT_EQ(r.log.all().find("second interior point method"), std::string::npos) << r.log.all();
      // The gap is relative to 1 + |objective|: absolute below a scale of one.
      EXPECT_NEAR(r.sol.objVal, scale * expected, 1e-6 * std::max(1.0, scale));
      expectPsd(r.sol, x, g.n);
    }
}

// Graph programs with a row per entry go to the first-order method from about 40 vertices on, smaller ones to the
// interior point; both give the optimum and the trace row's multiplier (theta itself) with the same sign, and an
// infeasible one is found infeasible once the first-order method gives way to the interior point.
TEST(Sdp, GraphProgramsOnEitherRoute) {
  for (int n : {9, 41}) {
    SCOPED_TRACE(n);
    const double theta = 1.0 + 1.0 / std::cos(M_PI / n);
    Model m = cycleComplementTheta(n, 1.0);
    const Solved r = solve(m.p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    EXPECT_EQ(r.log.all().find("first-order method") != std::string::npos, n == 41) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_NEAR(r.sol.objVal, theta, 1e-6);
    EXPECT_NEAR(r.sol.dual[0], theta, 1e-5);
    EXPECT_NEAR(r.sol.x[0], 0.0, 1e-6);
    EXPECT_NEAR(r.sol.activity[0], 1.0, 1e-6);
    expectPsd(r.sol, 0, n);

    m.p.rowLb[0] = m.p.rowUb[0] = -1.0;
    const Solved infeasible = solve(m.p);
    ASSERT_EQ(infeasible.code, 0) << infeasible.log.all();
    EXPECT_EQ(infeasible.sol.status, QVX_INFEASIBLE) << infeasible.log.all();
  }
}

// MaxTime ends the first-order method within its iteration, short of the interior point it would give way to. The
// log shows where it ended; the clock bounds only what a user would notice, a stop that comes a second late.
TEST(Sdp, FirstOrderMethodKeepsTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  const Solved r = solve(cycleComplementTheta(61, 1.0).p, Params().set("MaxTime", 0.05));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_NE(r.log.all().find("first-order method"), std::string::npos) << r.log.all();
  EXPECT_NE(r.log.all().find("Time limit"), std::string::npos) << r.log.all();
  EXPECT_TRUE(r.sol.status == QVX_SUB_OPTIMAL || r.sol.status == QVX_UNKNOWN) << r.sol.status;
  EXPECT_LT(elapsed, 0.05 + 1.0);
}

TEST(Sdp, MaxCutRelaxationsOfCycles) {
  for (int n : {5, 6, 7, 9, 10}) {
    SCOPED_TRACE(n);
    Model m;
    m.p.sense = -1;
    Entries laplacian;
    for (int i = 0; i < n; ++i) laplacian.emplace_back(i, i, 0.5);  // L/4: each node has two edges
    for (auto [a, b] : cycle(n)) laplacian.emplace_back(std::max(a, b), std::min(a, b), -0.25);
    const Index x = psdVar(m, n, laplacian);
    for (int i = 0; i < n; ++i) psdRow(m, {}, x, {{i, i, 1.0}}, 1.0, 1.0);
    const Solved r = solve(m.p);
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    // Vectors spread evenly on a circle: n for an even cycle, n/2 (1 + cos(pi/n)) for an odd one.
    EXPECT_NEAR(r.sol.objVal, n % 2 ? 0.5 * n * (1.0 + std::cos(M_PI / n)) : n, 1e-6);
  }
}

// A convex quadratic objective beside a semidefinite variable: min (t - 3)^2 + trace X s.t. X01 = t. As
// trace X >= 2|X01|, the optimum is t = 2 with X = [[2,2],[2,2]], objective 5.
TEST(Sdp, QuadraticObjective) {
  Model m;
  m.p.objConst = 9.0;
  const Index t = m.var(-6.0, -kInf, kInf);
  m.quad(t, t, 1.0);
  const Index x = psdVar(m, 2, {{0, 0, 1.0}, {1, 1, 1.0}});
  psdRow(m, {{t, -1.0}}, x, {{1, 0, 0.5}}, 0.0, 0.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 5.0, 1e-6);
  EXPECT_NEAR(r.sol.x[t], 2.0, 1e-5);
  for (double v : r.sol.psdX[x]) EXPECT_NEAR(v, 2.0, 1e-4);
}

TEST(Sdp, InfeasibleAndUnbounded) {
  Model infeasible;  // trace X = -1
  const Index a = psdVar(infeasible, 2);
  psdRow(infeasible, {}, a, {{0, 0, 1.0}, {1, 1, 1.0}}, -1.0, -1.0);
  const Solved r1 = solve(infeasible.p);
  ASSERT_EQ(r1.code, 0) << r1.log.all();
  EXPECT_EQ(r1.sol.status, QVX_INFEASIBLE) << r1.log.all();
  EXPECT_FALSE(r1.sol.hasSolution);

  Model unbounded;  // min -X01 s.t. X00 = 1: X01 grows with X11
  const Index b = psdVar(unbounded, 2, {{1, 0, -0.5}});
  psdRow(unbounded, {}, b, {{0, 0, 1.0}}, 1.0, 1.0);
  const Solved r2 = solve(unbounded.p);
  ASSERT_EQ(r2.code, 0) << r2.log.all();
  EXPECT_EQ(r2.sol.status, QVX_UNBOUNDED) << r2.log.all();
}

TEST(Sdp, LimitsAreAStatusNotAnError) {
  const std::vector<std::tuple<const char*, double, const char*>> limits = {
      {"IPM/MaxIterations", 2, "Iteration limit"}, {"MaxTime", 1e-9, "Time limit"}};
  for (const auto& [param, value, message] : limits) {
    Model m;
    const Index x = psdVar(m, 3, kTridiagonal);
    psdRow(m, {}, x, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, 1.0, 1.0);
    const Solved r = solve(m.p, Params().set(param, value));
    ASSERT_EQ(r.code, 0) << r.log.all();
    EXPECT_TRUE(r.sol.status == QVX_SUB_OPTIMAL || r.sol.status == QVX_UNKNOWN) << r.sol.status;
    EXPECT_EQ(r.sol.hasSolution, r.sol.status == QVX_SUB_OPTIMAL);
    EXPECT_LE(r.sol.ipmIters, 2);
    EXPECT_NE(r.log.all().find(message), std::string::npos) << r.log.all();
  }
}

// No rows at all: the objective alone decides (zero at X = 0, or unbounded below for an indefinite C).
TEST(Sdp, WithoutRows) {
  for (double offDiagonal : {0.5, 2.0}) {
    Model m;
    const Index x = psdVar(m, 2, {{0, 0, 1.0}, {1, 0, offDiagonal}, {1, 1, 1.0}});
    const Solved r = solve(m.p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    if (offDiagonal < 1.0) {
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      EXPECT_NEAR(r.sol.objVal, 0.0, 1e-6);
      expectPsd(r.sol, x, 2);
    } else {
      EXPECT_EQ(r.sol.status, QVX_UNBOUNDED) << r.log.all();
    }
  }
}

// Models solve on several threads at once, each with its own answer (DSDP's static timers once made these fail).
TEST(Sdp, ConcurrentSolves) {
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int k = 0; k < 25; ++k) {
        Model m;
        m.p.sense = t % 2 ? -1 : 1;
        const Index x = psdVar(m, 3, kTridiagonal);
        psdRow(m, {}, x, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, 1.0, 1.0);
        Params params;
        Log log;
        Solution sol;
        const int code = engine::optimize(m.p, {}, params, log, sol);
        if (code != 0 || std::fabs(sol.objVal - (2.0 - m.p.sense * std::sqrt(2.0))) > 1e-6) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST(Sdp, IntegerColumnsAreRefused) {
  Model m;
  const Index t = m.var(1.0, 0.0, 5.0, 'I');
  const Index x = psdVar(m, 2);
  psdRow(m, {{t, 1.0}}, x, {{0, 0, 1.0}}, 2.0, 2.0);
  const Solved r = solve(m.p);
  EXPECT_EQ(r.code, QVX_ABORT_SOLVER_NOT_AVAILABLE);
  EXPECT_NE(r.log.all().find("integer"), std::string::npos) << r.log.all();
  EXPECT_FALSE(r.sol.hasSolution);
}

// Through the library's own entry points: the store mirrors each coefficient (r,c) to (c,r), so one triangle and
// both triangles give the same model, and PsdX comes back as the full symmetric matrix.
class SdpStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  }
  void TearDown() override { QVXfreeenv(env); }

  // min trace X s.t. <A, X> = 2 with A = [[0,1],[1,0]] given by positions; then X = [[1,1],[1,1]].
  std::vector<double> solveWith(const std::vector<int>& pos, const std::vector<double>& val) {
    QVXmodel* m = nullptr;
    EXPECT_EQ(QVXnewmodel(env, &m, "sdp", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const int objPos[] = {0, 3};
    const double objVal[] = {1.0, 1.0};
    EXPECT_EQ(QVXaddpsdvar(m, 2, 2, objPos, objVal, "X"), 0);
    const int var = 0, beg = 0;
    EXPECT_EQ(QVXaddrangepsdconstr(m, 0, 1, static_cast<int>(pos.size()), nullptr, nullptr, &var, &beg, pos.data(),
                                   val.data(), 2.0, 2.0, "c"),
              0);
    EXPECT_EQ(QVXoptimize(m), 0);
    int status = 0, total = 0;
    EXPECT_EQ(QVXgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, QVX_OPTIMAL);
    EXPECT_EQ(QVXgetmatattrlist(m, "PsdX", 1, &var, &total, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<int> flat(total);
    std::vector<double> x(4, -1.0), got(total);
    int begin = -1, rows = 0, cols = 0;
    EXPECT_EQ(QVXgetmatattrlist(m, "PsdX", 1, &var, &total, &begin, &rows, &cols, flat.data(), got.data()), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
    for (int k = 0; k < total; ++k) x[flat[k]] = got[k];
    double obj = 0.0;
    EXPECT_EQ(QVXgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 2.0, 1e-6);
    QVXfreemodel(m);
    return x;
  }

  QVXenv* env = nullptr;
};

TEST_F(SdpStore, OneTriangleOrBothGiveTheSameMatrix) {
  for (const auto& [pos, val] : std::vector<std::pair<std::vector<int>, std::vector<double>>>{
           {{1}, {1.0}}, {{2}, {1.0}}, {{1, 2}, {1.0, 1.0}}, {{1, 2, 1}, {5.0, 1.0, 1.0}}}) {
    const std::vector<double> x = solveWith(pos, val);
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-5);
  }
}

// A dimension whose dense storage no machine holds is refused before anything of that size is allocated; DSDP's
// int index arithmetic overflows from 46341 on.
TEST(Sdp, DimensionBeyondDenseStorageIsRefused) {
  for (Index dim : {46342, 2147483647}) {
    Model m;
    const Index x = psdVar(m, dim, {{0, 0, 1.0}});
    psdRow(m, {}, x, {{0, 0, 1.0}}, 1.0, 1.0);
    const Solved r = solve(m.p);
    EXPECT_EQ(r.code, QVX_NOMEMORY) << dim;
    EXPECT_NE(r.log.all().find("dimension " + std::to_string(dim)), std::string::npos) << r.log.all();
  }
}

}  // namespace
}  // namespace qvx::testing
