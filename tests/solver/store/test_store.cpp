// The model store: building, queries, deletion with renumbering, copies, atomic failure and handle safety.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "quorvex.h"

namespace {

// Each test gets a fresh environment and an empty model named "store". TearDown frees the model
// before the environment it was made from.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    // The five trailing nulls are the initial column arrays (objective, lower bound, upper bound,
    // type, name); with a count of 0 none are read. NewModelTakesInitialColumns passes real ones.
    ASSERT_EQ(QVXnewmodel(env, &m, "store", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    QVXfreemodel(m);
    QVXfreeenv(env);
  }

  int count(const char* attr) {
    int v = -1;
    // A failed query leaves v at -1. The caller's comparison then fails as well, beside the
    // failure this expectation records.
    EXPECT_EQ(QVXgetintattr(m, attr, &v), 0) << attr;
    return v;
  }

  std::string varName(int j) {
    char* s = nullptr;
    // Reads one name through the list call with a one-element index array. "<null>" stands in when
    // no string comes back, so comparisons show a value instead of dereferencing null.
    EXPECT_EQ(QVXgetstrattrlist(m, "VarName", 1, &j, &s), 0);
    return s ? s : "<null>";
  }

  std::string rowName(int i) {
    char* s = nullptr;
    EXPECT_EQ(QVXgetstrattrlist(m, "ConstrName", 1, &i, &s), 0);
    return s ? s : "<null>";
  }

  // Rows of the linear parts as (column, value) lists.
  std::vector<std::vector<std::pair<int, double>>> rows() {
    // Two passes: the first call with null index and value arrays only reports nnz, which then
    // sizes the buffers for the second. The last two arguments are the first row and the row
    // count, as with QVXgetvars (1, 2) below.
    int n = count("NumConstrs"), nnz = -1;
    std::vector<int> beg(n + 1);
    EXPECT_EQ(QVXgetconstrs(m, &nnz, beg.data(), nullptr, nullptr, 0, n), 0);
    std::vector<int> ind(nnz);
    std::vector<double> val(nnz);
    EXPECT_EQ(QVXgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, n), 0);
    // The loop reads beg[i + 1] for every row, so the end of the last row is set here from nnz.
    // For smallModel, beg becomes {0, 2, 4, 5}.
    beg[n] = nnz;
    std::vector<std::vector<std::pair<int, double>>> out(n);
    for (int i = 0; i < n; ++i)
      for (int k = beg[i]; k < beg[i + 1]; ++k) out[i].emplace_back(ind[k], val[k]);
    return out;
  }

  // x0 + 2 x1 <= 4 (r0), x1 + x2 >= 1 (r1), x0 = 3 (r2), with named columns x0..x2.
  void smallModel() {
    // Every column gets objective 1, bounds 0..10 and type 'C'. In the range form, a lower side of
    // -QVX_INFINITY makes r0 a <= row, an open upper side makes r1 a >= row, and equal sides make
    // r2 an equality.
    for (const char* name : {"x0", "x1", "x2"}) ASSERT_EQ(QVXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 10.0, 'C', name), 0);
    int i0[] = {0, 1}, i1[] = {1, 2}, i2[] = {0};
    double v0[] = {1, 2}, v1[] = {1, 1}, v2[] = {1};
    ASSERT_EQ(QVXaddrangeconstr(m, 2, i0, v0, -QVX_INFINITY, 4, "r0"), 0);
    ASSERT_EQ(QVXaddrangeconstr(m, 2, i1, v1, 1, QVX_INFINITY, "r1"), 0);
    ASSERT_EQ(QVXaddrangeconstr(m, 1, i2, v2, 3, 3, "r2"), 0);
  }

  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
};

using Row = std::vector<std::pair<int, double>>;

TEST_F(Store, BuildAndQueryRowsAndColumns) {
  smallModel();
  EXPECT_EQ(count("NumVars"), 3);
  EXPECT_EQ(count("NumConstrs"), 3);
  // 2 + 2 + 1 entries over the three rows.
  EXPECT_EQ(count("NumNZs"), 5);
  EXPECT_EQ(rows(), (std::vector<Row>{{{0, 1}, {1, 2}}, {{1, 1}, {2, 1}}, {{0, 1}}}));

  int nnz = -1, beg[2];
  // Asks for 2 columns starting at column 1. Column x1 appears in r0 (2) and r1 (1), and x2 in r1
  // (1), so nnz is 3, beg is {0, 2}, ind is {0, 1, 1} and val is {2, 1, 1}: the rows seen column
  // by column.
  ASSERT_EQ(QVXgetvars(m, &nnz, beg, nullptr, nullptr, 1, 2), 0);
  EXPECT_EQ(nnz, 3);
  int ind[3];
  double val[3];
  ASSERT_EQ(QVXgetvars(m, &nnz, beg, ind, val, 1, 2), 0);
  EXPECT_EQ(beg[0], 0);
  EXPECT_EQ(beg[1], 2);
  EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(std::vector<double>(val, val + 3), (std::vector<double>{2, 1, 1}));

  double c = -1;
  // Row first, then column: r0 holds 2 x1.
  ASSERT_EQ(QVXgetcoeff(m, 0, 1, &c), 0);
  EXPECT_EQ(c, 2);
  // A position with no stored entry reads as 0 and still returns success.
  ASSERT_EQ(QVXgetcoeff(m, 2, 2, &c), 0);
  EXPECT_EQ(c, 0);
  // With 3 rows, row index 3 is past the end. A negative column gets the column error instead.
  EXPECT_EQ(QVXgetcoeff(m, 3, 0, &c), QVX_MODEL_INVALID_ROW_IDX);
  EXPECT_EQ(QVXgetcoeff(m, 0, -1, &c), QVX_MODEL_INVALID_COL_IDX);
}

TEST_F(Store, ColumnEntriesAndCoefficientChangesReachTheRows) {
  smallModel();
  int rowsOfNew[] = {2, 0};
  double vals[] = {5, 7};
  // Column y becomes index 3 with 5 in r2 and 7 in r0.
  ASSERT_EQ(QVXaddvar(m, 2, rowsOfNew, vals, 0, 0, 1, 'B', "y"), 0);
  // Worked out: (0,0) 1 -> 9, (1,0) is new with 4, (0,3) drops the 7 that y put in r0, and (0,1) 2
  // -> 6. The new entry appears after r1's existing ones, so rows keep entries in insertion order,
  // not column order.
  int r[] = {0, 1, 0, 0}, c[] = {0, 0, 3, 1};
  double v[] = {9, 4, 0, 6};  // change, insert, remove, change
  ASSERT_EQ(QVXchgcoeffs(m, 4, r, c, v), 0);
  EXPECT_EQ(rows(), (std::vector<Row>{{{0, 9}, {1, 6}}, {{1, 1}, {2, 1}, {0, 4}}, {{0, 1}, {3, 5}}}));
  // 5 entries plus y's 2, plus 1 inserted, minus 1 removed, gives 7.
  EXPECT_EQ(count("NumNZs"), 7);
  // The later of two changes of one position wins.
  int rr[] = {2, 2}, cc[] = {2, 2};
  double vv[] = {1, 8};
  // (2,2) starts empty: the 1 inserts it and the 8 then overwrites it within the same call.
  ASSERT_EQ(QVXchgcoeffs(m, 2, rr, cc, vv), 0);
  double got = 0;
  ASSERT_EQ(QVXgetcoeff(m, 2, 2, &got), 0);
  EXPECT_EQ(got, 8);
}

TEST_F(Store, BlockCallsUseDefaultsForNullArrays) {
  // Three columns with no entries and every attribute array null, so each column takes its default
  // value.
  ASSERT_EQ(QVXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int idx[] = {0, 1, 2};
  double lb[3], ub[3], obj[3];
  char vt[3];
  ASSERT_EQ(QVXgetdblattrlist(m, "LB", 3, idx, lb), 0);
  ASSERT_EQ(QVXgetdblattrlist(m, "UB", 3, idx, ub), 0);
  ASSERT_EQ(QVXgetdblattrlist(m, "Obj", 3, idx, obj), 0);
  ASSERT_EQ(QVXgetcharattrlist(m, "VType", 3, idx, vt), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(lb[j], 0);
    EXPECT_EQ(ub[j], QVX_INFINITY);
    EXPECT_EQ(obj[j], 0);
    EXPECT_EQ(vt[j], 'C');
    EXPECT_EQ(varName(j), "");
  }
  // With 3 entries and beg {0, 2}, row 0 takes ind[0..1] (columns 0 and 2, value 1 each) and row 1
  // takes ind[2] (column 1, value 3). Null sides leave both sides of both rows open.
  int beg[] = {0, 2};
  int ind[] = {0, 2, 1};
  double val[] = {1, 1, 3};
  ASSERT_EQ(QVXaddrangeconstrs(m, 2, 3, beg, ind, val, nullptr, nullptr, nullptr), 0);
  double lhs[2], rhs[2];
  int r[] = {0, 1};
  ASSERT_EQ(QVXgetdblattrlist(m, "LHS", 2, r, lhs), 0);
  ASSERT_EQ(QVXgetdblattrlist(m, "RHS", 2, r, rhs), 0);
  EXPECT_EQ(lhs[0], -QVX_INFINITY);
  EXPECT_EQ(rhs[1], QVX_INFINITY);
  EXPECT_EQ(rows(), (std::vector<Row>{{{0, 1}, {2, 1}}, {{1, 3}}}));
  // Counts of zero with the arrays a caller allocates for zero elements.
  ASSERT_EQ(QVXaddvars(m, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(QVXaddrangeconstrs(m, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The empty calls add nothing.
  EXPECT_EQ(count("NumVars"), 3);
}

TEST_F(Store, BoundsAtOrBeyondInfinityAreOpenAndNaNIsRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  // Objective 0, lower bound IEEE -infinity, upper bound 1e21 (beyond QVX_INFINITY) and a
  // lower-case type. The bounds read back as -QVX_INFINITY and QVX_INFINITY, and the type as 'C'.
  ASSERT_EQ(QVXaddvar(m, 0, nullptr, nullptr, 0, -inf, 1e21, 'c', nullptr), 0);
  int j = 0;
  double lb, ub;
  QVXgetdblattrlist(m, "LB", 1, &j, &lb);
  QVXgetdblattrlist(m, "UB", 1, &j, &ub);
  EXPECT_EQ(lb, -QVX_INFINITY);
  EXPECT_EQ(ub, QVX_INFINITY);
  char t;
  QVXgetcharattrlist(m, "VType", 1, &j, &t);
  EXPECT_EQ(t, 'C');

  const double nan = std::nan("");
  int ind[] = {0};
  double bad[] = {nan};
  // NaN is refused wherever it appears: here as a lower bound, next as an objective, then as a row
  // coefficient and as a row side.
  EXPECT_EQ(QVXaddvar(m, 0, nullptr, nullptr, 0, nan, 1, 'C', nullptr), QVX_MODEL_INPUT_ERROR);
  EXPECT_EQ(QVXaddvar(m, 0, nullptr, nullptr, nan, 0, 1, 'C', nullptr), QVX_MODEL_INPUT_ERROR);
  EXPECT_EQ(QVXaddrangeconstr(m, 1, ind, bad, 0, 1, "r"), QVX_MODEL_INPUT_ERROR);
  EXPECT_EQ(QVXaddrangeconstr(m, 0, nullptr, nullptr, nan, 1, "r"), QVX_MODEL_INPUT_ERROR);
  // The refused calls added nothing: only the first column exists and there are no rows.
  EXPECT_EQ(count("NumVars"), 1);
  EXPECT_EQ(count("NumConstrs"), 0);
  // lb > ub is kept: it is how an infeasible constant row arrives.
  ASSERT_EQ(QVXaddrangeconstr(m, 0, nullptr, nullptr, -QVX_INFINITY, -1, "false"), 0);
}

// One failing call per case. what becomes the generated test name, code is the error the call must
// return, and call makes it on the fixture model.
struct BadAdd {
  const char* what;
  int code;
  int (*call)(QVXmodel*);
};

class AtomicFailure : public Store, public ::testing::WithParamInterface<BadAdd> {};

TEST_P(AtomicFailure, ChangesNothing) {
  smallModel();
  // A type 1 SOS over x0 and x1 with weights 1 and 2, so the SOS count can also be checked as
  // unchanged. The temporary vectors live until the end of the full expression, so their data()
  // pointers stay valid during the call.
  ASSERT_EQ(QVXaddsos(m, 1, 2, std::vector<int>{1}.data(), std::vector<int>{0}.data(),
                      std::vector<int>{0, 1}.data(), std::vector<double>{1, 2}.data()),
            0);
  // The counts of every kind and this snapshot of the rows must be unchanged after the failing
  // call. A call that applied its valid leading part before failing would show up as a difference.
  auto before = rows();
  EXPECT_EQ(GetParam().call(m), GetParam().code) << GetParam().what;
  EXPECT_EQ(count("NumVars"), 3);
  EXPECT_EQ(count("NumConstrs"), 3);
  EXPECT_EQ(count("NumSOS"), 1);
  EXPECT_EQ(count("NumGenConstrs"), 0);
  EXPECT_EQ(count("NumPsdVars"), 0);
  EXPECT_EQ(rows(), before);
}

// The first two columns are valid; only the third has a NaN lower bound, so none of the three may
// be kept.
int addVarsBadLast(QVXmodel* m) {
  double lb[] = {0, 0, std::nan("")};
  return QVXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, lb, nullptr, nullptr, nullptr);
}
// 'C' and 'I' are accepted types; only the last one is refused.
int addVarsBadType(QVXmodel* m) {
  char t[] = {'C', 'I', 'x'};
  return QVXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, t, nullptr);
}
// The model has rows 0..2, so the entry in row 7 fails after the valid entry in row 0.
int addVarBadRow(QVXmodel* m) {
  int rows[] = {0, 7};
  double v[] = {1, 1};
  return QVXaddvar(m, 2, rows, v, 0, 0, 1, 'C', "y");
}
// The second row starts at ind[1], which is -1.
int addRowsBadSecondRow(QVXmodel* m) {
  int beg[] = {0, 1}, ind[] = {0, -1};
  double val[] = {1, 1};
  return QVXaddrangeconstrs(m, 2, 2, beg, ind, val, nullptr, nullptr, nullptr);
}
// Column 2 appears twice in one row; this is refused rather than summed.
int addRowRepeatedColumn(QVXmodel* m) {
  int ind[] = {2, 0, 2};
  double val[] = {1, 1, 1};
  return QVXaddrangeconstr(m, 3, ind, val, 0, 1, "dup");
}
// A name of 256 characters.
int addRowLongName(QVXmodel* m) { return QVXaddrangeconstr(m, 0, nullptr, nullptr, 0, 1, std::string(256, 'n').c_str()); }
// The first set's type 1 is accepted; the second set's type 3 is refused.
int addSosBadType(QVXmodel* m) {
  int types[] = {1, 3}, beg[] = {0, 1}, ind[] = {0, 1};
  double w[] = {1, 2};
  return QVXaddsos(m, 2, 2, types, beg, ind, w);
}
// A type 2 set whose two weights are equal.
int addSosEqualWeights(QVXmodel* m) {
  int types[] = {2}, beg[] = {0}, ind[] = {0, 1};
  double w[] = {1, 1};
  return QVXaddsos(m, 1, 2, types, beg, ind, w);
}
int addIndicatorBadSense(QVXmodel* m) {
  int ind[] = {1};
  double val[] = {1};
  return QVXaddgenconstrIndicator(m, "g", 0, 1, 1, ind, val, '!', 1);
}
// Indicator variable -1.
int addIndicatorBadBinvar(QVXmodel* m) { return QVXaddgenconstrIndicator(m, "g", -1, 1, 0, nullptr, nullptr, '<', 1); }
int addQConstrBadSense(QVXmodel* m) {
  int q[] = {0};
  double v[] = {1};
  return QVXaddqconstr(m, 0, nullptr, nullptr, 1, q, q, v, 'x', 1, "q");
}
// The second term's row index is 3, past columns 0..2.
int addQpTermBadIndex(QVXmodel* m) {
  int r[] = {0, 3}, c[] = {0, 0};
  double v[] = {1, 1};
  return QVXaddqpterms(m, 2, r, c, v);
}
// DeletingRowsOfEveryTypeKeepsTheOtherKinds gets positions 0 and 3 accepted by the same call
// shape, so 4 is past the end.
int addPsdVarBadPosition(QVXmodel* m) {
  int pos[] = {0, 4};
  double v[] = {1, 1};
  return QVXaddpsdvar(m, 2, 2, pos, v, "X");
}
// The row refers to semidefinite variable 0, but this model has none.
int addPsdRowUnknownVar(QVXmodel* m) {
  int var[] = {0}, beg[] = {0}, pos[] = {0};
  double v[] = {1};
  return QVXaddrangepsdconstr(m, 0, 1, 1, nullptr, nullptr, var, beg, pos, v, 0, 1, "p");
}
// The first change, to (0,0), is valid; the rows snapshot proves it was not applied when column 3
// failed.
int changeCoeffBadColumn(QVXmodel* m) {
  int r[] = {0, 0}, c[] = {0, 3};
  double v[] = {5, 5};
  return QVXchgcoeffs(m, 2, r, c, v);
}
// Column 0 is valid and column 3 is not, so nothing may be deleted.
int deleteVarsOutOfRange(QVXmodel* m) {
  int ind[] = {0, 3};
  return QVXdelvars(m, 2, ind);
}
// Row 1 is named twice.
int deleteRowsRepeated(QVXmodel* m) {
  int ind[] = {1, 1};
  return QVXdelconstrs(m, 2, ind);
}
// Sides no point meets and coefficients at the infinity threshold: the engines assert on both.
int addVarLowerPlusInfinity(QVXmodel* m) { return QVXaddvar(m, 0, nullptr, nullptr, 0, 1e20, 1e20, 'C', "y"); }
// Both bounds are -infinity, so the column has no point it can take.
int addVarUpperMinusInfinity(QVXmodel* m) {
  return QVXaddvar(m, 0, nullptr, nullptr, 0, -INFINITY, -INFINITY, 'C', "y");
}
// Objective coefficient 1e30.
int addVarHugeObjective(QVXmodel* m) { return QVXaddvar(m, 0, nullptr, nullptr, 1e30, 0, 1, 'B', "y"); }
// Both sides are 1e30, so the row can never be met.
int addRowLowerPlusInfinity(QVXmodel* m) {
  int ind[] = {0, 1};
  double val[] = {1, 1};
  return QVXaddrangeconstr(m, 2, ind, val, 1e30, 1e30, "r");
}
int addRowHugeCoefficient(QVXmodel* m) {
  int ind[] = {0, 1};
  double val[] = {1, -1e20};
  return QVXaddrangeconstr(m, 2, ind, val, 0, 1, "r");
}
// An equality with a right-hand side of -infinity.
int addQConstrRhsMinusInfinityBelow(QVXmodel* m) {
  int q[] = {0};
  double v[] = {1};
  return QVXaddqconstr(m, 0, nullptr, nullptr, 1, q, q, v, '=', -INFINITY, "q");
}
// A >= indicator row with a right-hand side of 1e25.
int addIndicatorRhsPlusInfinityAbove(QVXmodel* m) {
  int ind[] = {1};
  double val[] = {1};
  return QVXaddgenconstrIndicator(m, "g", 0, 1, 1, ind, val, '>', 1e25);
}
// The first value is valid; the second, +infinity, is refused.
int setLowerBoundPlusInfinity(QVXmodel* m) {
  int ind[] = {0, 1};
  double v[] = {0.5, INFINITY};
  return QVXsetdblattrlist(m, "LB", 2, ind, v);
}
int setObjectiveHuge(QVXmodel* m) {
  int ind[] = {0, 1};
  double v[] = {2, -1e21};
  return QVXsetdblattrlist(m, "Obj", 2, ind, v);
}

// A count of 2 with null arrays is refused, while a count of 0 with null arrays is accepted in
// BlockCallsUseDefaultsForNullArrays.
int nullArrayWithCount(QVXmodel* m) { return QVXaddrangeconstr(m, 2, nullptr, nullptr, 0, 1, "r"); }
int negativeCount(QVXmodel* m) { return QVXaddvars(m, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }

// Each case is named from its label with every non-alphanumeric character dropped. For example,
// "NaN bound in the last column" becomes "NaNboundinthelastcolumn", so labels must stay distinct
// after that stripping.
INSTANTIATE_TEST_SUITE_P(
    Store, AtomicFailure,
    ::testing::Values(BadAdd{"NaN bound in the last column", QVX_MODEL_INPUT_ERROR, addVarsBadLast},
                      BadAdd{"unknown type in the last column", QVX_MODEL_INPUT_ERROR, addVarsBadType},
                      BadAdd{"column entry in a missing row", QVX_MODEL_INVALID_ROW_IDX, addVarBadRow},
                      BadAdd{"negative column in the second row", QVX_MODEL_INVALID_COL_IDX, addRowsBadSecondRow},
                      BadAdd{"repeated column in a row", QVX_MODEL_INPUT_ERROR, addRowRepeatedColumn},
                      BadAdd{"name too long", QVX_MODEL_INVALID_ROW_NAME, addRowLongName},
                      BadAdd{"SOS type 3 in the second set", QVX_MODEL_INVALID_SOS_TYPE, addSosBadType},
                      BadAdd{"equal SOS weights", QVX_MODEL_INPUT_ERROR, addSosEqualWeights},
                      BadAdd{"indicator sense", QVX_MODEL_INPUT_ERROR, addIndicatorBadSense},
                      BadAdd{"indicator variable", QVX_MODEL_INVALID_INDICATOR_COL_IDX, addIndicatorBadBinvar},
                      BadAdd{"quadratic row sense", QVX_MODEL_INPUT_ERROR, addQConstrBadSense},
                      BadAdd{"objective term index", QVX_MODEL_INVALID_COL_IDX, addQpTermBadIndex},
                      BadAdd{"matrix position", QVX_MODEL_INVALID_SYM_MAT_ROW_IDX, addPsdVarBadPosition},
                      BadAdd{"semidefinite variable", QVX_MODEL_INVALID_SYM_MAT_IDX, addPsdRowUnknownVar},
                      BadAdd{"coefficient change", QVX_MODEL_INVALID_COL_IDX, changeCoeffBadColumn},
                      BadAdd{"deleted column out of range", QVX_MODEL_INVALID_COL_IDX, deleteVarsOutOfRange},
                      BadAdd{"deleted row twice", QVX_MODEL_INPUT_ERROR, deleteRowsRepeated},
                      BadAdd{"lower bound of +infinity", QVX_MODEL_INPUT_ERROR, addVarLowerPlusInfinity},
                      BadAdd{"upper bound of -infinity", QVX_MODEL_INPUT_ERROR, addVarUpperMinusInfinity},
                      BadAdd{"objective of 1e30", QVX_MODEL_INPUT_ERROR, addVarHugeObjective},
                      BadAdd{"row lower side of 1e30", QVX_MODEL_INPUT_ERROR, addRowLowerPlusInfinity},
                      BadAdd{"row coefficient of -1e20", QVX_MODEL_INPUT_ERROR, addRowHugeCoefficient},
                      BadAdd{"quadratic equality with -infinity", QVX_MODEL_INPUT_ERROR, addQConstrRhsMinusInfinityBelow},
                      BadAdd{"indicator at least 1e25", QVX_MODEL_INPUT_ERROR, addIndicatorRhsPlusInfinityAbove},
                      BadAdd{"LB set to +infinity", QVX_MODEL_INPUT_ERROR, setLowerBoundPlusInfinity},
                      BadAdd{"Obj set to -1e21", QVX_MODEL_INPUT_ERROR, setObjectiveHuge},
                      BadAdd{"NULL array", QVX_INVALID_ARGUMENT, nullArrayWithCount},
                      BadAdd{"negative count", QVX_INVALID_ARGUMENT, negativeCount}),
    [](const ::testing::TestParamInfo<BadAdd>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

TEST_F(Store, DeletingColumnsRenumbersEverythingThatRefersToThem) {
  smallModel();
  // Objective terms (0,2) = 1 and (2,2) = 3.
  int q[] = {0, 2}, qc[] = {2, 2};
  double qv[] = {1, 3};
  ASSERT_EQ(QVXaddqpterms(m, 2, q, qc, qv), 0);
  // One type 1 set over x0, x1 and x2 with weights 1, 2 and 3.
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1, 2};
  double w[] = {1, 2, 3};
  ASSERT_EQ(QVXaddsos(m, 1, 3, types, beg, ind, w), 0);
  // Indicator g: column 1 at value 0 forces x0 + x2 <= 2.
  int gi[] = {0, 2};
  double gv[] = {1, 1};
  ASSERT_EQ(QVXaddgenconstrIndicator(m, "g", 1, 0, 2, gi, gv, '<', 2), 0);

  int binvar = 1;
  // The indicator's own variable cannot be deleted, and the refused call leaves every column in
  // place.
  EXPECT_EQ(QVXdelvars(m, 1, &binvar), QVX_MODEL_INVALID_INDICATOR_COL_IDX);

  int del = 0;
  // Removing x0 shifts x1 and x2 down by one. r0 keeps only 2 x1 (now column 0), r1 becomes
  // columns 0 and 1, and r2, which held only x0, stays as an empty row rather than being deleted.
  ASSERT_EQ(QVXdelvars(m, 1, &del), 0);
  EXPECT_EQ(count("NumVars"), 2);
  EXPECT_EQ(varName(0), "x1");
  EXPECT_EQ(varName(1), "x2");
  EXPECT_EQ(rows(), (std::vector<Row>{{{0, 2}}, {{0, 1}, {1, 1}}, {}}));

  int nq = -1, qr[2], qcc[2];
  double qvv[2];
  // The term (0,2) touched x0 and is dropped; (2,2) becomes (1,1) with value 3.
  ASSERT_EQ(QVXgetq(m, &nq, qr, qcc, qvv), 0);
  ASSERT_EQ(nq, 1);
  EXPECT_EQ(qr[0], 1);
  EXPECT_EQ(qcc[0], 1);
  EXPECT_EQ(qvv[0], 3);

  int nnz = -1, type = 0, sbeg = -1, sind[3];
  double sw[3];
  // The set keeps its surviving members, now columns 0 and 1, with their weights 2 and 3.
  ASSERT_EQ(QVXgetsos(m, &nnz, &type, &sbeg, sind, sw, 0, 1), 0);
  EXPECT_EQ(nnz, 2);
  EXPECT_EQ(sind[0], 0);
  EXPECT_EQ(sind[1], 1);
  EXPECT_EQ(sw[1], 3);

  int bv = -1, bval = -1, gn = -1, gind[2];
  double gval[2], rhs = 0;
  char sense = 0;
  // Column 1 becomes 0. The x0 term is dropped and the x2 term moves to column 1, leaving one
  // term.
  ASSERT_EQ(QVXgetgenconstrIndicator(m, 0, &bv, &bval, &gn, gind, gval, &sense, &rhs), 0);
  EXPECT_EQ(bv, 0);
  EXPECT_EQ(bval, 0);
  EXPECT_EQ(gn, 1);
  EXPECT_EQ(gind[0], 1);
  EXPECT_EQ(sense, '<');
  EXPECT_EQ(rhs, 2);
  EXPECT_EQ(count("NumSOS"), 1);
  EXPECT_EQ(count("NumGenConstrs"), 1);
}

TEST_F(Store, DeletingRowsOfEveryTypeKeepsTheOtherKinds) {
  smallModel();
  int q[] = {0};
  double v[] = {1};
  // Linear, quadratic and semidefinite rows share one index space and NumConstrs: this quadratic
  // row (x0 + x0*x0 <= 4) becomes index 3.
  ASSERT_EQ(QVXaddqconstr(m, 1, q, v, 1, q, q, v, '<', 4, "q3"), 0);
  int pos[] = {0, 3};
  double pv[] = {1, 1};
  // Positions 0 and 3 each hold 1.
  ASSERT_EQ(QVXaddpsdvar(m, 2, 2, pos, pv, "X"), 0);
  int var[] = {0}, vbeg[] = {0}, ppos[] = {1};
  double pval[] = {2};
  // No linear part and one term on semidefinite variable 0 at position 1, with value 2 and both
  // sides 1. It takes index 4.
  ASSERT_EQ(QVXaddrangepsdconstr(m, 0, 1, 1, nullptr, nullptr, var, vbeg, ppos, pval, 1, 1, "p4"), 0);
  EXPECT_EQ(count("NumConstrs"), 5);
  EXPECT_EQ(count("NumQConstrs"), 1);
  EXPECT_EQ(count("NumPsdConstrs"), 1);

  int del[] = {0, 2};
  // Deleting r0 and r2 moves r1 to 0, q3 to 1 and p4 to 2.
  ASSERT_EQ(QVXdelconstrs(m, 2, del), 0);
  EXPECT_EQ(count("NumConstrs"), 3);
  EXPECT_EQ(rowName(0), "r1");
  EXPECT_EQ(rowName(1), "q3");
  EXPECT_EQ(rowName(2), "p4");
  int qi = -1;
  // The kind-specific look-up also returns the shared index.
  ASSERT_EQ(QVXgetqconstrbyname(m, "q3", &qi), 0);
  EXPECT_EQ(qi, 1);
  int nl = -1, nq = -1, qr, qc;
  double qv;
  // Quadratic queries take shared indices: row 1 reports its one term, while row 0, a linear row,
  // reports zero terms rather than an error.
  ASSERT_EQ(QVXgetqconstr(m, 1, &nl, nullptr, nullptr, &nq, &qr, &qc, &qv), 0);
  EXPECT_EQ(nq, 1);
  ASSERT_EQ(QVXgetqconstr(m, 0, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(nq, 0);
  double bound = 0;
  int psdRow = 2;
  // PsdCLHS is indexed by the shared row index too.
  ASSERT_EQ(QVXgetdblattrlist(m, "PsdCLHS", 1, &psdRow, &bound), 0);
  EXPECT_EQ(bound, 1);
  int all[] = {0, 1, 2};
  // Rows go, but the semidefinite variable and the columns stay.
  ASSERT_EQ(QVXdelconstrs(m, 3, all), 0);
  EXPECT_EQ(count("NumQConstrs"), 0);
  EXPECT_EQ(count("NumPsdConstrs"), 0);
  EXPECT_EQ(count("NumPsdVars"), 1);
  EXPECT_EQ(count("NumVars"), 3);
}

TEST_F(Store, DeletingSosAndIndicatorsClosesTheGaps) {
  smallModel();
  // Three one-member sets: types 1, 2 and 1 on x0, x1 and x2.
  int types[] = {1, 2, 1}, beg[] = {0, 1, 2}, ind[] = {0, 1, 2};
  double w[] = {1, 1, 1};
  ASSERT_EQ(QVXaddsos(m, 3, 3, types, beg, ind, w), 0);
  for (const char* name : {"g0", "g1", "g2"}) ASSERT_EQ(QVXaddgenconstrIndicator(m, name, 0, 1, 0, nullptr, nullptr, '=', 0), 0);
  // The same index array serves both deletions: entries 0 and 2 go, and each survivor moves down
  // to 0.
  int del[] = {0, 2};
  ASSERT_EQ(QVXdelsos(m, 2, del), 0);
  ASSERT_EQ(QVXdelgenconstrs(m, 2, del), 0);
  int nnz, type, sb, si;
  double sw;
  // The surviving set is the old second one: type 2 on x1.
  ASSERT_EQ(QVXgetsos(m, &nnz, &type, &sb, &si, &sw, 0, 1), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(si, 1);
  int g = 0;
  char* name = nullptr;
  ASSERT_EQ(QVXgetstrattrlist(m, "GenConstrName", 1, &g, &name), 0);
  EXPECT_STREQ(name, "g1");
  EXPECT_EQ(QVXgetsos(m, &nnz, &type, &sb, &si, &sw, 1, 1), QVX_MODEL_INVALID_SOS_IDX);
  EXPECT_EQ(QVXgetgenconstrIndicator(m, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QVX_MODEL_INVALID_INDICATOR_ROW_IDX);
}

TEST_F(Store, NamesAreFoundByKindAndUnknownNamesAreMinusOne) {
  smallModel();
  int q[] = {0};
  double v[] = {1};
  // This quadratic row takes shared index 3. Each look-up searches only its own kind, so the
  // linear r1 is found at 1 and this row at 3.
  ASSERT_EQ(QVXaddqconstr(m, 0, nullptr, nullptr, 1, q, q, v, '<', 1, "r1"), 0);  // same name as linear row 1
  int idx = -5;
  ASSERT_EQ(QVXgetvarbyname(m, "x2", &idx), 0);
  EXPECT_EQ(idx, 2);
  ASSERT_EQ(QVXgetconstrbyname(m, "r1", &idx), 0);
  EXPECT_EQ(idx, 1);
  ASSERT_EQ(QVXgetqconstrbyname(m, "r1", &idx), 0);
  EXPECT_EQ(idx, 3);
  // An unknown name is not an error: the call succeeds and stores -1.
  ASSERT_EQ(QVXgetvarbyname(m, "nope", &idx), 0);
  EXPECT_EQ(idx, -1);
  ASSERT_EQ(QVXgetconstrbyname(m, "", &idx), 0);
  EXPECT_EQ(idx, -1);
  // Renaming and deleting keep the look-up right.
  int j = 2;
  const char* renamed = "z";
  // Renaming x2 to z means the old name no longer finds it.
  ASSERT_EQ(QVXsetstrattrlist(m, "VarName", 1, &j, &renamed), 0);
  ASSERT_EQ(QVXgetvarbyname(m, "x2", &idx), 0);
  EXPECT_EQ(idx, -1);
  int del = 0;
  // Deleting x0 moves z from 2 to 1, and the look-up follows it.
  ASSERT_EQ(QVXdelvars(m, 1, &del), 0);
  ASSERT_EQ(QVXgetvarbyname(m, "z", &idx), 0);
  EXPECT_EQ(idx, 1);
  // A name added after the index was built is found too.
  ASSERT_EQ(QVXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "late"), 0);
  // Two columns remain after the deletion, so the new one is index 2.
  ASSERT_EQ(QVXgetvarbyname(m, "late", &idx), 0);
  EXPECT_EQ(idx, 2);
}

TEST_F(Store, QuadraticTermsAreKeptAsGiven) {
  smallModel();
  int r[] = {0, 1, 1}, c[] = {1, 0, 1};
  double v[] = {1, 2, 3};
  // (0,1) and (1,0) are stored as separate terms, with no merging or mirroring.
  ASSERT_EQ(QVXaddqpterms(m, 3, r, c, v), 0);
  // Adding (0,1) = 1 again appends a fourth term rather than summing into the first.
  ASSERT_EQ(QVXaddqpterms(m, 1, r, c, v), 0);
  int nq = -1;
  ASSERT_EQ(QVXgetq(m, &nq, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(nq, 4);
  std::vector<int> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  ASSERT_EQ(QVXgetq(m, &nq, qr.data(), qc.data(), qv.data()), 0);
  EXPECT_EQ(qr, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(qc, (std::vector<int>{1, 0, 1, 1}));
  EXPECT_EQ(qv, (std::vector<double>{1, 2, 3, 1}));
  ASSERT_EQ(QVXdelq(m), 0);
  ASSERT_EQ(QVXgetq(m, &nq, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(nq, 0);
  // Clearing an empty objective part also succeeds.
  ASSERT_EQ(QVXdelq(m), 0);
}

TEST_F(Store, CopiesAreDeepAndIndependent) {
  smallModel();
  int j = 0;
  double x = 3.5;
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &x), 0);
  ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "Method", 2), 0);
  // The copy gets its own environment, which carries the Method value 2 set on the original's.
  QVXmodel* copy = QVXcopymodel(m);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(QVXgetenv(copy), QVXgetenv(m));
  int method = -9;
  ASSERT_EQ(QVXgetintparam(QVXgetenv(copy), "Method", &method), 0);
  EXPECT_EQ(method, 2);

  // An extra column, coefficient (0,0) set to 42 and Method 0: none of these may reach the
  // original.
  ASSERT_EQ(QVXaddvar(copy, 0, nullptr, nullptr, 0, 0, 1, 'C', "extra"), 0);
  int r[] = {0}, c[] = {0};
  double v[] = {42};
  ASSERT_EQ(QVXchgcoeffs(copy, 1, r, c, v), 0);
  ASSERT_EQ(QVXsetintparam(QVXgetenv(copy), "Method", 0), 0);
  EXPECT_EQ(count("NumVars"), 3);
  double coef = 0;
  ASSERT_EQ(QVXgetcoeff(m, 0, 0, &coef), 0);
  EXPECT_EQ(coef, 1);
  ASSERT_EQ(QVXgetintparam(QVXgetenv(m), "Method", &method), 0);
  EXPECT_EQ(method, 2);
  double start = 0;
  ASSERT_EQ(QVXgetdblattrlist(copy, "Start", 1, &j, &start), 0);
  EXPECT_EQ(start, 3.5);
  // The copy must stay usable after its source is freed. m is cleared so TearDown does not free
  // the same handle again.
  QVXfreemodel(m);
  m = nullptr;
  int n = 0;
  ASSERT_EQ(QVXgetintattr(copy, "NumVars", &n), 0);
  EXPECT_EQ(n, 4);
  QVXfreemodel(copy);
}

TEST_F(Store, FreedAndForeignHandlesAreErrors) {
  QVXmodel* other = nullptr;
  // A second model on the same environment, freed at once so its handle is stale.
  ASSERT_EQ(QVXnewmodel(env, &other, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(QVXfreemodel(other), 0);
  int n = 0;
  // Every call on the freed handle is refused without touching memory: reads, adds and a second
  // free return QVX_INVALID_ARGUMENT, while copy and getenv return null.
  EXPECT_EQ(QVXgetintattr(other, "NumVars", &n), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXaddvar(other, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXfreemodel(other), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXcopymodel(other), nullptr);
  EXPECT_EQ(QVXgetenv(other), nullptr);
  EXPECT_EQ(QVXgetintattr(nullptr, "NumVars", &n), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXaddvar(nullptr, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), QVX_INVALID_ARGUMENT);
  // An environment pointer is not a model pointer, and a model's own environment cannot be freed.
  EXPECT_EQ(QVXgetintattr(reinterpret_cast<QVXmodel*>(env), "NumVars", &n), QVX_INVALID_ARGUMENT);
  // Asking for the model's environment and trying to free it is refused.
  EXPECT_EQ(QVXfreeenv(QVXgetenv(m)), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXsetintparam(nullptr, "Method", 1), QVX_INVALID_ARGUMENT);
}

TEST_F(Store, ShortCallsFromTwoThreadsTakeTurnsInsteadOfFailing) {
  std::atomic<int> failures{0};
  // 20000 reads here race 20000 column adds on the main thread. failures is atomic because both
  // threads increment it. No call may fail, and no add may be lost, so the final count is exactly
  // 20000.
  std::thread reader([&] {
    for (int k = 0; k < 20000; ++k) {
      int n;
      if (QVXgetintattr(m, "NumVars", &n) != 0) ++failures;
    }
  });
  for (int k = 0; k < 20000; ++k)
    if (QVXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr) != 0) ++failures;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(count("NumVars"), 20000);
}

TEST_F(Store, ModelsOutliveTheirEnvironment) {
  QVXenv* e = nullptr;
  ASSERT_EQ(QVXloadenv(&e, ""), 0);
  // The model is made with 2 columns from null arrays, so they take the defaults.
  ASSERT_EQ(QVXsetdblparam(e, "MaxTime", 5), 0);
  QVXmodel* child = nullptr;
  ASSERT_EQ(QVXnewmodel(e, &child, "child", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Freeing the environment succeeds while a model made from it is alive. That model's own
  // environment still holds MaxTime 5.
  ASSERT_EQ(QVXfreeenv(e), 0);
  double t = 0;
  ASSERT_EQ(QVXgetdblparam(QVXgetenv(child), "MaxTime", &t), 0);
  EXPECT_EQ(t, 5);
  int n = 0;
  ASSERT_EQ(QVXgetintattr(child, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  QVXmodel* again = child;
  // again starts non-null, so the check below shows that a refused call writes null to the output.
  EXPECT_EQ(QVXnewmodel(e, &again, "again", 0, nullptr, nullptr, nullptr, nullptr, nullptr), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(again, nullptr);
  QVXfreemodel(child);
}

TEST_F(Store, AnEmptyEnvironmentTakesModelsOnlyOnceStarted) {
  QVXenv* e = nullptr;
  ASSERT_EQ(QVXemptyenv(&e), 0);
  ASSERT_EQ(QVXsetintparam(e, "OutputFlag", 0), 0);
  QVXmodel* child = nullptr;
  // A model cannot be made from an environment that has not been started. A parameter set before
  // starting reaches the model's environment.
  EXPECT_EQ(QVXnewmodel(e, &child, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), QVX_INVALID_ARGUMENT);
  ASSERT_EQ(QVXstartenv(e), 0);
  ASSERT_EQ(QVXnewmodel(e, &child, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int flag = -1;
  ASSERT_EQ(QVXgetintparam(QVXgetenv(child), "OutputFlag", &flag), 0);
  EXPECT_EQ(flag, 0);
  QVXfreemodel(child);
  QVXfreeenv(e);
}

TEST_F(Store, NewModelTakesInitialColumns) {
  QVXmodel* child = nullptr;
  double obj[] = {1, 2}, ub[] = {3, 4};
  char vt[] = {'I', 'B'};
  const char* names[] = {"a", "b"};
  // The lower bound array is null, so only the upper bounds {3, 4}, the types and the names are
  // taken from arrays.
  ASSERT_EQ(QVXnewmodel(env, &child, "m", 2, obj, nullptr, ub, vt, names), 0);
  int j = 1, n = 0;
  ASSERT_EQ(QVXgetintattr(child, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  double v = 0;
  ASSERT_EQ(QVXgetdblattrlist(child, "UB", 1, &j, &v), 0);
  EXPECT_EQ(v, 4);
  ASSERT_EQ(QVXgetvarbyname(child, "b", &n), 0);
  EXPECT_EQ(n, 1);
  QVXfreemodel(child);
}

}  // namespace
