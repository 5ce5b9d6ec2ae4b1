// Quadratic constraints: convex rows and second-order cones as semidefinite blocks, and the refusals for what
// no engine here solves exactly.
#include <cmath>
#include <string>
#include <tuple>

#include "engine_fixture.hpp"
#include "quorvex.h"

namespace qvx::testing {
namespace {

using Terms = std::vector<std::tuple<Index, Index, double>>;

// lb <= linear + sum c x_i x_j <= ub
Index quadRow(Model& m, const std::vector<std::pair<Index, double>>& linear, const Terms& terms, double lb,
              double ub) {
  const Index i = m.row(linear, lb, ub);
  m.p.rowKind[i] = RowKind::Quadratic;
  QuadRowPart part;
  part.row = i;
  for (auto [a, b, c] : terms) {
    part.terms.row.push_back(a);
    part.terms.col.push_back(b);
    part.terms.val.push_back(c);
  }
  m.p.quadRows.push_back(part);
  return i;
}

double quadActivity(const Problem& p, Index i, const std::vector<double>& x) {
  double a = rowActivity(p, i, x);
  for (const QuadRowPart& q : p.quadRows)
    if (q.row == i)
      for (std::size_t k = 0; k < q.terms.size(); ++k) a += q.terms.val[k] * x[q.terms.row[k]] * x[q.terms.col[k]];
  return a;
}

// min x + y (or max with the row written as -x^2 - y^2 >= -1) over the unit disc: -sqrt2 (sqrt2) at
// x = y = -+1/sqrt2. The row's multiplier is the objective's rate of change with its right-hand side.
TEST(Qcp, LinearObjectiveOverADisc) {
  const double s = 1.0 / std::sqrt(2.0);
  for (int sense : {1, -1}) {
    Model m;
    m.p.sense = sense;
    const Index x = m.var(1.0, -kInf, kInf), y = m.var(1.0, -kInf, kInf);
    const Index row = sense > 0 ? quadRow(m, {}, {{x, x, 1.0}, {y, y, 1.0}}, -kInf, 1.0)
                                : quadRow(m, {}, {{x, x, -1.0}, {y, y, -1.0}}, -1.0, kInf);
    const Solved r = solve(m.p);
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
    EXPECT_NEAR(r.sol.objVal, -sense * std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(r.sol.x[x], -sense * s, 1e-5);
    EXPECT_NEAR(r.sol.x[y], -sense * s, 1e-5);
    EXPECT_NEAR(r.sol.activity[row], sense, 1e-6);
    EXPECT_NEAR(r.sol.dual[row], -s, 1e-4);
    EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-5);
    EXPECT_NEAR(r.sol.reducedCost[x], 0.0, 1e-4);
  }
}

// min (x1-1)^2 + (x2-2)^2  s.t.  x1^2 + x2^2 <= 1, x1 >= 0.6: x = (0.6, 0.8), objective 1.6.
TEST(Qcp, ConvexObjectiveWithQuadraticRow) {
  Model m;
  m.p.objConst = 5.0;
  const Index a = m.var(-2.0, 0.6, kInf), b = m.var(-4.0, -kInf, kInf);
  m.quad(a, a, 1.0);
  m.quad(b, b, 1.0);
  const Index row = quadRow(m, {}, {{a, a, 1.0}, {b, b, 1.0}}, -kInf, 1.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 1.6, 1e-6);
  EXPECT_NEAR(r.sol.x[a], 0.6, 1e-5);
  EXPECT_NEAR(r.sol.x[b], 0.8, 1e-5);
  EXPECT_LE(quadActivity(m.p, row, r.sol.x), 1.0 + 1e-6);
}

// A correlated convex row: (x - y)^2 + x^2 <= 2 with its cross term split in halves and a zero linear part:
// min -x - y.
TEST(Qcp, CrossTermsAndLinearPart) {
  Model m;
  const Index x = m.var(-1.0, -kInf, kInf), y = m.var(-1.0, -kInf, kInf);
  // 2x^2 - 2xy + y^2 + 0 * x <= 2, the cross term given as (x,y) and (y,x) halves.
  const Index row = quadRow(m, {{x, 0.0}}, {{x, x, 2.0}, {x, y, -1.0}, {y, x, -1.0}, {y, y, 1.0}}, -kInf, 2.0);
  const Solved r = solve(m.p);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  // The gradient (4x - 2y, 2y - 2x) is parallel to (1, 1) where y = 1.5x, so 1.25x^2 = 2.
  EXPECT_NEAR(r.sol.x[x], std::sqrt(1.6), 1e-5);
  EXPECT_NEAR(r.sol.x[y], 1.5 * std::sqrt(1.6), 1e-5);
  EXPECT_NEAR(quadActivity(m.p, row, r.sol.x), 2.0, 1e-5);
}

// min x0 s.t. ||(x1, x2)|| <= x0 as the cone row x1^2 + x2^2 - x0^2 <= 0 (x0 >= 0), x1 + x2 >= 2: sqrt2.
// The rotated cone x2^2 <= 2 x0 x1 with x2 >= 2, min x0 + x1: 2 sqrt2 at x0 = x1 = sqrt2.
TEST(Qcp, SecondOrderCones) {
  Model plain;
  const Index t = plain.var(1.0), u = plain.var(0.0, -kInf, kInf), v = plain.var(0.0, -kInf, kInf);
  quadRow(plain, {}, {{u, u, 1.0}, {v, v, 1.0}, {t, t, -1.0}}, -kInf, 0.0);
  plain.row({{u, 1.0}, {v, 1.0}}, 2.0, kInf);
  const Solved r1 = solve(plain.p);
  ASSERT_EQ(r1.sol.status, QVX_OPTIMAL) << r1.log.all();
  EXPECT_NEAR(r1.sol.objVal, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(r1.sol.x[u], 1.0, 1e-4);

  Model rotated;
  const Index a = rotated.var(1.0), b = rotated.var(1.0), c = rotated.var(0.0, 2.0, kInf);
  quadRow(rotated, {}, {{c, c, 1.0}, {a, b, -2.0}}, -kInf, 0.0);
  const Solved r2 = solve(rotated.p);
  ASSERT_EQ(r2.sol.status, QVX_OPTIMAL) << r2.log.all();
  EXPECT_NEAR(r2.sol.objVal, 2.0 * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(r2.sol.x[a], std::sqrt(2.0), 1e-4);
}

TEST(Qcp, InfeasibleAndUnbounded) {
  Model infeasible;  // x^2 + y^2 <= 1 and x + y >= 2
  Index x = infeasible.var(0.0, -kInf, kInf), y = infeasible.var(0.0, -kInf, kInf);
  quadRow(infeasible, {}, {{x, x, 1.0}, {y, y, 1.0}}, -kInf, 1.0);
  infeasible.row({{x, 1.0}, {y, 1.0}}, 2.0, kInf);
  const Solved r1 = solve(infeasible.p);
  ASSERT_EQ(r1.code, 0) << r1.log.all();
  EXPECT_EQ(r1.sol.status, QVX_INFEASIBLE) << r1.log.all();

  Model unbounded;  // min x + y s.t. (x - y)^2 <= 1: x = y runs off
  x = unbounded.var(1.0, -kInf, kInf), y = unbounded.var(1.0, -kInf, kInf);
  quadRow(unbounded, {}, {{x, x, 1.0}, {x, y, -2.0}, {y, y, 1.0}}, -kInf, 1.0);
  const Solved r2 = solve(unbounded.p);
  ASSERT_EQ(r2.code, 0) << r2.log.all();
  EXPECT_EQ(r2.sol.status, QVX_UNBOUNDED) << r2.log.all();
}

// The sample file's two cone sections come in as the rows x9^2 + x10^2 - x8^2 <= 0 and
// x13^2 + x14^2 - 2 x11 x12 <= 0 with their heads made nonnegative: second-order cones, solved as such once the
// model's integer column and SOS sets are gone (with them it is refused).
TEST(Qcp, ConeSectionsOfTheSampleFile) {
  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXloadenv(&env, ""), 0);
  ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(QVXreadmodel(env, QVX_TESTDATA_DIR "/sample/conic.mps", &m), 0);
  EXPECT_EQ(QVXoptimize(m), QVX_ABORT_SOLVER_NOT_AVAILABLE);

  int n = 0, nsos = 0;
  ASSERT_EQ(QVXgetintattr(m, "NumVars", &n), 0);
  ASSERT_EQ(QVXgetintattr(m, "NumSOS", &nsos), 0);
  ASSERT_EQ(n, 15);
  std::vector<int> all(n), sets(nsos);
  for (int j = 0; j < n; ++j) all[j] = j;
  for (int k = 0; k < nsos; ++k) sets[k] = k;
  ASSERT_EQ(QVXdelsos(m, nsos, sets.data()), 0);
  const std::vector<char> continuous(n, 'C');
  ASSERT_EQ(QVXsetcharattrlist(m, "VType", n, all.data(), continuous.data()), 0);
  ASSERT_EQ(QVXoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(QVXgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, QVX_UNBOUNDED);  // x11 and x12 grow together along the rotated cone

  const std::vector<double> cap(n, 1000.0);  // enough to reach the row c1 >= 8000
  ASSERT_EQ(QVXsetdblattrlist(m, "UB", n, all.data(), cap.data()), 0);
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, QVX_OPTIMAL);
  std::vector<double> x(n);
  ASSERT_EQ(QVXgetdblattrlist(m, "X", n, all.data(), x.data()), 0);
  EXPECT_LE(x[9] * x[9] + x[10] * x[10], x[8] * x[8] + 1e-6);
  EXPECT_LE(x[13] * x[13] + x[14] * x[14], 2.0 * x[11] * x[12] + 1e-6);
  EXPECT_GE(x[8], -1e-7);
  EXPECT_GE(x[11], -1e-7);
  // Both cones bind at the optimum: their members have negative costs.
  EXPECT_NEAR(x[9] * x[9] + x[10] * x[10], x[8] * x[8], 1e-5);
  QVXfreemodel(m);
  QVXfreeenv(env);
}

struct Refusal {
  const char* name;
  void (*build)(Model&);
  const char* reason;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithAReasonAndNoSolution) {
  Model m;
  for (int j = 0; j < 3; ++j) m.var(-1.0, -10.0, 10.0);
  GetParam().build(m);
  const Solved r = solve(m.p);
  EXPECT_EQ(r.code, QVX_ABORT_SOLVER_NOT_AVAILABLE) << r.log.all();
  EXPECT_NE(r.log.all().find(GetParam().reason), std::string::npos) << r.log.all();
  EXPECT_FALSE(r.sol.hasSolution);
}

INSTANTIATE_TEST_SUITE_P(
    Qcp, Refused,
    ::testing::Values(
        Refusal{"ConcaveRow", [](Model& m) { quadRow(m, {}, {{0, 0, -1.0}, {1, 1, 1.0}}, -kInf, 1.0); },
                "quadratic constraint 'r0' is not convex"},
        Refusal{"ConvexGreaterRow", [](Model& m) { quadRow(m, {}, {{0, 0, 1.0}}, 1.0, kInf); }, "not convex"},
        Refusal{"Equality", [](Model& m) { quadRow(m, {}, {{0, 0, 1.0}}, 1.0, 1.0); }, "equality with quadratic"},
        Refusal{"Range", [](Model& m) { quadRow(m, {}, {{0, 0, 1.0}}, 0.5, 1.0); }, "two sides"},
        Refusal{"ConeHeadOfBothSigns",
                [](Model& m) { quadRow(m, {}, {{0, 0, -1.0}, {1, 1, 1.0}}, -kInf, 0.0); }, "head variable"},
        Refusal{"Integer",
                [](Model& m) {
                  m.p.vtype[2] = 'I';
                  quadRow(m, {}, {{0, 0, 1.0}}, -kInf, 1.0);
                },
                "integer"},
        Refusal{"Sos",
                [](Model& m) {
                  m.p.sos.push_back({1, {0, 1}, {1.0, 2.0}});
                  quadRow(m, {}, {{0, 0, 1.0}}, -kInf, 1.0);
                },
                "SOS"},
        Refusal{"NonConvexObjective",
                [](Model& m) {
                  m.quad(0, 0, -1.0);
                  quadRow(m, {}, {{1, 1, 1.0}}, -kInf, 1.0);
                },
                "objective is not convex"}));

}  // namespace
}  // namespace qvx::testing
