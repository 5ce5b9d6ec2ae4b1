// Bounds implied by rows, the source of an indicator's big-M: what they may tighten, and what they must not.
#include <gtest/gtest.h>

#include <CoinFinite.hpp>
#include <vector>

#include "engine/mip/bound_propagation.hpp"

namespace qvx::engine {
namespace {

// Parameterised test of propagateBounds: each Case gives dense rows, column bounds, integrality
// flags, the expected consistency result and the expected bounds after propagation. columns()
// turns the dense rows into the column-major ColumnData that propagateBounds reads. The test
// passes copies of lb and ub, which are tightened in place, then checks each bound per column.
const double kOpen = COIN_DBL_MAX;

struct Row {
  std::vector<double> a;  // dense over the columns
  double lb, ub;
};

struct Case {
  const char* name;
  std::vector<Row> rows;
  std::vector<double> lb, ub;
  std::vector<char> integer;
  bool consistent;
  std::vector<double> wantLb, wantUb;
};

// Packs column by column: for each column j, the nonzeros of every row in row order, then
// start[j+1] holds the running count. Rows {1,1} and {0,2} give index {0,0,1}, value {1,1,2},
// start {0,1,3}.
ColumnData columns(const Case& c) {
  ColumnData d;
  d.numCols = static_cast<int>(c.lb.size());
  d.numRows = static_cast<int>(c.rows.size());
  d.start.push_back(0);
  for (int j = 0; j < d.numCols; ++j) {
    for (int i = 0; i < d.numRows; ++i)
      if (c.rows[i].a[j] != 0.0) {
        d.index.push_back(i);
        d.value.push_back(c.rows[i].a[j]);
      }
    d.start.push_back(static_cast<CoinBigIndex>(d.index.size()));
  }
  for (const Row& r : c.rows) {
    d.rowLb.push_back(r.lb);
    d.rowUb.push_back(r.ub);
  }
  d.colLb = c.lb;
  d.colUb = c.ub;
  return d;
}

class Propagation : public ::testing::TestWithParam<Case> {};

TEST_P(Propagation, TightensOnlyWhatTheRowsImply) {
  const Case& c = GetParam();
  // Copies, because the parameter is const and propagateBounds writes its results into these
  // vectors.
  std::vector<double> lb = c.lb, ub = c.ub;
  EXPECT_EQ(propagateBounds(columns(c), c.integer, lb, ub), c.consistent);
  for (std::size_t j = 0; j < lb.size(); ++j) {
    // Derived bounds carry a little room for rounding, never less than the exact one.
    EXPECT_LE(lb[j], c.wantLb[j]) << "column " << j;
    EXPECT_GE(ub[j], c.wantUb[j]) << "column " << j;
    // An open expected bound gets a tolerance of zero, so the result must stay exactly at ±kOpen
    // rather than merely lie close to it.
    EXPECT_NEAR(lb[j], c.wantLb[j], c.wantLb[j] <= -kOpen ? 0.0 : 1e-6) << "column " << j;
    EXPECT_NEAR(ub[j], c.wantUb[j], c.wantUb[j] >= kOpen ? 0.0 : 1e-6) << "column " << j;
  }
}

// In IntegersRoundInwards, 2x <= 7 gives x <= 3.5, floored to 3, and 3x >= 2 gives x >= 0.667,
// ceiled to 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, Propagation,
    ::testing::Values(
        Case{"SumBoundsEachTerm", {{{1, 1}, -kOpen, 10}}, {0, 0}, {kOpen, kOpen}, {0, 0}, true, {0, 0}, {10, 10}},
        Case{"EqualityPassesABoundOn", {{{1, -1}, 0, 0}}, {0, 0}, {kOpen, 5}, {0, 0}, true, {0, 0}, {5, 5}},
        // x1 <= x2 <= x3 <= 4 needs two passes to reach x1.
        Case{"ChainsTakeSeveralPasses",
             {{{1, -1, 0}, -kOpen, 0}, {{0, 1, -1}, -kOpen, 0}},
             {0, 0, 0},
             {kOpen, kOpen, 4},
             {0, 0, 0},
             true,
             {0, 0, 0},
             {4, 4, 4}},
        Case{"NegativeCoefficientsBoundTheOtherSide", {{{-2, 1}, -kOpen, 1}}, {-kOpen, 0}, {kOpen, 3}, {0, 0}, true,
             {-0.5, 0}, {kOpen, 3}},
        Case{"IntegersRoundInwards", {{{2}, -kOpen, 7}, {{3}, 2, kOpen}}, {-kOpen}, {kOpen}, {1}, true, {1}, {3}},
        Case{"TwoOpenTermsImplyNothing", {{{1, -1}, -kOpen, 0}}, {-kOpen, -kOpen}, {kOpen, kOpen}, {0, 0}, true,
             {-kOpen, -kOpen}, {kOpen, kOpen}},
        Case{"ContradictionLeavesTheBounds", {{{1, 1}, 10, kOpen}}, {0, 0}, {2, 2}, {0, 0}, false, {0, 0}, {2, 2}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::engine
