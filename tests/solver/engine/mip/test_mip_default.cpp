// Callback-free linear MIPs run HiGHS and Cbc's default strategy, which preprocess and transform the model: what
// comes back must be in the user's columns, keep the user's start, print nothing and stay safe on parallel solves,
// whichever engine answers.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "engine_random.hpp"
#include "io/model_files.hpp"

namespace qvx::testing {
namespace {

Problem instance(const std::string& name) {
  return io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/miplib3/" + name + ".mps.gz");
}

TEST(MipDefault, StartSurvivesPreprocessing) {
  const Problem p = instance("lseu");
  const Solved ref = solve(p);
  ASSERT_EQ(ref.sol.status, QVX_OPTIMAL);
  engine::WarmStart warm;
  warm.start = ref.sol.x;
  // The root alone, without cuts or heuristics, finds no solution here: only the start can supply one.
  const Params rootOnly = Params().set("MIP/MaxNodes", 0).set("MIP/LevelCuts", 0).set("MIP/LevelHeurs", 0);
  const Solved r = solve(p, rootOnly, warm);
  ASSERT_TRUE(r.sol.hasSolution) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, ref.sol.objVal, 1e-6);
  EXPECT_TRUE(feasible(p, r.sol.x));
}

// Preprocessing removes columns of these, and the search saves several solutions: each pool entry must be a
// point of the user's model (the driver once copied saved solutions across column spaces, reading past their end,
// and leaked a copy of the incumbent with each such solve).
TEST(MipDefault, PoolAfterPreprocessingHoldsPointsOfTheUsersModel) {
  Problem changed = instance("p0033");
  changed.rowVal[0] = -200000;
  for (const Problem& p : {instance("lseu"), instance("p0033"), changed}) {
    const Solved r = solve(p, Params().set("MIP/SolutionPoolSize", 10));
    ASSERT_EQ(r.code, 0) << r.log.all();
    if (!r.sol.hasSolution) continue;
    ASSERT_FALSE(r.sol.pool.empty());
    EXPECT_EQ(r.sol.pool[0], r.sol.x);
    for (const std::vector<double>& x : r.sol.pool) {
      ASSERT_EQ(x.size(), static_cast<std::size_t>(p.numCols()));
      EXPECT_TRUE(feasible(p, x, 1e-5));
    }
  }
}

// Threads that keep cores busy while they live, so that the solves beside them are timed differently each run.
class BusyCores {
 public:
  explicit BusyCores(int n) {
    for (int k = 0; k < n; ++k)
      threads_.emplace_back([this] {
        while (busy_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyCores() {
    busy_ = false;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> busy_{true};
  std::vector<std::thread> threads_;
};

struct Reproduced {
  const char* name;
  Problem (*build)();
  double obj;
};

// lseu has several optima, and HiGHS and Cbc end on different ones, Cbc now and then first. Cbc's preprocessing
// solves the market split outright, at another optimum than HiGHS's search, which takes longer. The default
// solve's point must not depend on which of them ends first.
class SamePoint : public ::testing::TestWithParam<Reproduced> {};

TEST_P(SamePoint, SameModelGivesTheSamePointEveryTime) {
  const Problem p = GetParam().build();
  std::set<std::vector<double>> points;
  {
    const BusyCores load(2);
    for (int run = 0; run < 30; ++run) {
      const Solved r = solve(p);
      ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
      EXPECT_NEAR(r.sol.objVal, GetParam().obj, 1e-6);
      points.insert(r.sol.x);
    }
  }
  EXPECT_EQ(points.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MipDefault, SamePoint,
                         ::testing::Values(Reproduced{"Lseu", [] { return instance("lseu"); }, 1120},
                                           Reproduced{"Split", [] { return marketSplit(3, 24, 7); }, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cbc's search waits for HiGHS's after its opening here: the time limit that ends HiGHS's search must end the
// waiting one too, and the solve with them.
TEST(MipDefault, TimeLimitReachesASearchWaitingForTheOther) {
  const Problem p = marketSplit(5, 40, 7);  // minutes of branching
  const Solved r = solve(p, Params().set("MaxTime", 2.0));
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_NE(r.log.all().find("Time limit reached"), std::string::npos) << r.log.all();
  if (r.sol.hasSolution) EXPECT_TRUE(feasible(p, r.sol.x));
}

// A relaxation that can be unbounded is solved on the calling thread before the race; thousands of its simplex
// iterations once counted on Cbc's clock and parked the calling thread at the end of Cbc's opening, HiGHS not yet
// started to release it: the solve never returned, time limit or not.
TEST(MipDefault, ALongRelaxationBeforeTheRaceIsNotCbcsOpening) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> coef(1.0, 3.0);
  std::uniform_int_distribution<int> pick(0, 1999);
  Model m;
  m.p.sense = -1;
  std::vector<std::vector<std::pair<Index, double>>> rows(2000);
  for (int j = 0; j < 4000; ++j) {
    const Index x = m.var(coef(rng));  // without an upper bound: the improving side is open
    for (int k = 0; k < 4; ++k) rows[pick(rng)].emplace_back(x, coef(rng));
  }
  m.var(1.0, 0.0, 3.5, 'I');
  for (const auto& terms : rows) m.row(terms, -kInf, 25.0 * (2.0 + coef(rng)));
  const Problem p = m.p;
  // The solve runs apart so that a hang fails the test instead of stalling the suite.
  auto done = std::make_shared<std::promise<Solved>>();
  std::future<Solved> solved = done->get_future();
  std::thread([p, done] { done->set_value(solve(p, Params().set("MaxTime", 5.0))); }).detach();
  ASSERT_EQ(solved.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the solve never returned";
  const Solved r = solved.get();
  ASSERT_EQ(r.code, 0) << r.log.all();
  if (r.sol.hasSolution) EXPECT_TRUE(feasible(p, r.sol.x, 1e-5));
}

int exploredNodes(const Solved& r) {
  const std::string log = r.log.all();
  const auto at = log.find("Explored ");
  return at == std::string::npos ? -1 : std::stoi(log.substr(at + 9));
}

// bell5 is small enough for Cbc to finish subtrees inside Clp, which the node limits must still count. An
// explicit simplex Method keeps the model on Cbc.
TEST(MipDefault, NodeLimitsCountEveryNode) {
  const Problem p = instance("bell5");
  const Params cbc = Params().set("Method", 1);
  const Solved nodes = solve(p, Params(cbc).set("MIP/MaxNodes", 1000));
  EXPECT_EQ(nodes.sol.status, QVX_SUB_OPTIMAL) << nodes.log.all();
  EXPECT_GE(exploredNodes(nodes), 0);
  EXPECT_LE(exploredNodes(nodes), 1000 + 10) << nodes.log.all();
  const Solved stall = solve(p, Params(cbc).set("MIP/MaxStallingNodes", 1000));
  EXPECT_EQ(stall.sol.status, QVX_SUB_OPTIMAL) << stall.log.all();
  EXPECT_NE(stall.log.all().find("Stalling node limit reached"), std::string::npos);
}

struct EdgeCase {
  const char* name;
  Problem (*build)();
  int status;
  double obj;
};

Problem noRows() {
  Model m;
  m.var(1.0, 0.0, 5.0, 'I');
  m.var(-1.0, -3.0, 4.0, 'I');
  return m.p;
}

Problem allFixed() {
  Model m;
  const Index x = m.var(2.0, 3.0, 3.0, 'I'), y = m.var(1.0, 1.0, 1.0, 'B');
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 10.0);
  return m.p;
}

// Equalities that preprocessing substitutes away; the answer must still name every column.
Problem substituted() {
  Model m;
  m.p.sense = -1;
  m.p.objConst = 2.5;
  const Index x = m.var(1.0, 0.0, 10.0, 'I'), y = m.var(2.0, 0.0, 10.0, 'I'), z = m.var(-1.0, 0.0, 10.0, 'I');
  const Index w = m.var(0.5, -kInf, kInf, 'C');
  m.row({{x, 1.0}, {y, 1.0}}, 7.0, 7.0);
  m.row({{y, 1.0}, {z, -1.0}}, 2.0, 2.0);
  m.row({{w, 1.0}, {x, -1.0}}, 0.5, 0.5);
  m.row({{x, 1.0}, {z, 2.0}}, -kInf, 9.0);
  return m.p;
}

Problem packedTooTight() {
  Model m;
  const Index x = m.var(1.0, 0.0, 1.0, 'B'), y = m.var(1.0, 0.0, 1.0, 'B'), z = m.var(1.0, 0.0, 1.0, 'B');
  m.row({{x, 1.0}, {y, 1.0}, {z, 1.0}}, 2.0, 2.0);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 0.0);
  return m.p;
}

Problem noIntegerInRange() {
  Model m;
  const Index x = m.var(1.0, 0.25, 0.75, 'I'), y = m.var(1.0, 0.0, 3.0, 'I');
  m.row({{x, 1.0}, {y, 1.0}}, 1.0, kInf);
  return m.p;
}

Problem hugeBounds() {
  Model m;
  m.p.sense = -1;
  const Index x = m.var(1.0, -1e15, 1e15, 'I'), y = m.var(1.0, -1e15, 1e15, 'I');
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 10.5);
  m.row({{x, 1.0}, {y, -1.0}}, -3.0, 3.0);
  return m.p;
}

class MipDefaultEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(MipDefaultEdges, AnswerIsInTheUsersColumns) {
  const EdgeCase& c = GetParam();
  const Problem p = c.build();
  for (const MipEngine& e : mipEngines())
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(e.name);
    ::testing::internal::CaptureStdout();
    const Solved r = solve(p, Params(e.params).set("Presolve", presolve));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(r.code, 0) << r.log.all();
    EXPECT_EQ(r.sol.status, c.status) << "presolve " << presolve << "\n" << r.log.all();
    if (c.status != QVX_OPTIMAL) continue;
    ASSERT_EQ(r.sol.x.size(), static_cast<std::size_t>(p.numCols()));
    EXPECT_TRUE(feasible(p, r.sol.x));
    EXPECT_NEAR(r.sol.objVal, c.obj, 1e-6);
    EXPECT_NEAR(r.sol.dualObjVal, c.obj, 1e-6);
  }
}

// Substituted: y = 7 - x, z = 5 - x, w = x + 0.5 leave 0.5x + 11.75 with 1 <= x <= 5, so 14.25 at x = 5.
INSTANTIATE_TEST_SUITE_P(Models, MipDefaultEdges,
                         ::testing::Values(EdgeCase{"NoRows", noRows, QVX_OPTIMAL, -4.0},
                                           EdgeCase{"AllFixed", allFixed, QVX_OPTIMAL, 7.0},
                                           EdgeCase{"Substituted", substituted, QVX_OPTIMAL, 14.25},
                                           EdgeCase{"HugeBounds", hugeBounds, QVX_OPTIMAL, 10.0},
                                           EdgeCase{"Infeasible", packedTooTight, QVX_INFEASIBLE, 0.0},
                                           EdgeCase{"NoIntegerInRange", noIntegerInRange, QVX_INFEASIBLE, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MipDefault, PrintsNothingOfItsOwn) {
  const Problem p = instance("lseu");  // preprocessing, the pump and the tree all have things to say here
  for (const MipEngine& e : mipEngines()) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const Solved r = solve(p, e.params);
    const std::string out = ::testing::internal::GetCapturedStdout(), err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 0) << e.name;
    EXPECT_EQ(out, "") << e.name;
    EXPECT_EQ(err, "") << e.name;
  }
}

TEST(MipDefault, ParallelSolvesReachTheSequentialOptima) {
  const std::vector<std::string> names{"p0033", "lseu", "flugpl", "egout"};
  std::vector<Problem> problems;
  std::vector<double> reference;
  for (const std::string& n : names) {
    problems.push_back(instance(n));
    reference.push_back(solve(problems.back()).sol.objVal);
  }
  // Every engine on each instance, all at once on their own threads.
  const std::vector<MipEngine> engines = mipEngines();
  for (int round = 0; round < 2; ++round) {
    std::vector<Solved> results(names.size() * engines.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k)
      threads.emplace_back([&, k] { results[k] = solve(problems[k / engines.size()], engines[k % engines.size()].params); });
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < results.size(); ++k) {
      const std::size_t n = k / engines.size();
      EXPECT_EQ(results[k].sol.status, QVX_OPTIMAL) << names[n] << " " << engines[k % engines.size()].name;
      EXPECT_NEAR(results[k].sol.objVal, reference[n], 1e-6 * (1.0 + std::fabs(reference[n]))) << names[n];
    }
  }
}

}  // namespace
}  // namespace qvx::testing
