// Every solve stops when asked: MaxTime (0 included), the iteration limit 0, and a stop flag set from another
// thread while the engine works. Also the long barrier solves whose progress events once read a null model.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "engine_fixture.hpp"
#include "engine_random.hpp"
#include "quorvex.h"

namespace qvx::testing {
namespace {

// min sum x_j^2 - c_j x_j over 0 <= x <= 10 and sparse rows a'x <= b: a convex QP for the barrier whose size
// makes it run for seconds.
Problem sparseQp(int cols, int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> column(0, cols - 1);
  Model m;
  for (int j = 0; j < cols; ++j) {
    m.var(-4.0 * unit(rng), 0.0, 10.0);
    m.quad(j, j, 1.0);
  }
  const int perRow = std::max(1, cols / 50);
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    std::vector<int> used;
    while (static_cast<int>(used.size()) < perRow) {
      const int j = column(rng);
      if (std::find(used.begin(), used.end(), j) != used.end()) continue;
      used.push_back(j);
      terms.emplace_back(j, 0.1 + 0.9 * unit(rng));
    }
    std::sort(terms.begin(), terms.end());
    m.row(terms, -kInf, (1.0 + 4.0 * unit(rng)) * perRow);
  }
  return m.p;
}

// Largest violation of the KKT conditions of sparseQp's model at the solution, from the reported duals alone:
// stationarity gives the reduced costs d = c + Qx - A'y (Q diagonal here), which may be positive only at a lower
// bound and negative only at an upper one; y may be nonzero only on a row at its side, with the sign of that side.
double kktViolation(const Problem& p, const Solution& s) {
  const int n = p.numCols(), m = p.numRows();
  std::vector<double> d(p.obj);
  for (std::size_t k = 0; k < p.qobj.size(); ++k) d[p.qobj.row[k]] += 2.0 * p.qobj.val[k] * s.x[p.qobj.col[k]];
  for (Index i = 0; i < m; ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) d[p.rowInd[k]] -= p.rowVal[k] * s.dual[i];
  double worst = 0.0;
  for (int j = 0; j < n; ++j) {
    worst = std::max(worst, std::max(0.0, d[j]) * (s.x[j] - p.lb[j]));
    worst = std::max(worst, std::max(0.0, -d[j]) * (p.ub[j] - s.x[j]));
  }
  for (Index i = 0; i < m; ++i) {
    const double act = rowActivity(p, i, s.x);
    worst = std::max(worst, std::max(0.0, s.dual[i]));  // every row here is a'x <= b, whose y is <= 0
    worst = std::max(worst, std::max(0.0, -s.dual[i]) * (p.rowUb[i] - act));
  }
  return worst;
}

// Capacitated facility location with the strong x_ij <= y_i rows: its root LP alone takes seconds.
Problem facilityLocation(int sites, int customers, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Model m;
  std::vector<double> demand(customers);
  for (double& d : demand) d = std::round(5 + 30 * unit(rng));
  std::vector<Index> open(sites);
  for (Index& y : open) y = m.var(std::round(300 + 400 * unit(rng)), 0.0, 1.0, 'B');
  std::vector<std::vector<Index>> serve(sites, std::vector<Index>(customers));
  for (auto& row : serve)
    for (Index& x : row) x = m.var(100.0 * unit(rng), 0.0, 1.0);
  for (int j = 0; j < customers; ++j) {
    std::vector<std::pair<Index, double>> terms;
    for (int i = 0; i < sites; ++i) terms.emplace_back(serve[i][j], 1.0);
    m.row(terms, 1.0, 1.0);
  }
  for (int i = 0; i < sites; ++i) {
    std::vector<std::pair<Index, double>> terms;
    for (int j = 0; j < customers; ++j) terms.emplace_back(serve[i][j], demand[j]);
    terms.emplace_back(open[i], -std::round(60 + 100 * unit(rng)));
    std::sort(terms.begin(), terms.end());
    m.row(terms, -kInf, 0.0);
    for (int j = 0; j < customers; ++j) m.row({{open[i], -1.0}, {serve[i][j], 1.0}}, -kInf, 0.0);
  }
  return m.p;
}

TEST(Barrier, LongQpReachesAKktCheckedOptimum) {
  const Problem p = sparseQp(1500, 1000, 11);
  const Solved r = solve(p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_TRUE(feasible(p, r.sol.x, 1e-6));
  EXPECT_LT(kktViolation(p, r.sol), 1e-5);
  EXPECT_NEAR(r.sol.objVal, r.sol.dualObjVal, 1e-6 * (1.0 + std::fabs(r.sol.objVal)));
}

struct LimitCase {
  const char* name;
  Problem (*model)();
  const char* param;
  double value;
};

Problem longMip() { return marketSplit(5, 40, 7); }
// Coupling two columns keeps the QP from the interior point for separable objectives, for Clp's barrier.
Problem longQp() {
  Problem p = sparseQp(3000, 2000, 11);
  p.qobj.row.push_back(0);
  p.qobj.col.push_back(1);
  p.qobj.val.push_back(0.01);
  return p;
}
// Its rows fill the normal equations: each factorisation takes a tenth of a second and more.
Problem longSeparableQp() { return sparseQp(4000, 3000, 11); }
Problem mediumLp() { return randomLp(300, 400, 3); }

class ZeroLimit : public ::testing::TestWithParam<LimitCase> {};

// A limit of zero stops before any work: no point, Status UNKNOWN, and not an error.
TEST_P(ZeroLimit, StopsBeforeAnyWork) {
  const Problem p = GetParam().model();
  const Solved r = solve(p, Params().set(GetParam().param, GetParam().value));
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_EQ(r.sol.status, QVX_UNKNOWN) << r.log.all();
  EXPECT_FALSE(r.sol.hasSolution);
  EXPECT_EQ(r.sol.spxIters + r.sol.ipmIters, 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ZeroLimit,
                         ::testing::Values(LimitCase{"MipMaxTime", longMip, "MaxTime", 0.0},
                                           LimitCase{"QpMaxTime", longQp, "MaxTime", 0.0},
                                           LimitCase{"LpMaxTime", mediumLp, "MaxTime", 0.0},
                                           LimitCase{"LpIterations", mediumLp, "SPX/MaxIterations", 0},
                                           LimitCase{"MipIterations", longMip, "SPX/MaxIterations", 0},
                                           LimitCase{"QpIterations", longQp, "SPX/MaxIterations", 0}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(Limits, MaxTimeEndsALongMipWithItsIncumbent) {
  const Problem p = longMip();
  const Solved r = solve(p, Params().set("MaxTime", 0.5));
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_TRUE(r.sol.status == QVX_SUB_OPTIMAL || r.sol.status == QVX_UNKNOWN) << r.log.all();
  EXPECT_NE(r.log.all().find("Time limit reached"), std::string::npos);
  if (r.sol.hasSolution) EXPECT_TRUE(feasible(p, r.sol.x));
}

// Cbc has no limit on a whole search's simplex iterations of its own.
TEST(Limits, IterationLimitEndsALongMip) {
  for (int threads : {0, 1}) {  // the race of the engines, and HiGHS alone
    SCOPED_TRACE(threads);
    const Solved r = solve(longMip(), Params().set("SPX/MaxIterations", 2000).set("NumThreads", threads));
    ASSERT_EQ(r.code, 0) << r.log.all();
    EXPECT_NE(r.sol.status, QVX_OPTIMAL);
    EXPECT_NE(r.log.all().find("Iteration limit reached"), std::string::npos) << r.log.all();
  }
}

class StopFlag : public ::testing::TestWithParam<LimitCase> {};

// Tells another thread when the engine has taken the model.
class StartWatchingLog : public Log {
 public:
  void line(const std::string& text) override {
    Log::line(text);
    if (text.rfind("Optimizing", 0) == 0) started = true;
  }
  std::atomic<bool> started{false};
};

// Solves p under the stop flag `flag`, calling `stop` from another thread a tenth of a second after the engine has
// taken the model, so that a fast machine cannot end the solve before the stop comes.
Solved solveStoppedDuring(const Problem& p, volatile int* flag, const std::function<void()>& stop,
                          const Params& params = Params()) {
  Solved r;
  StartWatchingLog log;
  std::thread stopper([&] {
    while (!log.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
  });
  r.code = engine::optimize(p, {}, params, log, r.sol, {}, flag);
  log.started = true;  // a solve that never logged its start must not leave the other thread waiting
  stopper.join();
  r.log.lines = log.lines;
  return r;
}

// Another thread sets the flag while the engine works: the solve ends interrupted, keeping a feasible point if it
// has one, and the same problem then solves again under a limit as usual.
TEST_P(StopFlag, SetDuringTheSolveInterruptsIt) {
  const Problem p = GetParam().model();
  volatile int flag = 0;
  const Solved r = solveStoppedDuring(p, &flag, [&flag] { flag = 1; });
  ASSERT_EQ(r.code, QVX_ABORT_INTERRUPTED) << r.log.all();
  EXPECT_NE(r.sol.status, QVX_OPTIMAL);
  EXPECT_NE(r.log.all().find("Interrupted"), std::string::npos) << r.log.all();
  if (r.sol.hasSolution) EXPECT_TRUE(feasible(p, r.sol.x));

  const Solved again = solve(p, Params().set(GetParam().param, GetParam().value));
  EXPECT_EQ(again.code, 0) << again.log.all();
}

INSTANTIATE_TEST_SUITE_P(Limits, StopFlag,
                         ::testing::Values(LimitCase{"Mip", longMip, "MIP/MaxNodes", 50},
                                           LimitCase{"Qp", longQp, "MaxTime", 0.5},
                                           LimitCase{"SeparableQp", longSeparableQp, "MaxTime", 0.5}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

volatile int sigintFlag = 0;
extern "C" void onSigint(int) { sigintFlag = 1; }

// The engines' own SIGINT handlers (Clp's initialSolve installs one) must not take a caller's handler's place: a
// SIGINT during the root LP of a MIP or during the barrier reaches the caller's handler, whose flag stops the solve.
TEST_P(StopFlag, SigintReachesTheCallersHandler) {
  const Problem p = GetParam().name == std::string("Mip") ? facilityLocation(60, 150, 3) : GetParam().model();
  struct sigaction mine {}, previous {};
  mine.sa_handler = onSigint;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &mine, &previous), 0);
  sigintFlag = 0;
  const Solved r = solveStoppedDuring(p, &sigintFlag, [] { kill(getpid(), SIGINT); });
  struct sigaction after {};
  sigaction(SIGINT, &previous, &after);
  EXPECT_EQ(after.sa_handler, onSigint);
  EXPECT_EQ(r.code, QVX_ABORT_INTERRUPTED) << r.log.all();
  EXPECT_NE(r.sol.status, QVX_OPTIMAL);
}

TEST(Limits, StopFlagSetBeforeTheSolveReturnsAtOnce) {
  volatile int flag = 1;
  Solved r;
  r.code = engine::optimize(longMip(), {}, Params(), r.log, r.sol, {}, &flag);
  EXPECT_EQ(r.code, QVX_ABORT_INTERRUPTED);
  EXPECT_EQ(r.sol.status, QVX_UNKNOWN);
  EXPECT_FALSE(r.sol.hasSolution);
}

// Through the C API: the flag registered with QVXsetterminate stops the model's solves until it is removed.
TEST(Limits, TerminateFlagOfAModel) {
  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXloadenv(&env, ""), 0);
  ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  double obj[] = {-1.0, -2.0}, ub[] = {4.0, 3.0};
  ASSERT_EQ(QVXnewmodel(env, &m, "stop", 2, obj, nullptr, ub, nullptr, nullptr), 0);
  volatile int flag = 1;
  EXPECT_NE(QVXsetterminate(nullptr, &flag), 0);
  ASSERT_EQ(QVXsetterminate(m, &flag), 0);
  int status = -1;
  EXPECT_EQ(QVXoptimize(m), QVX_ABORT_INTERRUPTED);
  ASSERT_EQ(QVXgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, QVX_UNKNOWN);
  flag = 0;
  EXPECT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, QVX_OPTIMAL);
  flag = 1;
  ASSERT_EQ(QVXsetterminate(m, nullptr), 0);
  EXPECT_EQ(QVXoptimize(m), 0);
  QVXfreemodel(m);
  QVXfreeenv(env);
}

// min c'x over Ax <= b, 0 <= x <= 3, A nonnegative with five entries a row, c < 0: the origin meets the rows and
// the optimum lies far from it. With floor > 0 also sum x >= floor, which the origin misses: the primal simplex
// starts in its phase 1.
Problem packingLp(int rows, int cols, unsigned seed, double floor) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> column(0, cols - 1);
  Model m;
  for (int j = 0; j < cols; ++j) m.var(-1.0 - 4.0 * unit(rng), 0.0, 3.0);
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<Index, double>> terms;
    while (terms.size() < 5) {
      const int j = column(rng);
      if (std::none_of(terms.begin(), terms.end(), [j](const auto& t) { return t.first == j; }))
        terms.emplace_back(j, unit(rng));
    }
    std::sort(terms.begin(), terms.end());
    m.row(terms, -kInf, 1.0 + 9.0 * unit(rng));
  }
  if (floor > 0.0) {
    std::vector<std::pair<Index, double>> all;
    for (int j = 0; j < cols; ++j) all.emplace_back(j, 1.0);
    m.row(all, floor, kInf);
  }
  return m.p;
}

// What a solve cut short may report of the minimisation p whose optimum is `optimum`: a point only if it meets the
// rows and bounds (to the tolerance, relative to sides of up to 10), with its own objective; a bound, with or
// without a point, only if it is at most the optimum; and the status that says which.
void expectHonestStop(const Problem& p, const Solution& s, double optimum) {
  EXPECT_EQ(s.status, s.hasSolution ? QVX_SUB_OPTIMAL : QVX_UNKNOWN);
  const double slack = 1e-7 * (1.0 + std::fabs(optimum));
  if (s.hasSolution) {
    EXPECT_TRUE(feasible(p, s.x, 2e-5));
    double obj = 0.0;
    for (Index j = 0; j < p.numCols(); ++j) obj += p.obj[j] * s.x[j];
    EXPECT_NEAR(s.objVal, obj, slack);
    EXPECT_GE(s.objVal, optimum - 1e-4 * (1.0 + std::fabs(optimum)));
  }
  if (s.hasSolution || s.hasBound) {
    EXPECT_LE(s.dualObjVal, optimum + slack) << "a bound past the optimum " << optimum;
    EXPECT_TRUE(s.hasBound || std::isinf(s.dualObjVal));
  }
}

double optimumOf(const Problem& p) {
  const Solved r = solve(p);
  EXPECT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  return r.sol.objVal;
}

struct LpStopCase {
  const char* name;
  int method;
  double floor;
  int iterations;
  bool bound;  // the stop must leave a bound: the dual simplex's iterates are dual feasible
  bool point;  // the stop must leave a point: the primal simplex's phase 2 iterates are feasible
};

class LpStop : public ::testing::TestWithParam<LpStopCase> {};

// An iteration limit stops the simplex at the same place every run: the dual simplex mid-way (its iterates meet the
// rows only at its end, and the point it started from once came back as the answer, with the bound 0), the primal
// simplex in its phase 1 (no point yet) and in its phase 2.
TEST_P(LpStop, IterationLimitKeepsOnlyAFeasiblePointAndAProvenBound) {
  const LpStopCase& c = GetParam();
  const Problem p = packingLp(4000, 2000, 5, c.floor);
  const double optimum = optimumOf(p);
  const Solved r = solve(p, Params().set("Method", c.method).set("SPX/MaxIterations", c.iterations));
  ASSERT_EQ(r.code, 0) << r.log.all();
  expectHonestStop(p, r.sol, optimum);
  if (c.bound) EXPECT_TRUE(r.sol.hasBound) << r.log.all();
  if (c.point) EXPECT_TRUE(r.sol.hasSolution) << r.log.all();
  EXPECT_NE(r.log.all().find("Iteration limit reached"), std::string::npos) << r.log.all();
}

INSTANTIATE_TEST_SUITE_P(Limits, LpStop,
                         ::testing::Values(LpStopCase{"Dual", 1, 0.0, 300, true, false},
                                           LpStopCase{"DualWithFloor", 1, 1000.0, 300, true, false},
                                           LpStopCase{"PrimalPhase1", 0, 1000.0, 50, false, false},
                                           LpStopCase{"PrimalPhase2", 0, 0.0, 1000, false, true},
                                           LpStopCase{"PrimalPhase2WithFloor", 0, 1000.0, 1500, false, true}),
                         [](const ::testing::TestParamInfo<LpStopCase>& info) { return info.param.name; });

// A stop from outside during the dual simplex, the primal simplex and the barrier: the same promises.
TEST(Limits, StopFlagDuringAnLpKeepsOnlyAFeasiblePointAndAProvenBound) {
  for (int method : {1, 0, 2}) {
    SCOPED_TRACE(method);
    // The barrier takes about as long on a quarter of the rows.
    const Problem p = method == 2 ? packingLp(2000, 1000, 5, 0.0) : packingLp(8000, 4000, 5, 0.0);
    const double optimum = optimumOf(p);
    volatile int flag = 0;
    const Solved r = solveStoppedDuring(p, &flag, [&flag] { flag = 1; }, Params().set("Method", method));
    ASSERT_EQ(r.code, QVX_ABORT_INTERRUPTED) << r.log.all();
    expectHonestStop(p, r.sol, optimum);
  }
}

}  // namespace
}  // namespace qvx::testing
