#include <cmath>
#include <tuple>

#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// Two steps of a discretised heat equation on two points: free states s0 (given), s1, s2 tied by equality rows to
// the state before and a bounded control per step. Feasible for any controls; with min sum over s1, s2 of
// s^2 - sqrt(3) s plus 0.01 u^2 the optimum is -0.593483884496. The dual simplex of the engine under it
// stops on these rows with free columns left off the basis and calls them infeasible.
Model heatSteps(bool quadratic) {
  Model m;
  const double pull = quadratic ? -std::sqrt(3.0) : 0.0;
  Index s[3][2], u[2];
  for (int t = 0; t < 3; ++t)
    for (Index& v : s[t]) v = m.var(t == 0 ? 0.0 : pull, -kInf, kInf);
  for (Index& v : u) v = m.var(0.0, -1.0, 1.0);
  m.row({{s[0][0], 1.0}}, -0.05, -0.05);
  m.row({{s[0][1], 1.0}}, -0.08, -0.08);
  for (int t = 0; t < 2; ++t) {
    m.row({{s[t][0], -0.5}, {s[t][1], -0.25}, {s[t + 1][0], 1.0}, {u[t], -0.1}}, 0.0, 0.0);
    m.row({{s[t][0], -0.25}, {s[t][1], -0.5}, {s[t + 1][1], 1.0}, {u[t], -0.1}}, 0.0, 0.0);
  }
  if (quadratic) {
    for (int t = 1; t < 3; ++t)
      for (Index v : s[t]) m.quad(v, v, 1.0);
    for (Index v : u) m.quad(v, v, 0.01);
  }
  return m;
}

class FreeStates : public ::testing::TestWithParam<std::tuple<bool, int, int>> {};

TEST_P(FreeStates, FeasibleRowsAreNeverCalledInfeasible) {
  const auto [quadratic, method, presolve] = GetParam();
  const Model m = heatSteps(quadratic);
  const Solved r = solve(m.p, Params().set("Method", method).set("Presolve", presolve));
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, quadratic ? -0.593483884496 : 0.0, 1e-6);
  EXPECT_TRUE(feasible(m.p, r.sol.x, 1e-7));
}

INSTANTIATE_TEST_SUITE_P(ObjectiveMethodPresolve, FreeStates,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(-1, 0, 1, 2),
                                            ::testing::Values(-1, 0)));

}  // namespace
}  // namespace qvx::testing
