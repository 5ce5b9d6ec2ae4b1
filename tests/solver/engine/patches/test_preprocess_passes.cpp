// Cgl's preprocessing stopped by its time limit before its passes were done once left them counted, with no model:
// mapping a solution back (postProcess) read through a null one, and Cbc's driver, handed a MIP start and a little
// time, killed the process that way.
#include <CbcModel.hpp>
#include <CglMessage.hpp>
#include <CglPreProcess.hpp>
#include <CglProbing.hpp>
#include <CoinMessageHandler.hpp>
#include <OsiClpSolverInterface.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/patches/preprocess_passes.hpp"

namespace qvx::testing {
namespace {

// Cgl's report of the changes a pass made: from then on its time is up, as a limit running out in that pass would
// leave it, and its loop ends at the next pass's check of the time.
class TimeUpAtFirstPassReport : public CoinMessageHandler {
 public:
  explicit TimeUpAtFirstPassReport(CglPreProcess& process)
      : process_(&process), passReport_(CglMessage().message_[CGL_PROCESS_STATS]->externalNumber()) {
    setLogLevel(1);
  }
  int print() override {
    if (currentMessage().externalNumber() == passReport_) process_->setTimeLimit(-1.0, true);
    return 0;
  }

 private:
  CglPreProcess* process_;
  int passReport_;
};

class PreprocessPasses : public ::testing::TestWithParam<bool> {};

// A model preprocessed with the driver's settings (10 passes), its time up in the first pass that reports changes, or never, then its
// optimum found on the preprocessed model and mapped back.
TEST_P(PreprocessPasses, AnOptimumMapsBackToTheOriginalColumns) {
  const bool timeUp = GetParam();
  OsiClpSolverInterface original;
  original.messageHandler()->setLogLevel(0);
  ASSERT_EQ(original.readMps((std::string(QVX_TESTDATA_DIR) + "/miplib3/p0201.mps.gz").c_str(), ""), 0);
  original.initialSolve();
  CglPreProcess process;
  CglProbing probing;  // the driver's, which keeps the passes going while they find changes
  probing.setUsingObjective(1);
  probing.setMaxPass(1);
  probing.setMaxPassRoot(1);
  probing.setMaxProbeRoot(original.getNumCols());
  probing.setMaxElements(100);
  probing.setMaxElementsRoot(200);
  probing.setMaxLookRoot(50);
  probing.setRowCuts(3);
  process.addCutGenerator(&probing);
  TimeUpAtFirstPassReport handler(process);
  if (timeUp)
    process.passInMessageHandler(&handler);
  else
    process.messageHandler()->setLogLevel(0);
  OsiSolverInterface* preprocessed = process.preProcessNonDefault(original, 2, 10, 6);
  ASSERT_NE(preprocessed, nullptr);
  const int counted = process.numberSolvers();
  ASSERT_GT(counted, 1);
  if (timeUp)  // the state the fault left, or this test no longer reaches it
    ASSERT_EQ(process.modelAtPass(counted - 1), nullptr);

  ASSERT_TRUE(engine::forgetPassesNotMade(process));
  ASSERT_GT(process.numberSolvers(), 0);
  for (int i = 0; i < process.numberSolvers(); ++i) EXPECT_NE(process.modelAtPass(i), nullptr) << i;
  if (!timeUp) EXPECT_EQ(process.numberSolvers(), counted);

  CbcModel search(*preprocessed);
  search.setLogLevel(0);
  search.branchAndBound();
  ASSERT_NE(search.bestSolution(), nullptr);
  // As the driver hands it over: the preprocessed model with its integers fixed at the search's optimum.
  std::unique_ptr<OsiSolverInterface> atOptimum(preprocessed->clone());
  for (int j = 0; j < atOptimum->getNumCols(); ++j) {
    if (!atOptimum->isInteger(j)) continue;
    const double v = std::round(search.bestSolution()[j]);
    atOptimum->setColLower(j, v);
    atOptimum->setColUpper(j, v);
  }
  atOptimum->resolve();
  process.postProcess(*atOptimum);
  ASSERT_TRUE(original.isProvenOptimal());
  EXPECT_NEAR(original.getObjValue(), 7615.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cgl, PreprocessPasses, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TimeUpAfterAPass" : "AllPassesInTime"); });

}  // namespace
}  // namespace qvx::testing
