// Clp's barrier on a quadratic objective factorises through KktCholesky in place of Clp's plain KKT factorisation.
// Its fill leaves out only a check; everything Clp computes from it must come out the same to the last bit. The
// reference is Clp's own factorisation, in a subclass that overrides nothing, so the swap leaves it alone. A system
// with a dense row is ordered otherwise, so there the pivots differ and the answers agree to the barrier's accuracy.
#include <ClpCholeskyBase.hpp>
#include <ClpEventHandler.hpp>
#include <ClpInterior.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/lp/kkt_cholesky.hpp"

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

// Exposes the factorisation the barrier holds.
class Barrier : public ClpInterior {
 public:
  const ClpCholeskyBase* factorisation() const { return cholesky_; }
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
};

// Runs the barrier as Clp's initialSolve does for a quadratic objective.
Outcome solve(const Qp& p, ClpCholeskyBase* cholesky) {
  ClpSimplex model;
  load(model, p);
  Barrier barrier;
  barrier.borrowModel(model);
  barrier.eventHandler()->setSimplex(nullptr);  // the handler is the model's
  barrier.setCholesky(cholesky);
  barrier.scaling(0);
  barrier.primalDual();
  Outcome out{barrier.status(), barrier.numberIterations(), barrier.objectiveValue(), {}, {}};
  out.x.assign(barrier.primalColumnSolution(), barrier.primalColumnSolution() + barrier.numberColumns());
  out.dual.assign(barrier.dualRowSolution(), barrier.dualRowSolution() + barrier.numberRows());
  if (const auto* seen = dynamic_cast<const OrderSeen*>(barrier.factorisation()))
    out.lastRowAt = seen->position(seen->numberRows() - 1);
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

}  // namespace
