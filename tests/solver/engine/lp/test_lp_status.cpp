// The status an LP solve reports, held to what the model admits: the same under every Method and Presolve setting,
// cold and from the basis of a former solve, with a ray that proves an infeasible or unbounded verdict.
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.hpp"
#include "io/model_files.hpp"

namespace qvx::testing {
namespace {

// Whether d proves p unbounded from a point that meets it: d keeps every row and bound met going on from any such
// point, and improves the objective beyond the rounding of its terms, however slowly.
bool provesUnbounded(const Problem& p, const std::vector<double>& d) {
  if (d.size() != static_cast<std::size_t>(p.numCols())) return false;
  double gain = 0.0, terms = 0.0;
  for (Index j = 0; j < p.numCols(); ++j) {
    if ((d[j] < -1e-9 && p.lb[j] > -kInf) || (d[j] > 1e-9 && p.ub[j] < kInf)) return false;
    gain += p.sense * p.obj[j] * d[j];
    terms += std::fabs(p.obj[j] * d[j]);
  }
  for (Index i = 0; i < p.numRows(); ++i) {
    const double a = rowActivity(p, i, d);
    if ((a < -1e-9 && p.rowLb[i] > -kInf) || (a > 1e-9 && p.rowUb[i] < kInf)) return false;
  }
  return gain < -1e-9 * terms;
}

// min x0 - x1 s.t. x0 = 3, -4 <= -8 x2 <= 0.25, x0, x2 >= 0, x1 >= -1 (or up to x1Up): x1 is in no row and
// improves the objective without end, so the model is unbounded; a bound on x1 gives the optimum 3 - x1Up, and x0
// kept below 3 leaves no point at all.
Model columnInNoRow(double x1Up = kInf, double x0Up = kInf) {
  Model m;
  const Index x0 = m.var(1.0, 0.0, x0Up);
  m.var(-1.0, -1.0, x1Up);
  const Index x2 = m.var(0.0);
  m.row({{x0, 1.0}}, 3.0, 3.0);
  m.row({{x2, -8.0}}, -4.0, 0.25);
  return m;
}

// max 0.3028 x over x >= -2 (and x <= xUp) with a row of no entries whose sides exclude 0: no point meets the row,
// while x alone would improve without end.
Model emptyRowExcludingZero(double lo, double hi, double xUp = kInf) {
  Model m;
  m.p.sense = -1;
  m.var(0.3028, -2.0, xUp);
  m.row(std::vector<std::pair<Index, double>>{}, lo, hi);
  return m;
}

// min -72 x0 + x1 - 0.0124 x2 - 23.1 x4 over rows whose coefficients span 0.004 to 12263 (x3 up to x3Up): at the
// optimum of Clp's scaled model, x3's reduced cost is 5e-8 of the wrong sign, small against the tolerance there,
// but its only term; the optimum of the model itself is -63.594716550164.
Model wideCoefficients(double x3Up = -144.0) {
  Model m;
  const Index x0 = m.var(-72.0), x1 = m.var(1.0, -37.0), x2 = m.var(-0.0124033948986654, 0.0, 896.0),
              x3 = m.var(0.0, -181.0, x3Up), x4 = m.var(-23.105494867887703, -kInf);
  m.row({{x0, 12263.253058386072}}, 4950.530830610497, 5172.512160600612);
  m.row({{x4, 311.5232574055995}, {x2, 0.1672304659289188}}, -kInf, -50.88542289641671);
  m.row({{x3, 0.02070549638611933}, {x2, -0.004047649161455677}, {x1, 0.7071483078009994}}, -33.39996860708725,
        -33.276639346488075);
  return m;
}

// min -0.1743 x3 - 2951.9 x4 - x6 over rows whose coefficients span 3e-4 to 2e5 (x6, free, of cost c6): the simplex
// on Clp's scaled model ends with the basic x0 5e-4 below its lower bound -389.83, within the tolerance there, at an
// objective below the optimum -12.597411128946787 of the model itself.
Model scaledBeyondItsBounds(double c6 = -1.0) {
  Model m;
  const Index x0 = m.var(0.0, -389.830888332042), x1 = m.var(0.0, -kInf, 0.008684103896912255),
              x2 = m.var(0.0, -12.477026778675208), x3 = m.var(-0.17430004344436753, 0.0, 51.63509900599989),
              x4 = m.var(-2951.9094134294, 0.003247389623946286, 0.003247389623946286), x5 = m.var(0.0, -kInf),
              x6 = m.var(c6, -kInf);
  m.row({{x1, 23337.243853345313}}, 151.9972877175207, 151.9972877175207);
  m.row({{x2, -0.0031781995299742546}, {x3, -0.0005498703147140173}, {x4, 8.140791063084263}},
        -0.06233684357152184, -0.06233684357152184);
  m.row({{x2, -0.002616039510781387}, {x5, -0.11021062291623758}, {x6, 1.0}}, -0.07935016244791888,
        -0.05386966111338933);
  m.row({{x1, -208897.22728990178}, {x5, -5347.838043863291}}, -1360.5639191718008, kInf);
  m.row({{x0, 0.0008562224309094107}, {x2, -0.0033439652407987026}, {x5, -3.521931632529049}}, -kInf,
        -0.41722743856404504);
  m.row({{x0, -1.0985953247129787}, {x3, 14.77570281435428}, {x5, -21467.42559968425}, {x6, -1.0}},
        134.3453325540387, 682.5813505844267);
  return m;
}

// max 19.44 x2 + 9.7e-4 x3 over free columns (x0 <= 0.653, x1 from x1Lo to 17.19), where -0.0667 x0 + 0.00185 x1
// - 0.0514 x2 is within 0.022 of 0, 104.7 x2 <= 11.59 and 0.4465 x0 + 1000 x3 lies in [-0.511, 0.409]: x1 falling
// takes x0 down at a 36th of its pace, and x3 up at 4.5e-4 of that, so the objective grows without end, by 1.2e-8
// per unit of x1, a 1.6e9th of the largest cost. Clp lets x3 stay free at 0 under its cost, and a ray so slow was
// taken for none: the model had been reported optimal at 2.15 under every Method.
Model slowRay(double x1Lo = -kInf) {
  Model m;
  m.p.sense = -1;
  const Index x0 = m.var(0.0, -kInf, 0.6529167366957846), x1 = m.var(0.0, x1Lo, 17.18623492074569),
              x2 = m.var(19.437080246112266, -kInf), x3 = m.var(0.0009737962288867694, -kInf);
  m.row({{x0, -0.06668274307337453}, {x1, 0.0018462208407921312}, {x2, -0.05139420762344613}},
        -0.02205451069219639, 0.02205451069219639);
  m.row({{x2, 104.72905566283328}}, -kInf, 11.591595580083021);
  m.row({{x0, 0.44648784626830706}, {x3, 1000.0}}, -0.5109074278459724, 0.40893384332412236);
  return m;
}

// max -0.01815 x0 over x0 <= 0 and x1 up to x1Up, free below, where -3.49 x1 <= 3448.4 and 1000 x0 + 5.28e-5 x1 >=
// -0.0745: x1 rising lets x0 fall 5.3e-8 as fast, and the objective grows by 9.6e-10 per unit of x1, a reduced cost
// below what makes Clp's primal simplex enter a free column even at a hundred-thousandth of the tolerance.
Model rayOfALargeColumn(double x1Up = kInf) {
  Model m;
  m.p.sense = -1;
  const Index x0 = m.var(-0.018150044971016355, -kInf, 0.0), x1 = m.var(0.0, -kInf, x1Up);
  m.row({{x1, -3.4919413625500617}}, -kInf, 3448.41604879002);
  m.row({{x0, 1000.0}, {x1, 5.281115944179523e-05}}, -0.07454605335407331, kInf);
  return m;
}

struct Case {
  const char* name;
  std::function<Model()> model;
  int status;
  double objective;  // at an optimum
  std::function<Model()> neighbour;  // a model of the same shape with an optimum, whose basis starts a re-solve
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"UnboundedByAColumnInNoRow", [] { return columnInNoRow(); }, QVX_UNBOUNDED, 0.0,
       [] { return columnInNoRow(5.0); }},
      {"BoundedColumnInNoRow", [] { return columnInNoRow(5.0); }, QVX_OPTIMAL, -2.0,
       [] { return columnInNoRow(9.0); }},
      {"InfeasibleBesideAColumnInNoRow", [] { return columnInNoRow(kInf, 2.0); }, QVX_INFEASIBLE, 0.0,
       [] { return columnInNoRow(5.0); }},
      {"MaximisationOverNoEntries", [] { return emptyRowExcludingZero(-1.0, kInf, 1.0); }, QVX_OPTIMAL, 0.3028,
       [] { return emptyRowExcludingZero(-1.0, kInf, 2.0); }},
      {"CoefficientsOverSevenDecades", [] { return wideCoefficients(); }, QVX_OPTIMAL, -63.594716550164,
       [] { return wideCoefficients(-150.0); }},
      {"CoefficientsOverNineDecades", [] { return scaledBeyondItsBounds(); }, QVX_OPTIMAL, -12.597411128946787,
       [] { return scaledBeyondItsBounds(-0.5); }},
      {"UnboundedAlongASlowRay", [] { return slowRay(); }, QVX_UNBOUNDED, 0.0, [] { return slowRay(-100.0); }},
      {"UnboundedAlongARayOfALargeColumn", [] { return rayOfALargeColumn(); }, QVX_UNBOUNDED, 0.0,
       [] { return rayOfALargeColumn(1000.0); }},
      {"EmptyEqualityRow", [] { return emptyRowExcludingZero(-0.596, -0.596); }, QVX_INFEASIBLE, 0.0,
       [] { return emptyRowExcludingZero(-0.596, 0.596, 1.0); }},
      {"EmptyRowAbove", [] { return emptyRowExcludingZero(1.0, kInf); }, QVX_INFEASIBLE, 0.0,
       [] { return emptyRowExcludingZero(-1.0, kInf, 1.0); }},
      {"EmptyRowBelowAndBoundedColumn", [] { return emptyRowExcludingZero(-kInf, -2.0, 1.0); }, QVX_INFEASIBLE, 0.0,
       [] { return emptyRowExcludingZero(-kInf, 2.0, 1.0); }},
      // sides a change left at the rounding of 0 exclude it by less than the tolerance: every point meets them
      {"EmptyRowWithinTheTolerance", [] { return emptyRowExcludingZero(-2.3e-13, -2.3e-13, 1.0); }, QVX_OPTIMAL,
       0.3028, [] { return emptyRowExcludingZero(-0.596, 0.596, 2.0); }},
      {"EmptyRowBeyondTheTolerance", [] { return emptyRowExcludingZero(2e-6, kInf, 1.0); }, QVX_INFEASIBLE, 0.0,
       [] { return emptyRowExcludingZero(-0.596, 0.596, 2.0); }},
  };
  return all;
}

void expectVerdict(const Case& c, const Problem& p, const Solved& r, const std::string& how) {
  ASSERT_EQ(r.code, 0) << how << "\n" << r.log.all();
  ASSERT_EQ(r.sol.status, c.status) << how << "\n" << r.log.all();
  if (c.status == QVX_OPTIMAL) {
    EXPECT_NEAR(r.sol.objVal, c.objective, 1e-9 * (1.0 + std::fabs(c.objective))) << how;
    EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-9 * (1.0 + std::fabs(c.objective))) << how;
    EXPECT_TRUE(feasible(p, r.sol.x, 1e-9)) << how;
  } else if (c.status == QVX_INFEASIBLE) {
    EXPECT_FALSE(r.sol.hasSolution) << how;
    ASSERT_EQ(r.sol.dualRay.size(), static_cast<std::size_t>(p.numRows())) << how;
    EXPECT_TRUE(provesInfeasible(p, r.sol.dualRay)) << how;
  } else if (!r.sol.primalRay.empty()) {
    EXPECT_TRUE(provesUnbounded(p, r.sol.primalRay)) << how;
  }
}

class LpVerdicts : public ::testing::TestWithParam<Case> {};

TEST_P(LpVerdicts, HoldUnderEveryMethodAndPresolveColdAndFromABasis) {
  const Case& c = GetParam();
  const Problem p = c.model().p;
  const Problem neighbour = c.neighbour().p;
  for (int method : {-1, 0, 1, 2, 3}) {
    for (int presolve : {-1, 0}) {
      const Params params = Params().set("Method", method).set("Presolve", presolve);
      const std::string how = "Method " + std::to_string(method) + ", Presolve " + std::to_string(presolve);
      expectVerdict(c, p, solve(p, params), how + ", cold");
      const Solved last = solve(neighbour, params);
      ASSERT_EQ(last.sol.status, QVX_OPTIMAL) << how << "\n" << last.log.all();
      engine::WarmStart warm;
      warm.colBasis = last.sol.colBasis;
      warm.rowBasis = last.sol.rowBasis;
      warm.simplex = last.sol.simplex;
      warm.lastX = last.sol.x;
      warm.lastDual = last.sol.dual;
      expectVerdict(c, p, solve(p, params, warm), how + ", from the neighbour's basis");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, LpVerdicts, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The row without entries beside a MIP's or a QP's columns: infeasible too, with no error, unless its sides
// exclude 0 only by the rounding of a change.
TEST(LpVerdicts, EmptyRowExcludingZeroInAMipAndAQp) {
  for (const auto& [lo, hi, status] : {std::tuple{-0.596, -0.596, QVX_INFEASIBLE}, {-2.3e-13, -2.3e-13, QVX_OPTIMAL}}) {
    Model mip = emptyRowExcludingZero(lo, hi, 1.0);
    mip.p.vtype[0] = 'I';
    Model qp = emptyRowExcludingZero(lo, hi, 1.0);
    const Index y = qp.var(0.0);
    qp.quad(y, y, -1.0);  // concave, as a maximisation asks
    for (const Problem* p : {&mip.p, &qp.p}) {
      const Solved r = solve(*p);
      EXPECT_EQ(r.code, 0) << r.log.all();
      EXPECT_EQ(r.sol.status, status) << lo << (p == &mip.p ? " MIP\n" : " QP\n") << r.log.all();
      if (status == QVX_OPTIMAL) EXPECT_NEAR(r.sol.objVal, 0.3028, 1e-7) << r.log.all();
    }
  }
}

// afiro after small changes to its sides and bounds: its rows and bounds are met only to within the primal tolerance,
// where the simplex ends at an optimum whose multipliers no pass makes fit; their dual objective meets the point's,
// and the optimum is reported as such, with presolve or without.
TEST(LpVerdicts, OptimumOfAModelMetOnlyWithinTheTolerance) {
  const Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/sample/afiro_edge.mps");
  for (int presolve : {-1, 0}) {
    const Solved r = solve(p, Params().set("Presolve", presolve));
    ASSERT_EQ(r.code, 0) << r.log.all();
    ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << "presolve " << presolve << "\n" << r.log.all();
    EXPECT_NEAR(r.sol.objVal, -297.550234, 1e-6 * 297.55);
    EXPECT_TRUE(feasible(p, r.sol.x, 1e-6));
  }
}

}  // namespace
}  // namespace qvx::testing
