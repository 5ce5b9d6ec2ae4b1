// The crossover Clp runs after a QP barrier (its nonlinear primal) once spun for ever on tiny, badly scaled QPs:
// each pass of its line search proposed a move of length zero, and as it counts no iteration and raises no event
// there, neither MaxTime nor a stop reached it. The guard ends it and falls back to the barrier point.
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "engine/patches/crossover_guard.hpp"
#include "engine_fixture.hpp"

namespace qvx::testing {
namespace {

// A free column coupled to a fixed one through curvature of 1e-8, beside a row whose coefficients of 1e-6 put the
// optimum of another column at 2.2e10. The crossover starts from the postsolved barrier point and never moves.
// Its optimum is -320760569.91 (x2 at its upper bound, x0 = 845482.1 the minimiser of its terms there).
Model spinsAfterPresolve() {
  Model m;
  const Index x0 = m.var(0.0, -kInf, kInf);
  const Index x1 = m.var(-3212.9369178957313, -24436.808603302434, -24436.808603302434);
  const Index x2 = m.var(-42148.053450406318, -12276.631535523904, 9473.1444480038735);
  const Index x3 = m.var(0.0, -5913.1518943795527, kInf);
  // Two rank-one terms of different scales, as a generator wrote them.
  const std::tuple<Index, Index, double> terms[] = {
      {x0, x0, 1.8578857858592119e-08},  {x0, x1, 1.0872800144709074e-06},  {x0, x2, -5.0400885061832154e-07},
      {x1, x1, 1.5907568684599437e-05},  {x1, x2, -1.4747912777111925e-05}, {x2, x2, 3.4181988397112805e-06},
      {x0, x0, 1.2449768642097365e-11},  {x0, x1, -3.2356306909050555e-10}, {x0, x2, -1.0655459356987266e-08},
      {x1, x1, 2.1023093418230394e-09},  {x1, x2, 1.3846494787292379e-07},  {x2, x2, 2.2799382336409435e-06}};
  for (auto [i, j, v] : terms) m.quad(i, j, v);
  m.row({{x2, 3.8706888913206796e-06}, {x3, 4.4228495274612282e-07}}, 9746.6028508105173, 24508.71248753645);
  return m;
}

// A maximisation whose curvature spans 1e-8 to 1e-22, with one equation at -8.2e9: Clp solves it without a presolved
// copy and crosses over in the model itself, where it spins the same way.
Model spinsWithoutPresolvedCopy() {
  Model m;
  m.p.sense = -1;
  const Index x0 = m.var(1.6649064817494616e-10, -600384806.23038125, kInf);
  const Index x1 = m.var(-6.4476031626848901e-13, 1007580661.9312171, 1007580661.9312171);
  const Index x2 = m.var(6.0778884266614875e-12, -kInf, kInf);
  const Index x3 = m.var(2.810772731908095e-11, -kInf, kInf);
  const Index x4 = m.var(-1.8387882875560133e-14, -8381826936.5583525, -7310328136.6482058);
  const std::tuple<Index, Index, double> terms[] = {
      {x1, x1, -1.0758603548641878e-14}, {x1, x2, -7.0122681879492285e-15}, {x1, x3, -2.6951560843256118e-11},
      {x1, x4, -5.4530522694611887e-11}, {x2, x2, -1.1426182059179051e-15}, {x2, x3, -8.7832761873914624e-12},
      {x2, x4, -1.777101683479827e-11},  {x3, x3, -1.6879203434804339e-08}, {x3, x4, -6.8302670210573827e-08},
      {x4, x4, -6.9097673594519501e-08}, {x0, x0, -4.1330828165695297e-17}, {x0, x1, 3.935306231973466e-15},
      {x0, x2, 1.326317600932763e-15},   {x0, x3, 1.7502974723102554e-19},  {x0, x4, -2.2576987129118716e-15},
      {x1, x1, -9.3674841678246058e-14}, {x1, x2, -6.3142527650328703e-14}, {x1, x3, -8.3327105411197343e-18},
      {x1, x4, 1.074831573567998e-13},   {x2, x2, -1.0640473809838351e-14}, {x2, x3, -2.8083762743472285e-18},
      {x2, x4, 3.6225085165649332e-14},  {x3, x3, -1.8530606435551761e-22}, {x3, x4, 4.780504681161508e-18},
      {x4, x4, -3.0831728424659386e-14}};
  for (auto [i, j, v] : terms) m.quad(i, j, v);
  m.row({{x1, 4.9584163544665323e-05}, {x3, 9.4717177005365885e-05}, {x4, -0.00057295145133809454}},
        -8154467718.7285061, -8154467718.7285061);
  return m;
}

// Three rows with coefficients from 2e-7 to 2.5e4 and bounds near 6e13: Clp's barrier ends short in the copy its
// presolve made, whose objective is a plain one of presolve's own, and the crossover there spins. Its optimum, in
// exact rational arithmetic over its sides, is 3.598222381168399e18, with x1 at its upper bound.
Model spinsInPresolvedCopy() {
  Model m;
  const Index x0 = m.var(937.85909494464784, -kInf, kInf);
  const Index x1 = m.var(8791.2674235688446, 26682924848527.852, 43066223743755.57);
  const Index x2 = m.var(-78237.334389422045, -72139939751482.469, -72139939751482.469);
  const Index x3 = m.var(-3455.9091896098503, -kInf, kInf);
  m.quad(x0, x0, 1.015415224153968e-08);
  m.quad(x0, x1, -1.3501806073317769e-06);
  m.quad(x0, x2, -9.7344098342833902e-09);
  m.quad(x1, x1, 4.4882813184470866e-05);
  m.quad(x1, x2, 6.4718408141949707e-07);
  m.quad(x2, x2, 2.3330045819616558e-09);
  m.row({{x0, -8.164601446867433e-06}, {x1, 7.483072928845142e-06}, {x2, 1.1488026784850321e-05},
         {x3, -2.0505279648737657e-07}},
        -kInf, 64702274015704.516);
  m.row({{x0, 4329.7235746189654}, {x1, 344.18950096519291}, {x3, 25025.99727185892}}, -55691476633305.211, kInf);
  m.row({{x1, 24681.31814148416}, {x3, -723.4939521215415}}, 6117908360700.002, 6117908360700.002);
  return m;
}

// Every bound and row holds at x within tol relative to the size of its side: the data reach 7e13, where one unit in
// the last place of a row's terms is beyond any absolute tolerance.
bool feasibleRelative(const Problem& p, const std::vector<double>& x, double tol) {
  auto within = [tol](double v, double lo, double up) {
    return (lo <= -kInf || v >= lo - tol * (1.0 + std::fabs(lo))) &&
           (up >= kInf || v <= up + tol * (1.0 + std::fabs(up)));
  };
  for (Index j = 0; j < p.numCols(); ++j)
    if (!within(x[j], p.lb[j], p.ub[j])) return false;
  for (Index i = 0; i < p.numRows(); ++i)
    if (!within(rowActivity(p, i, x), p.rowLb[i], p.rowUb[i])) return false;
  return true;
}

struct SpinCase {
  const char* name;
  Model (*model)();
  double optimum;  // NaN where it is not known: data this far apart leave it to rounding
};

void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

class SpinningCrossover : public ::testing::TestWithParam<SpinCase> {};

// The solve ends by itself, long before its time limit, with a feasible point that is called optimal only if it is.
TEST_P(SpinningCrossover, EndsWithTheBarrierPointChecked) {
  const SpinCase& c = GetParam();
  const Model m = c.model();
  const Solved r = solve(m.p, Params().set("MaxTime", 60.0));
  ASSERT_EQ(r.code, 0) << r.log.all();
  EXPECT_EQ(r.log.all().find("Time limit reached"), std::string::npos) << r.log.all();
  ASSERT_TRUE(r.sol.status == QVX_OPTIMAL || r.sol.status == QVX_SUB_OPTIMAL) << r.log.all();
  ASSERT_TRUE(r.sol.hasSolution);
  EXPECT_TRUE(feasibleRelative(m.p, r.sol.x, 1e-9));
  if (std::isnan(c.optimum)) {
    EXPECT_NE(r.sol.status, QVX_OPTIMAL) << r.log.all();
  } else {
    const double tol = 1e-7 * std::fabs(c.optimum);
    EXPECT_GE(r.sol.objVal, c.optimum - tol);
    if (r.sol.status == QVX_OPTIMAL) EXPECT_NEAR(r.sol.objVal, c.optimum, tol) << r.log.all();
  }
}

INSTANTIATE_TEST_SUITE_P(Qp, SpinningCrossover,
                         ::testing::Values(SpinCase{"afterPresolve", spinsAfterPresolve, -320760569.90552765},
                                           SpinCase{"withoutPresolvedCopy", spinsWithoutPresolvedCopy, NAN},
                                           SpinCase{"inPresolvedCopy", spinsInPresolvedCopy, 3.598222381168399e18}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clp's loop check in the crossover gives up on a pass without a pivot; in the model itself (no presolved copy) that
// status reached an assertion at the end of Clp's solve, which aborted the process. Bounds near 1e13 to 4e14 with rows
// whose coefficients span 1e-7 to 1e6.
Model loopsAtTwoColumns() {
  Model m;
  const Index x0 = m.var(155690939.30392411, -kInf, -8285308827044.5107);
  const Index x1 = m.var(0.0, -kInf, 8702768458340.4893);
  const Index x2 = m.var(-3583211420.9911571, -3564990481908.1841, 8288165696916.292);
  const Index x3 = m.var(616751019.53912175, -5067280078941.8691, 2759472674219.0879);
  const std::tuple<Index, Index, double> terms[] = {{x1, x1, 7.1844246388779842},  {x1, x2, -5.2455538849374284},
                                                    {x2, x2, 0.95748222519038739}, {x0, x0, 61.541842000636969},
                                                    {x0, x2, 2.8167271799786593},  {x2, x2, 0.032229909556283728}};
  for (auto [i, j, v] : terms) m.quad(i, j, v);
  m.row({{x0, 13213.673813458216}, {x2, 962138.94106491131}}, -kInf, -3299410705098.2705);
  m.row({{x0, 0.00090385030843332899}, {x1, -0.041663499326986674}, {x2, -0.0004680258124660724}}, -kInf,
        4673918364889.1348);
  m.row({{x2, -2.632725886277119}, {x3, 0.22378586981059698}}, -7438902456451.5625, -7438902456451.5625);
  return m;
}

Model loopsAtThreeRows() {
  Model m;
  const Index x0 = m.var(0.64748663210910506, -294403569418759.31, -244410567234929.06);
  const Index x1 = m.var(0.0, -134059140405069.41, kInf);
  const Index x2 = m.var(0.0, -356156796573663.69, -25469576436428.309);
  const Index x3 = m.var(23.154433755397516, -kInf, 444714469664352.81);
  const std::tuple<Index, Index, double> terms[] = {{x0, x0, 0.098408527288013525}, {x0, x2, -2628.0196802186033},
                                                    {x0, x3, 254.97815337917714},   {x2, x2, 17545449.642293148},
                                                    {x2, x3, -3404621.6500381157},  {x3, x3, 165163.17358956675}};
  for (auto [i, j, v] : terms) m.quad(i, j, v);
  m.row({{x0, 2.7360671240338179e-06}, {x1, 0.00069932495198730092}, {x2, -1.2171042882489173e-07}},
        284592149941030.81, 300041520408374.94);
  m.row({{x0, 166.60464219881823}, {x3, -189.52469715367448}}, -304174428921674.12, -296938137202424.56);
  m.row({{x0, -13406.987740153108}, {x1, 137984.35990021806}, {x2, 6623.4690996081645}, {x3, -234.95139785587904}},
        67682610733031.43, kInf);
  return m;
}

class LoopingCrossover : public ::testing::TestWithParam<SpinCase> {};

// The solve returns. The model is feasible and bounded, so the answer is a feasible point (called optimal only if
// it is) or the barrier's numerical trouble, never a verdict on the model.
TEST_P(LoopingCrossover, EndsWithoutAbortingTheProcess) {
  const Model m = GetParam().model();
  const Solved r = solve(m.p, Params().set("MaxTime", 60.0));
  EXPECT_NE(r.log.all().find("went round in a loop"), std::string::npos) << r.log.all();
  if (r.code == QVX_INTERIOR_NUMERIC) return;
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_TRUE(r.sol.status == QVX_OPTIMAL || r.sol.status == QVX_SUB_OPTIMAL) << r.log.all();
  EXPECT_TRUE(feasibleRelative(m.p, r.sol.x, 1e-9));
}

INSTANTIATE_TEST_SUITE_P(Qp, LoopingCrossover,
                         ::testing::Values(SpinCase{"twoColumns", loopsAtTwoColumns, NAN},
                                           SpinCase{"threeRows", loopsAtThreeRows, NAN}),
                         [](const auto& info) { return std::string(info.param.name); });

// Asks every simplex iteration to stop, as the watch does once MaxTime has passed or Ctrl-C came; the barrier's
// steps (reported without a model) go on.
class StopAtSimplex : public ClpEventHandler {
 public:
  int event(Event e) override { return e == endOfIteration && model_ ? 0 : -1; }
  ClpEventHandler* clone() const override { return new StopAtSimplex(*this); }
};

// spinsAfterPresolve as the engine hands it to Clp: the objective's lower triangle by columns, its terms summed and
// the diagonal doubled; tolerances from the parameters' defaults.
void loadSpinningQp(ClpSimplex& model) {
  const Model m = spinsAfterPresolve();
  const CoinBigIndex start[] = {0, 0, 0, 1, 2};
  const int row[] = {0, 0};
  const double value[] = {3.8706888913206796e-06, 4.4228495274612282e-07};
  const CoinPackedMatrix a(true, 1, 4, 2, value, row, start, nullptr);
  model.loadProblem(a, m.p.lb.data(), m.p.ub.data(), m.p.obj.data(), m.p.rowLb.data(), m.p.rowUb.data());
  const CoinBigIndex qStart[] = {0, 3, 5, 6, 6};
  const int qRow[] = {0, 1, 2, 1, 2, 2};
  const double qValue[] = {3.718261525446843e-08,  1.086956451401817e-06,   -5.146643099753088e-07,
                           3.181934198788252e-05,  -1.4609447829239002e-05, 1.1396274146704448e-05};
  model.loadQuadraticObjective(4, qStart, qRow, qValue);
  model.setPrimalTolerance(1e-6);
  model.setDualTolerance(1e-6);
}

// A stop reaches a crossover that would spin for ever and raises no event of its own; the barrier point comes back.
TEST(CrossoverGuard, StopEndsTheSpinningLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);  // the loop once never ended
        ClpSimplex model;
        model.setLogLevel(0);
        loadSpinningQp(model);
        StopAtSimplex stop;
        model.passInEventHandler(&stop);
        engine::CrossoverGuard guard(model);
        ClpSolve options;
        options.setSpecialOption(2, 1);
        options.setSolveType(ClpSolve::useBarrier);
        model.initialSolve(options);
        const bool stopped = guard.finish(model) == engine::CrossoverGuard::Outcome::Stopped;
        const Model m = spinsAfterPresolve();
        const std::vector<double> x(model.primalColumnSolution(), model.primalColumnSolution() + 4);
        std::exit(stopped && model.status() == 5 && feasibleRelative(m.p, x, 1e-9) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qvx::testing
