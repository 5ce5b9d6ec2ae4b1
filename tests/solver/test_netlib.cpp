// Acceptance on the public instances: every netlib LP and miplib3 MIP in the shared test data solves to its
// published optimum, and the quadratic sample solves as a QP with a certified optimum.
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
