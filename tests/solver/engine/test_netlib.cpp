// Acceptance on the public instances: every netlib LP and miplib3 MIP in the shared test data solves to its
// published optimum, and the quadratic sample solves as a QP with a certified optimum.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine_fixture.hpp"
#include "io/model_files.hpp"

namespace qvx::testing {
namespace {

struct Instance {
  std::string file, kind;
  double optimum;
};

std::vector<Instance> instances() {
  std::vector<Instance> out;
  std::ifstream csv(std::string(QVX_TESTDATA_DIR) + "/optima.csv");
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    std::stringstream fields(line);
    Instance i;
    std::string value;
    std::getline(fields, i.file, ',');
    std::getline(fields, i.kind, ',');
    std::getline(fields, value, ',');
    i.optimum = std::stod(value);
    out.push_back(i);
  }
  return out;
}

void PrintTo(const Instance& i, std::ostream* os) { *os << i.file; }

class PublishedOptimum : public ::testing::TestWithParam<Instance> {};

TEST_P(PublishedOptimum, IsReached) {
  const Instance& inst = GetParam();
  const Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/" + inst.file);
  const auto t0 = std::chrono::steady_clock::now();
  const Solved r = solve(p);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_TRUE(feasible(p, r.sol.x, 1e-5));
  if (inst.kind == "LP") {
    EXPECT_NEAR(r.sol.objVal, inst.optimum, 1e-6 * std::max(1.0, std::fabs(inst.optimum)));
  } else {
    // Within the default relative gap the search stops at, and the published values carry few digits.
    EXPECT_NEAR(r.sol.objVal, inst.optimum, 1e-4 * std::max(1.0, std::fabs(inst.optimum)) + 1e-6);
  }
  RecordProperty("seconds", std::to_string(seconds));
}

INSTANTIATE_TEST_SUITE_P(TestData, PublishedOptimum, ::testing::ValuesIn(instances()), [](const auto& info) {
  std::string name = info.param.file.substr(info.param.file.find('/') + 1);
  return name.substr(0, name.find('.'));
});

// The multipliers of an LP optimum certify it: each reduced cost is c - A'y, and a multiplier (times the sense) is
// positive only on a lower side the point meets and negative only on an upper one, to 1e-9 relative to the terms
// it is made of. Every LP in the test data and the LP relaxation of every MIP, with presolve on and off.
struct DualCase {
  std::string file;
  int presolve;
};

void PrintTo(const DualCase& c, std::ostream* os) { *os << c.file << " presolve " << c.presolve; }

class LpDuals : public ::testing::TestWithParam<DualCase> {};

TEST_P(LpDuals, FitThePoint) {
  Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/" + GetParam().file);
  std::fill(p.vtype.begin(), p.vtype.end(), 'C');
  const Solved r = solve(p, Params().set("Presolve", GetParam().presolve));
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  const auto& x = r.sol.x;
  const auto& y = r.sol.dual;
  constexpr double tol = 1e-9;
  std::vector<double> d = p.obj, size(p.numCols()), act(p.numRows(), 0.0), actSize(p.numRows(), 0.0);
  for (Index j = 0; j < p.numCols(); ++j) size[j] = std::fabs(p.obj[j]);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) {
      const Index j = p.rowInd[k];
      d[j] -= p.rowVal[k] * y[i];
      size[j] += std::fabs(p.rowVal[k] * y[i]);
      act[i] += p.rowVal[k] * x[j];
      actSize[i] += std::fabs(p.rowVal[k] * x[j]);
    }
  const double largest = *std::max_element(size.begin(), size.end());
  // A reduced cost summed from terms at the rounding level of the largest is measured against that level.
  for (double& v : size) v = std::max(v, 1e-6 * largest);
  // mult (times the sense) names the lower side when positive, the upper when negative; that side must be finite and
  // met by the point.
  auto fits = [&](double mult, double multSize, double at, double atSize, double lo, double up) {
    const double s = p.sense * mult;
    if (std::fabs(s) <= tol * multSize) return true;
    const double side = s > 0 ? lo : up;
    return std::fabs(side) < 1e20 && std::fabs(at - side) <= tol * (1.0 + atSize + std::fabs(side));
  };
  int faults = 0;
  for (Index j = 0; j < p.numCols() && faults < 5; ++j) {
    EXPECT_NEAR(r.sol.reducedCost[j], d[j], tol * size[j]) << p.colNames[j];
    if (!fits(d[j], size[j], x[j], 0.0, p.lb[j], p.ub[j])) {
      ++faults;
      ADD_FAILURE() << "column " << p.colNames[j] << " at " << x[j] << " in [" << p.lb[j] << ", " << p.ub[j]
                    << "] has reduced cost " << d[j];
    }
  }
  for (Index i = 0; i < p.numRows() && faults < 5; ++i)
    if (!fits(y[i], largest, act[i], actSize[i], p.rowLb[i], p.rowUb[i])) {
      ++faults;
      ADD_FAILURE() << "row " << p.rowNames[i] << " at " << act[i] << " in [" << p.rowLb[i] << ", " << p.rowUb[i]
                    << "] has dual " << y[i];
    }
}

std::vector<DualCase> dualCases() {
  std::vector<DualCase> out;
  std::vector<std::string> files{"sample/share2qp.mps", "sample/exmip1.mps"};
  for (const Instance& i : instances()) files.push_back(i.file);
  for (const std::string& f : files)
    for (int presolve : {-1, 0}) out.push_back({f, presolve});
  return out;
}

INSTANTIATE_TEST_SUITE_P(TestData, LpDuals, ::testing::ValuesIn(dualCases()), [](const auto& info) {
  std::string name = info.param.file.substr(info.param.file.find('/') + 1);
  return name.substr(0, name.find('.')) + (info.param.presolve ? "_Presolved" : "_Whole");
});

// x optimal for min c'x + x'Qx/2 over the rows and bounds: feasible, the reduced costs equal c + Qx - A'y, their
// signs fit the bounds, and the dual objective meets the primal one.
//
// The file lists the whole symmetric Q under QUADOBJ; read as such, Q is positive definite and the model is a
// convex QP.
TEST(QpSample, Share2qpSolvesAsAQp) {
  Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/sample/share2qp_whole.mps");
  ASSERT_FALSE(p.qobj.empty());
  const Solved r = solve(p);
  ASSERT_EQ(r.code, 0) << r.log.all();
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NE(r.log.all().find("convex QP"), std::string::npos);
  EXPECT_TRUE(feasible(p, r.sol.x, 1e-6));
  const auto& x = r.sol.x;

  std::vector<double> grad = p.obj;
  for (std::size_t k = 0; k < p.qobj.size(); ++k) {
    const Index i = p.qobj.row[k], j = p.qobj.col[k];
    grad[i] += p.qobj.val[k] * x[j];
    grad[j] += p.qobj.val[k] * x[i];
  }
  std::vector<double> aty(p.numCols(), 0.0);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) aty[p.rowInd[k]] += p.rowVal[k] * r.sol.dual[i];
  double scale = 1.0;
  for (double g : grad) scale = std::max(scale, std::fabs(g));
  for (Index j = 0; j < p.numCols(); ++j) {
    const double d = grad[j] - aty[j];
    EXPECT_NEAR(r.sol.reducedCost[j], d, 1e-6 * scale) << "column " << j;
    const bool atLower = x[j] <= p.lb[j] + 1e-6, atUpper = x[j] >= p.ub[j] - 1e-6;
    if (!atLower) EXPECT_LE(p.sense * d, 1e-5 * scale) << "column " << j;
    if (!atUpper) EXPECT_GE(p.sense * d, -1e-5 * scale) << "column " << j;
  }
  EXPECT_NEAR(r.sol.dualObjVal, r.sol.objVal, 1e-6 * std::max(1.0, std::fabs(r.sol.objVal)));
}

}  // namespace
}  // namespace qvx::testing
