// Clp's barrier on a quadratic objective factorises through KktCholesky in place of Clp's plain KKT factorisation.
// Its fill leaves out only a check; everything Clp computes from it must come out the same to the last bit. The
// reference is Clp's own factorisation, in a subclass that overrides nothing, so the swap leaves it alone. A system
// with a dense row is ordered otherwise, so there the pivots differ and the answers agree to the barrier's accuracy.
// A dense block of 256 rows or more is factorised by BLAS; its factor is checked against Clp's own through Clp's
// dense solve. The same barrier also shows the library's guard against Clp's aborts at work.
#include <CoinHelperFunctions.hpp>  // defines COIN_RESTRICT, which ClpCholeskyDense.hpp uses
#include <ClpCholeskyBase.hpp>
#include <ClpCholeskyDense.hpp>
#include <ClpEventHandler.hpp>
#include <ClpInterior.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/patches/barrier_guard.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/patches/dense_ldl.hpp"
#include "engine/patches/kkt_cholesky.hpp"

namespace {

constexpr double kInf = 1e30;

struct Qp {
  std::vector<double> lb, ub, obj, rowLb, rowUb;
  std::vector<int> rowIndex, colIndex;
  std::vector<double> value;
  std::map<std::pair<int, int>, double> q;  // both triangles, as Clp takes them

  void curvature(int i, int j, double v) {
    q[{i, j}] += v;
    if (i != j) q[{j, i}] += v;
  }
};

// min c'x + x'Qx/2 over random sparse rows; each case varies one thing the fill handles.
Qp randomQp(int cols, int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Qp p;
  for (int j = 0; j < cols; ++j) {
    p.obj.push_back(u(rng));
    p.lb.push_back(-1.0);
    p.ub.push_back(2.0);
    p.curvature(j, j, 1.5 + u(rng));
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j)
      if (std::fabs(u(rng)) < 0.3) {
        p.rowIndex.push_back(i);
        p.colIndex.push_back(j);
        p.value.push_back(u(rng));
      }
    p.rowLb.push_back(i % 3 == 0 ? -kInf : -0.5);
    p.rowUb.push_back(0.5 + std::fabs(u(rng)));
  }
  return p;
}

Qp separable() { return randomQp(40, 12, 1); }

Qp coupled() {
  Qp p = randomQp(30, 10, 2);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Q = B'B + diag: three dense factors couple every pair of columns.
  for (int f = 0; f < 3; ++f) {
    std::vector<double> b(30);
    for (double& v : b) v = u(rng);
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j <= i; ++j) p.curvature(i, j, b[i] * b[j]);
  }
  return p;
}

Qp freeAndFixed() {
  Qp p = randomQp(30, 9, 3);
  for (int j = 0; j < 30; j += 4) p.lb[j] = -kInf, p.ub[j] = kInf;
  for (int j = 2; j < 30; j += 7) p.lb[j] = p.ub[j] = 0.25;
  // A column without curvature: only its bounds and rows hold it.
  p.q.erase({5, 5});
  return p;
}

Qp infeasible() {
  Qp p = randomQp(20, 8, 4);
  // Two rows that no point meets together.
  for (int j = 0; j < 20; ++j) {
    p.rowIndex.insert(p.rowIndex.end(), {8, 9});
    p.colIndex.insert(p.colIndex.end(), {j, j});
    p.value.insert(p.value.end(), {1.0, 1.0});
  }
  p.rowLb.insert(p.rowLb.end(), {5.0, -kInf});
  p.rowUb.insert(p.rowUb.end(), {kInf, 4.0});
  return p;
}

// Six rows or fewer: Clp keeps the KKT system in its natural order, a branch Clp fills without the check.
Qp fewRows() { return randomQp(25, 4, 5); }

// A budget row over every column: dense in a KKT system of some 600 rows.
Qp budget() {
  Qp p = randomQp(600, 0, 6);
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> pick(0, 599);
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 5; ++k) {
      p.rowIndex.push_back(i);
      p.colIndex.push_back(pick(rng));
      p.value.push_back(1.0 - 0.3 * k);
    }
    p.rowLb.push_back(-1.0);
    p.rowUb.push_back(1.0);
  }
  for (int j = 0; j < 600; ++j) {
    p.rowIndex.push_back(40);
    p.colIndex.push_back(j);
    p.value.push_back(1.0);
  }
  p.rowLb.push_back(1.0);
  p.rowUb.push_back(1.0);
  return p;
}

void load(ClpSimplex& model, const Qp& p) {
  const CoinPackedMatrix a(true, p.rowIndex.data(), p.colIndex.data(), p.value.data(),
                           static_cast<CoinBigIndex>(p.value.size()));
  const int cols = static_cast<int>(p.obj.size());
  CoinPackedMatrix wide(a);
  wide.setDimensions(static_cast<int>(p.rowLb.size()), cols);
  model.loadProblem(wide, p.lb.data(), p.ub.data(), p.obj.data(), p.rowLb.data(), p.rowUb.data());
  std::vector<CoinBigIndex> start(cols + 1, 0);
  std::vector<int> row;
  std::vector<double> value;
  for (const auto& [at, v] : p.q) ++start[at.first + 1];
  for (int j = 0; j < cols; ++j) start[j + 1] += start[j];
  for (const auto& [at, v] : p.q) row.push_back(at.second), value.push_back(v);  // the map runs column by column
  model.loadQuadraticObjective(cols, start.data(), row.data(), value.data());
  model.setLogLevel(0);
}

// Clp's own factorisation, which the swap must leave in place.
class ClpOwn : public ClpCholeskyBase {
 public:
  ClpOwn() { setKKT(true); }
  ClpCholeskyBase* clone() const override { return new ClpOwn(*this); }
};

// Exposes the factorisation the barrier holds, and its point as it iterates.
class Barrier : public ClpInterior {
 public:
  const ClpCholeskyBase* factorisation() const { return cholesky_; }
  // Columns and slacks, their bounds' dual slacks, the rows' multipliers.
  std::vector<double> iterate() const {
    const int total = numberColumns_ + numberRows_;
    std::vector<double> point(solution_, solution_ + total);
    point.insert(point.end(), zVec_, zVec_ + total);
    point.insert(point.end(), wVec_, wVec_ + total);
    point.insert(point.end(), dual_, dual_ + numberRows_);
    return point;
  }
};

// Lets the barrier's iteration events up to number `at` pass, then answers the factorisation that follows that the
// solve must stop now, and stops the barrier at the next event, as the solve's watch does. Notes the barrier's point
// at every event.
class StopInside : public ClpEventHandler, public qvx::engine::StopQuery {
 public:
  explicit StopInside(int at) : state_(std::make_shared<State>()) { state_->at = at; }
  void watch(const Barrier& barrier) { state_->barrier = &barrier; }
  const std::vector<std::vector<double>>& seen() const { return state_->seen; }

  int event(Event e) override {
    if (e != endOfIteration) return -1;
    state_->seen.push_back(state_->barrier->iterate());
    if (state_->armed) return 0;
    state_->armed = static_cast<int>(state_->seen.size()) == state_->at;
    return -1;
  }
  bool stopDue() const override { return state_->armed; }
  ClpEventHandler* clone() const override { return new StopInside(*this); }

 private:
  struct State {
    int at = 0;
    bool armed = false;
    const Barrier* barrier = nullptr;
    std::vector<std::vector<double>> seen;
  };
  std::shared_ptr<State> state_;  // shared with Clp's copies of the handler
};

// Tells where the ordering put a row of the KKT system.
class OrderSeen : public qvx::engine::KktCholesky {
 public:
  using KktCholesky::KktCholesky;
  int position(int kktRow) const { return permuteInverse_[kktRow]; }
};

struct Outcome {
  int status, iterations;
  double objective;
  std::vector<double> x, dual;
  int lastRowAt = -1;  // where the ordering put the KKT row of the model's last row, when it tells
  bool factorisationStopped = false;
};

// Runs the barrier as Clp's initialSolve does for a quadratic objective, under handler if given.
Outcome solve(const Qp& p, ClpCholeskyBase* cholesky, ClpEventHandler* handler = nullptr) {
  ClpSimplex model;
  load(model, p);
  if (handler) model.passInEventHandler(handler);
  Barrier barrier;
  barrier.borrowModel(model);
  if (auto* stop = dynamic_cast<StopInside*>(barrier.eventHandler())) stop->watch(barrier);
  barrier.eventHandler()->setSimplex(nullptr);  // the handler is the model's
  barrier.setCholesky(cholesky);
  barrier.scaling(0);
  barrier.primalDual();
  Outcome out{barrier.status(), barrier.numberIterations(), barrier.objectiveValue(), {}, {}};
  out.x.assign(barrier.primalColumnSolution(), barrier.primalColumnSolution() + barrier.numberColumns());
  out.dual.assign(barrier.dualRowSolution(), barrier.dualRowSolution() + barrier.numberRows());
  if (const auto* seen = dynamic_cast<const OrderSeen*>(barrier.factorisation()))
    out.lastRowAt = seen->position(seen->numberRows() - 1);
  if (const auto* kkt = dynamic_cast<const qvx::engine::KktCholesky*>(barrier.factorisation()))
    out.factorisationStopped = kkt->stopped();
  barrier.returnModel(model);
  return out;
}

ClpCholeskyBase* plainKkt() {
  auto* c = new ClpCholeskyBase();
  c->setKKT(true);
  return c;
}

struct Case {
  std::string name;
  Qp (*build)();
  bool feasible;  // Clp's barrier may call an infeasible QP optimal; what counts is that both say the same
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KktCholeskyTest : public ::testing::TestWithParam<Case> {};

TEST_P(KktCholeskyTest, SameBarrierPathAsClpsOwnFactorisation) {
  const Qp p = GetParam().build();
  const Outcome own = solve(p, new ClpOwn());
  const Outcome ours = solve(p, plainKkt());
  if (GetParam().feasible) EXPECT_EQ(own.status, 0);
  EXPECT_EQ(ours.status, own.status);
  EXPECT_EQ(ours.iterations, own.iterations);
  EXPECT_NEAR(ours.objective, own.objective, 1e-9 * std::max(1.0, std::fabs(own.objective)));
  // The same arithmetic in the same order: not merely close.
  EXPECT_EQ(ours.x, own.x);
  EXPECT_EQ(ours.dual, own.dual);
}

INSTANTIATE_TEST_SUITE_P(Qps, KktCholeskyTest,
                         ::testing::Values(Case{"separable", separable, true}, Case{"coupled", coupled, true},
                                           Case{"freeAndFixed", freeAndFixed, true},
                                           Case{"infeasible", infeasible, false}, Case{"fewRows", fewRows, true}),
                         [](const auto& info) { return info.param.name; });

TEST(KktCholesky, OrdersADenseRowLastAndReachesClpsOptimum) {
  const Qp p = budget();
  const Outcome own = solve(p, new ClpOwn());
  ClpCholeskyBase fresh;
  fresh.setKKT(true);
  const Outcome ours = solve(p, new OrderSeen(fresh));
  ASSERT_EQ(own.status, 0);
  ASSERT_EQ(ours.status, 0);
  const int kktRows = static_cast<int>(p.obj.size() + 2 * p.rowLb.size());
  EXPECT_EQ(ours.lastRowAt, kktRows - 1);
  EXPECT_NEAR(ours.objective, own.objective, 1e-7 * std::max(1.0, std::fabs(own.objective)));
  for (size_t j = 0; j < own.x.size(); ++j) EXPECT_NEAR(ours.x[j], own.x[j], 1e-6) << "column " << j;
  for (size_t i = 0; i < own.dual.size(); ++i) EXPECT_NEAR(ours.dual[i], own.dual[i], 1e-6) << "row " << i;
}

#if defined(__SSE__)
// The factorisation takes subnormal numbers as zero while it runs; the caller's thread must get its own mode back,
// or a user's later arithmetic would lose its smallest numbers.
TEST(KktCholesky, LeavesTheThreadsFloatingPointModeAsItFoundIt) {
  constexpr unsigned kControl = ~0x3Fu;  // the low bits flag what arithmetic has met, and any solve sets them
  const unsigned before = _mm_getcsr() & kControl;
  const Outcome out = solve(coupled(), plainKkt());
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(_mm_getcsr() & kControl, before);
  volatile double tiny = 1e-310;
  EXPECT_GT(tiny * 1.0, 0.0);
}
#endif

TEST(KktCholesky, TakesThePlaceOfClpsPlainKktFactorisationOnly) {
  Barrier barrier;
  auto* normal = new ClpCholeskyBase();  // the normal equations of an LP barrier
  barrier.setCholesky(normal);
  EXPECT_EQ(barrier.factorisation(), normal);
  auto* own = new ClpOwn();
  barrier.setCholesky(own);
  EXPECT_EQ(barrier.factorisation(), own);
  barrier.setCholesky(plainKkt());
  const auto* swapped = dynamic_cast<const qvx::engine::KktCholesky*>(barrier.factorisation());
  ASSERT_NE(swapped, nullptr);
  EXPECT_TRUE(swapped->kkt());
  barrier.setCholesky(nullptr);
  EXPECT_EQ(barrier.factorisation(), nullptr);
}

// Clp's barrier aborts the process once the norm of its row duals passes 1e40, a norm it holds at 1e-4 of the
// objective's largest scaled term or more: a curvature of 1e19 beside a linear cost of 1e-30 is scaled to 1e49. The
// barrier must end as a breakdown instead, with the process alive.
TEST(BarrierGuard, AnObjectiveClpWouldAbortOnEndsTheBarrierInstead) {
  Qp p;
  p.obj = {1e-30, 0.0};
  p.lb = {0.0, 0.0};
  p.ub = {1.0, 1.0};
  p.curvature(0, 0, 1e19);
  p.curvature(1, 1, 1e19);
  p.rowIndex = {0, 0};
  p.colIndex = {0, 1};
  p.value = {1.0, 1.0};
  p.rowLb = {-kInf};
  p.rowUb = {1.0};
  qvx::engine::BarrierBreakdown breakdown;
  const Outcome out = solve(p, plainKkt());
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(breakdown.happened());
}

// The factorisation a stop cuts short leaves no factor: the barrier must take no step with it, and end with the
// point it had when the factorisation began.
TEST(KktCholesky, AStopInsideTheFactorisationEndsTheBarrierWithoutAStep) {
  const Qp p = coupled();
  for (const int at : {1, 4}) {
    StopInside stop(at);
    const Outcome out = solve(p, plainKkt(), &stop);
    EXPECT_EQ(out.status, 5);
    EXPECT_TRUE(out.factorisationStopped);
    const auto& seen = stop.seen();
    ASSERT_EQ(static_cast<int>(seen.size()), at + 1);
    EXPECT_EQ(seen[at], seen[at - 1]) << "stopped after event " << at;
    for (double v : out.x) EXPECT_TRUE(std::isfinite(v));
  }
}

// The dense block a KKT system leaves: columns and slacks first (pivots negative), rows after (positive), with two
// pivots Clp's rules drop: one of the wrong sign, and one smaller than the drop value.
struct DenseBlock {
  int n, firstPositive;
  std::vector<double> packed, diagonal;  // strict lower triangle column by column, as Clp leaves it
};

DenseBlock denseBlock(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int firstPositive = n / 2 + 3;
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  auto entry = [&a, n](int i, int j) -> double& { return a[static_cast<size_t>(std::max(i, j)) * n + std::min(i, j)]; };
  // A = [-(B B' + I), C; C', B B' + I] with B of rank four: quasi-definite, its pivots far from the drop value.
  std::vector<double> b(static_cast<size_t>(n) * 4);
  for (double& v : b) v = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double v = i == j ? 1.0 : 0.0;
      for (int k = 0; k < 4; ++k) v += b[i * 4 + k] * b[j * 4 + k];
      const bool negative = i < firstPositive, sameSide = negative == (j < firstPositive);
      entry(i, j) = sameSide ? (negative ? -v : v) : 0.3 * u(rng);
    }
  for (const int wrong : {5, 37}) {
    for (int j = 0; j < n; ++j) entry(wrong, j) = 0.0;
    entry(wrong, wrong) = wrong == 5 ? 1.0 : -1e-14;
  }
  DenseBlock block{n, firstPositive, {}, {}};
  for (int j = 0; j < n; ++j) {
    block.diagonal.push_back(a[j * n + j]);
    for (int i = j + 1; i < n; ++i) block.packed.push_back(a[i * n + j]);
  }
  return block;
}

// A ClpCholeskyDense holding block, ready for factorizePart2 (Clp's) or for factorDenseLdl on its storage (ours).
void fill(ClpCholeskyDense& dense, const DenseBlock& block) {
  dense.reserveSpace(nullptr, block.n);
  std::copy(block.packed.begin(), block.packed.end(), dense.sparseFactor());
  std::copy(block.diagonal.begin(), block.diagonal.end(), dense.diagonal());
  dense.setDoubleParameter(3, 0.0);
  dense.setDoubleParameter(4, COIN_DBL_MAX);
  dense.setDoubleParameter(10, 1e-11);
  dense.setIntegerParameter(20, 0);
  dense.setIntegerParameter(34, block.firstPositive);
}

class DenseLdlTest : public ::testing::TestWithParam<int> {};

// Orders: a whole number of Clp's blocks; a last block and a last panel cut short; several panels.
TEST_P(DenseLdlTest, DropsAsClpDoesAndSolvesAsClpsOwnFactorThroughClpsSolve) {
  const DenseBlock block = denseBlock(GetParam(), 11u + GetParam());
  ClpCholeskyDense clp, ours;
  fill(clp, block);
  fill(ours, block);
  std::vector<int> clpDropped(block.n, 0), ourDropped(block.n, 0);
  clp.factorizePart2(clpDropped.data());
  const qvx::engine::DenseLdlOutcome out =
      qvx::engine::factorDenseLdl(ours.sparseFactor(), ours.diagonal(), block.n, {1e-11, block.firstPositive},
                                  ourDropped.data(), [] { return false; });
  ASSERT_FALSE(out.stopped);
  EXPECT_EQ(ourDropped, clpDropped);
  EXPECT_EQ(out.dropped, 2);
  EXPECT_EQ(clp.getIntegerParameter(20), 2);
  for (int i = 0; i < block.n; ++i)
    EXPECT_NEAR(ours.diagonal()[i], clp.diagonal()[i], 1e-9 * std::fabs(clp.diagonal()[i])) << "pivot " << i;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> clpX(block.n);
  for (double& v : clpX) v = u(rng);
  std::vector<double> ourX = clpX;
  clp.solve(clpX.data());
  ours.solve(ourX.data());
  for (int i = 0; i < block.n; ++i) EXPECT_NEAR(ourX[i], clpX[i], 1e-8 * (1.0 + std::fabs(clpX[i]))) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, DenseLdlTest, ::testing::Values(256, 301, 700));

TEST(DenseLdl, StopsBetweenPanelsWhenAsked) {
  const DenseBlock block = denseBlock(700, 5);
  ClpCholeskyDense dense;
  fill(dense, block);
  std::vector<int> dropped(block.n, 0);
  int asked = 0;
  const auto out = qvx::engine::factorDenseLdl(dense.sparseFactor(), dense.diagonal(), block.n,
                                               {1e-11, block.firstPositive}, dropped.data(),
                                               [&asked] { return ++asked == 3; });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(asked, 3);
}

}  // namespace
