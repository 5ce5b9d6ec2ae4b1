#include <algorithm>
#include <chrono>
#include <thread>

#include "engine_fixture.hpp"
#include "engine_random.hpp"

namespace qvx::testing {
namespace {

struct Iis {
  int code;
  std::vector<int> col, row;
};

Iis computeIis(const Problem& p) {
  Iis r;
  Log log;
  r.code = engine::computeIIS(p, Params(), log, r.col, r.row);
  return r;
}

// The model restricted to the flagged rows and bounds; dropRow/dropCol take one more member out.
Problem restrict(const Problem& p, const Iis& iis, Index dropRow = -1, Index dropCol = -1) {
  Problem q = p;
  std::fill(q.obj.begin(), q.obj.end(), 0.0);  // feasibility only: an unbounded objective must not count
  for (Index i = 0; i < q.numRows(); ++i)
    if (!iis.row[i] || i == dropRow) q.rowLb[i] = -kInf, q.rowUb[i] = kInf;
  for (Index j = 0; j < q.numCols(); ++j)
    if (!iis.col[j] || j == dropCol) {
      q.lb[j] = -kInf, q.ub[j] = kInf;
      if (q.vtype[j] == 'B') q.vtype[j] = 'I';
    }
  return q;
}

bool infeasible(const Problem& p) {
  const Solved r = solve(p);
  return r.sol.status == QVX_INFEASIBLE || r.sol.status == QVX_INF_OR_UBD;
}

// The subsystem is infeasible on its own and taking out any one of its rows or columns makes it feasible.
void expectIrreducible(const Problem& p, const Iis& iis) {
  ASSERT_EQ(iis.code, 0);
  ASSERT_EQ(iis.col.size(), static_cast<std::size_t>(p.numCols()));
  ASSERT_EQ(iis.row.size(), static_cast<std::size_t>(p.numRows()));
  EXPECT_TRUE(infeasible(restrict(p, iis)));
  for (Index i = 0; i < p.numRows(); ++i)
    if (iis.row[i]) EXPECT_FALSE(infeasible(restrict(p, iis, i, -1))) << "row " << i << " is not needed";
  for (Index j = 0; j < p.numCols(); ++j)
    if (iis.col[j]) EXPECT_FALSE(infeasible(restrict(p, iis, -1, j))) << "column " << j << " is not needed";
}

TEST(Iis, PlantedConflictInARandomLpIsFoundExactly) {
  Problem p = randomLp(40, 30, 3);
  Model m{p};
  const Index a = m.row({{4, 1.0}, {9, 1.0}}, 25.0, kInf);  // both columns are at most 10
  const Iis iis = computeIis(m.p);
  // Other subsystems exist (a row of the LP with the lower bounds of its columns), so only the planted row is certain.
  expectIrreducible(m.p, iis);
  EXPECT_EQ(iis.row[a], 1);
}

// Three rows that conflict only together, among rows that do not matter.
TEST(Iis, ChainOfRowsWithDistractors) {
  Model m;
  const Index x = m.var(1.0, -kInf, kInf), y = m.var(1.0, -kInf, kInf), z = m.var(1.0, 0.0, 5.0);
  m.row({{x, 1.0}, {z, 1.0}}, -kInf, 100.0);
  const Index r1 = m.row({{x, 1.0}, {y, -1.0}}, 2.0, kInf);  // x >= y + 2
  m.row({{z, 1.0}}, 1.0, 4.0);
  const Index r2 = m.row({{y, 1.0}}, 1.0, kInf);            // y >= 1
  const Index r3 = m.row({{x, 1.0}}, -kInf, 2.5);           // x <= 2.5
  m.row({{x, 1.0}, {y, 1.0}, {z, 1.0}}, -kInf, 50.0);
  const Iis iis = computeIis(m.p);
  expectIrreducible(m.p, iis);
  EXPECT_EQ(iis.row, (std::vector<int>{0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(iis.col, (std::vector<int>{0, 0, 0}));
  (void)r1, (void)r2, (void)r3;
}

TEST(Iis, IntegralityOnlyConflictOfAMip) {
  Model m;
  const Index x = m.var(1.0, 0.0, 10.0, 'I'), y = m.var(1.0, 0.0, 10.0, 'I');
  m.row({{x, 3.0}}, 1.5, 1.5);  // x = 0.5, with or without bounds
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 8.0);
  const Iis iis = computeIis(m.p);
  expectIrreducible(m.p, iis);
  EXPECT_EQ(iis.row[0], 1);
  EXPECT_EQ(iis.row[1], 0);
}

// Integrality is part of the system, not a bound: 2x + 2y = 3 has no integer solution whatever the bounds, so the
// row alone is the subsystem, with the columns in [0, 10] or free, and whether or not the user's solves presolve.
struct ParityCase {
  double ub;
  int presolve;
};

class IisParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(IisParity, RowAloneWithoutBounds) {
  const double ub = GetParam().ub, lb = ub == kInf ? -kInf : 0.0;
  Model m;
  const Index x = m.var(0.0, lb, ub, 'I'), y = m.var(0.0, lb, ub, 'I');
  m.row({{x, 2.0}, {y, 2.0}}, 3.0, 3.0);
  Iis iis;
  Log log;
  iis.code = engine::computeIIS(m.p, Params().set("Presolve", GetParam().presolve), log, iis.col, iis.row);
  ASSERT_EQ(iis.code, 0) << log.all();
  EXPECT_EQ(iis.row, (std::vector<int>{1}));
  EXPECT_EQ(iis.col, (std::vector<int>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Iis, IisParity,
                         ::testing::Values(ParityCase{10.0, -1}, ParityCase{kInf, -1}, ParityCase{kInf, 0}),
                         [](const auto& info) {
                           return std::string(info.param.ub == kInf ? "Free" : "Bounded") +
                                  (info.param.presolve ? "" : "WithoutPresolve");
                         });

// Jobs of size 5 on machines that hold two each (capacity 14), one job more than fit, with pairs of jobs kept
// apart: feasible as an LP, infeasible over the binaries. Bounds whose relaxation leaves unbounded integer
// columns must be tested to the end, not kept because the search could not decide.
Problem assignment(int jobs, int machines, int pairs) {
  Model m;
  std::vector<std::vector<Index>> x(jobs);
  for (int j = 0; j < jobs; ++j)
    for (int k = 0; k < machines; ++k) x[j].push_back(m.var(1.0, 0.0, 1.0, 'B'));
  for (int j = 0; j < jobs; ++j) {
    std::vector<std::pair<Index, double>> terms;
    for (int k = 0; k < machines; ++k) terms.emplace_back(x[j][k], 1.0);
    m.row(terms, 1.0, 1.0);
  }
  const double capacity = 5.0 * ((jobs - 1) / machines) + 4.0;
  for (int k = 0; k < machines; ++k) {
    std::vector<std::pair<Index, double>> terms;
    for (int j = 0; j < jobs; ++j) terms.emplace_back(x[j][k], 5.0);
    m.row(terms, -kInf, capacity);
  }
  for (int q = 0; q < pairs; ++q)
    for (int k = 0; k < machines; ++k) m.row({{x[2 * q % jobs][k], 1.0}, {x[(2 * q + 1) % jobs][k], 1.0}}, -kInf, 1.0);
  return m.p;
}

TEST(Iis, AssignmentMipIsIrreducible) {
  const Problem p = assignment(8, 3, 4);
  ASSERT_EQ(p.numRows(), 23);
  const Iis iis = computeIis(p);
  expectIrreducible(p, iis);
}

TEST(Iis, FeasibleModelsSaySo) {
  EXPECT_EQ(computeIis(randomLp(20, 20, 4)).code, QVX_IIS_FEASIBLE);
  Model m;
  const Index x = m.var(1.0, 0.0, 10.0, 'I');
  m.row({{x, 2.0}}, 4.0, 4.0);
  EXPECT_EQ(computeIis(m.p).code, QVX_IIS_FEASIBLE);
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// A market split without slacks is infeasible over the binaries, but no search proves it within a second: no
// subsystem is claimed, and the model is not called feasible either.
TEST(Iis, UndecidableMipIsNeitherFeasibleNorAnIis) {
  std::vector<int> col, row;
  Log log;
  const int code = engine::computeIIS(marketSplit(5, 40, 7, false), Params().set("MaxTime", 1.0), log, col, row);
  EXPECT_EQ(code, QVX_IIS_NO_SOLN) << log.all();
  EXPECT_NE(log.all().find("could not be decided"), std::string::npos) << log.all();
}

// A stop asked from outside (Ctrl-C in the module) ends the deletion filter with no subsystem claimed.
TEST(Iis, StopFlagEndsTheSearchWithoutASubsystem) {
  Model m;
  const Index x = m.var(1.0), y = m.var(1.0);
  m.row({{x, 1.0}, {y, 1.0}}, 5.0, kInf);
  m.row({{x, 1.0}}, -kInf, 1.0);
  m.row({{y, 1.0}}, -kInf, 1.0);
  std::vector<int> col, row;
  Log log;
  volatile int flag = 1;
  EXPECT_EQ(engine::computeIIS(m.p, Params(), log, col, row, &flag), QVX_ABORT_INTERRUPTED) << log.all();
  EXPECT_TRUE(col.empty() && row.empty());
}


// Two rows that cannot both hold, as an LP and over integers.
Problem twoRowConflict(char type) {
  Model m;
  const Index x = m.var(1.0, 0.0, 10.0, type), y = m.var(1.0, 0.0, 10.0, type);
  m.row({{x, 1.0}, {y, 1.0}}, 5.0, kInf);
  m.row({{x, 1.0}, {y, 1.0}}, -kInf, 3.0);
  return m.p;
}

class IisZeroTime : public ::testing::TestWithParam<char> {};

// MaxTime 0 stops before any test solve, as it does for optimize: no subsystem is claimed.
TEST_P(IisZeroTime, StopsBeforeTheSearch) {
  std::vector<int> col, row;
  Log log;
  EXPECT_EQ(engine::computeIIS(twoRowConflict(GetParam()), Params().set("MaxTime", 0.0), log, col, row),
            QVX_IIS_NO_SOLN)
      << log.all();
  EXPECT_TRUE(col.empty() && row.empty());
  EXPECT_NE(log.all().find("Time limit reached"), std::string::npos) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Iis, IisZeroTime, ::testing::Values('C', 'I'),
                         [](const auto& info) { return info.param == 'C' ? "Lp" : "Mip"; });

// The rows of a market split without slacks are infeasible over the binaries but not as an LP, so only branch and
// bound can decide it, and that takes minutes: a stop asked during that search ends it.
TEST(Iis, StopFlagEndsAMipTestSearch) {
  const Problem p = marketSplit(5, 40, 7, false);
  std::vector<int> col, row;
  Log log;
  volatile int flag = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag = 1;
  });
  const int code = engine::computeIIS(p, Params(), log, col, row, &flag);
  stopper.join();
  EXPECT_EQ(code, QVX_ABORT_INTERRUPTED) << log.all();
  EXPECT_TRUE(col.empty() && row.empty());
}

}  // namespace
}  // namespace qvx::testing
