// CoinUtils' dual reduction, run by Osi's presolve on a model without integer columns, overwrote its record of which
// bounds are in force with its list of the columns it fixes at their upper bounds: the rest of a MIP that Cgl's
// preprocessing had cleared of integer columns, one row of three bounded continuous columns, was found infeasible.
#include <CoinPackedVector.hpp>
#include <OsiClpSolverInterface.hpp>
#include <OsiPresolve.hpp>
#include <gtest/gtest.h>

#include <memory>

#include "engine/patches/dual_reduction.hpp"

namespace qvx::testing {
namespace {

TEST(DualReduction, OsisPresolveKeepsAFeasibleContinuousRestAndItsOptimum) {
  ASSERT_TRUE(engine::dualReductionGuarded());
  OsiClpSolverInterface model;
  model.messageHandler()->setLogLevel(0);
  // Maximise 0.47 x0 + 2 x1 + 0.3 x2 over 1.703 x0 - 3.414 x1 + 3.722 x2 <= 6.854: x1 is fixed at its upper bound.
  const double lower[] = {-1.0, 0.0, 1.0};
  const double upper[] = {1.0, 7.0, 3.0};
  const double cost[] = {0.47, 2.0, 0.3};
  for (int j = 0; j < 3; ++j) model.addCol(CoinPackedVector(), lower[j], upper[j], cost[j]);
  const int columns[] = {0, 1, 2};
  const double row[] = {1.703, -3.414, 3.722};
  model.addRow(CoinPackedVector(3, columns, row), -model.getInfinity(), 6.854);
  model.setObjSense(-1.0);

  OsiPresolve presolve;
  const std::unique_ptr<OsiSolverInterface> presolved(presolve.presolvedModel(model, 1e-8, false, 5));  // ours to free
  ASSERT_NE(presolved, nullptr) << "Osi's presolve called a feasible model infeasible";
  presolved->initialSolve();
  ASSERT_TRUE(presolved->isProvenOptimal());
  presolve.postsolve(true);
  model.resolve();
  ASSERT_TRUE(model.isProvenOptimal());
  EXPECT_NEAR(model.getObjValue(), 0.47 + 14.0 + 0.9, 1e-9);
}

}  // namespace
}  // namespace qvx::testing
