// The residue classes to which an equation of integer columns holds each of them, and the model held to them.
#include <gtest/gtest.h>

#include <CoinFinite.hpp>
#include <CoinPackedVector.hpp>
#include <OsiClpSolverInterface.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "engine/mip/integer_rows.hpp"

namespace qvx::engine {
namespace {

// A row's coefficients over every column, its lower and upper side.
using Row = std::tuple<std::vector<double>, double, double>;

const double kOpen = COIN_DBL_MAX;

// Columns with the given bounds, integer where integer[j] is set, and rows.
OsiClpSolverInterface modelOf(const std::vector<Row>& rows, const std::vector<char>& integer,
                              const std::vector<double>& lb, const std::vector<double>& ub) {
  OsiClpSolverInterface si;
  si.messageHandler()->setLogLevel(0);
  const int n = static_cast<int>(integer.size());
  for (int j = 0; j < n; ++j) si.addCol(CoinPackedVector(), lb[j], ub[j], 0.0);
  for (const auto& [a, lower, upper] : rows) {
    CoinPackedVector v;
    for (int j = 0; j < n; ++j)
      if (a[j] != 0.0) v.insert(j, a[j]);
    si.addRow(v, lower, upper);
  }
  for (int j = 0; j < n; ++j)
    if (integer[j]) si.setInteger(j);
  return si;
}

struct Case {
  const char* name;
  std::vector<Row> rows;
  std::vector<char> integer;
  std::vector<IntegerCongruence> want;
};

class Classes : public ::testing::TestWithParam<Case> {};

TEST_P(Classes, AreTheOnesTheEquationsImply) {
  const Case& c = GetParam();
  const std::vector<double> lb(c.integer.size(), -kOpen), ub(c.integer.size(), kOpen);
  const OsiClpSolverInterface si = modelOf(c.rows, c.integer, lb, ub);
  Settings s;
  s.intTol = 1e-5;
  const std::vector<IntegerCongruence> got = integerCongruences(si, static_cast<int>(c.rows.size()), c.integer, s);
  ASSERT_EQ(got.size(), c.want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].column, c.want[k].column) << k;
    EXPECT_EQ(got[k].modulus, c.want[k].modulus) << k;
    EXPECT_EQ(got[k].residue, c.want[k].residue) << k;
    EXPECT_EQ(got[k].exact, c.want[k].exact) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    IntegerRows, Classes,
    ::testing::Values(
        // 3553 x0 + 6000 x1 + 1000 x2 = 21553 in thousandths: x0 = 1 modulo 1000, the others in every class.
        Case{"thousandths", {{{3.553, 6.0, 1.0}, 21.553, 21.553}}, {1, 1, 1}, {{0, 1000.0, 1.0, true}}},
        Case{"negated", {{{-3.553, -6.0, -1.0}, -21.553, -21.553}}, {1, 1, 1}, {{0, 1000.0, 1.0, true}}},
        // 7 x0 + 10 x1 = 3: x0 = 9 (63 - 60) modulo 10, x1 = -6 = 1 modulo 7.
        Case{"both-columns", {{{7.0, 10.0}, 3.0, 3.0}}, {1, 1}, {{0, 10.0, 9.0, true}, {1, 7.0, 1.0, true}}},
        // 2 x0 + 4 x1 = 6: x0 = 3 - 2 x1 is odd; x1 takes any value.
        Case{"common-divisor", {{{2.0, 4.0}, 6.0, 6.0}}, {1, 1}, {{0, 2.0, 1.0, true}}},
        // Of x0's odd values (the first row) and x0 = 9 modulo 10 (the second), the finer class stays.
        Case{"finer-class-kept",
             {{{2.0, 4.0, 0.0}, 6.0, 6.0}, {{7.0, 0.0, 10.0}, 3.0, 3.0}},
             {1, 1, 1},
             {{0, 10.0, 9.0, true}, {2, 7.0, 1.0, true}}},
        // x2 absorbs any remainder.
        Case{"continuous-column", {{{3.553, 6.0, 1.0}, 21.553, 21.553}}, {1, 1, 0}, {}},
        // y = 1.5 by a row of its own moves 1.5 to the side: x0 = 1 modulo 1000 as above.
        Case{"continuous-column-fixed-by-a-row",
             {{{3.553, 6.0, 1.0, 1.0}, 23.053, 23.053}, {{0.0, 0.0, 0.0, 2.0}, 3.0, 3.0}},
             {1, 1, 1, 0},
             {{0, 1000.0, 1.0, true}}},
        // y = x2 + 0.25 by the second row, which taken out of the first leaves 7.106 x0 + 12 x1 + 2 x2 = 43.106.
        Case{"continuous-column-pinned-by-an-equation",
             {{{3.553, 6.0, 0.0, 1.0}, 21.803, 21.803}, {{0.0, 0.0, -2.0, 2.0}, 0.5, 0.5}},
             {1, 1, 1, 0},
             {{0, 1000.0, 1.0, true}}},
        // A pinned column beside another continuous one leaves the equation open.
        Case{"pinned-beside-another-continuous-column",
             {{{3.553, 6.0, 0.0, 1.0, 1.0}, 21.803, 21.803}, {{0.0, 0.0, -2.0, 2.0, 0.0}, 0.5, 0.5}},
             {1, 1, 1, 0, 0},
             {}},
        Case{"inequality", {{{3.553, 6.0, 1.0}, 21.553, kOpen}}, {1, 1, 1}, {}},
        // In millionths IntFeasTol's rounding of x0 alone moves the row by 12 units: points the engines take may
        // lie outside either class, which holds the model's exact points only.
        Case{"finer-than-the-tolerances",
             {{{1.234567, 2.0}, 3.0, 3.0}},
             {1, 1},
             {{0, 2000000.0, 1000000.0, false}, {1, 1234567.0, 617285.0, false}}},
        // y pinned to x0 by the first row leaves 18.115269 x0 - 2.045 x1 = 13.393269 in the second, in millionths.
        Case{"pinned-finer-than-the-tolerances",
             {{{-8.223, 0.0, -2.0}, -4.223, -4.223}, {{0.0, -2.045, -4.406}, 4.09, 4.09}},
             {1, 1, 0},
             {{0, 2045000.0, 1712001.0, false}, {1, 18115269.0, 15165450.0, false}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// x0 = 1 modulo 1000 over bounds that leave it several members, one or none.
TEST(ResidueClasses, HoldTheColumnToItsMembers) {
  const std::vector<IntegerCongruence> classes{{0, 1000.0, 1.0}};
  {
    OsiClpSolverInterface si = modelOf({}, {1}, {-kOpen}, {1500.0});
    ASSERT_TRUE(addIntegerCongruences(si, classes));
    EXPECT_EQ(si.getColUpper()[0], 1001.0);
    ASSERT_EQ(si.getNumCols(), 2);
    EXPECT_TRUE(si.isInteger(1));
    EXPECT_EQ(si.getColLower()[1], -kOpen);
    EXPECT_EQ(si.getColUpper()[1], 1.0);
    ASSERT_EQ(si.getNumRows(), 1);
    EXPECT_EQ(si.getRowLower()[0], 1.0);
    EXPECT_EQ(si.getRowUpper()[0], 1.0);
    const CoinShallowPackedVector row = si.getMatrixByRow()->getVector(0);
    ASSERT_EQ(row.getNumElements(), 2);
    EXPECT_EQ(row.getElements()[0] * row.getElements()[1], -1000.0);
  }
  {
    OsiClpSolverInterface si = modelOf({}, {1}, {2.0}, {1500.0});
    ASSERT_TRUE(addIntegerCongruences(si, classes));
    EXPECT_EQ(si.getColLower()[0], 1001.0);
    EXPECT_EQ(si.getColUpper()[0], 1001.0);
    EXPECT_EQ(si.getNumCols(), 1);
    EXPECT_EQ(si.getNumRows(), 0);
  }
  {
    OsiClpSolverInterface si = modelOf({}, {1}, {2.0}, {1000.0});
    EXPECT_FALSE(addIntegerCongruences(si, classes));
    EXPECT_EQ(si.getColLower()[0], 2.0);
    EXPECT_EQ(si.getColUpper()[0], 1000.0);
    EXPECT_EQ(si.getNumCols(), 1);
  }
}

}  // namespace
}  // namespace qvx::engine
