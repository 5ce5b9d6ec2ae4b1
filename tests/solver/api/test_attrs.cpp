// Attributes: every name's type, kind and settability; reads and writes on every kind of object; the
// solution attributes before and after a solve; errors.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvex.h"

namespace {

// The codes QVXgetattrinfo reports for an attribute's type and kind; the test compares them as
// plain ints, so each enumerator's value has to equal the library's code, not just its order.
enum Type { C = 0, I = 1, D = 2, S = 3, M = 4 };
enum Kind { Mdl = 0, Var = 1, Lin = 2, Sos = 3, QC = 4, Gen = 5, Psdv = 6, Psdc = 7 };

// One row of expectations for an attribute name; `settable` is compared against the 0 or 1 that
// QVXgetattrinfo writes.
struct AttrCase {
  const char* name;
  int type, kind;
  bool settable;
};

// 68 distinct names, 22 rows of three and a last row of two; the test below counts them through a
// set, so a repeated name here would fail that count. Aliases such as ObjConst and ObjCon, X and
// PrimalSoln, or ColName and VarName each have their own row and must report the same type and
// kind.
const AttrCase kAttrs[] = {
    {"MinSense", I, Mdl, true},        {"ModelSense", I, Mdl, true},      {"HasSolution", I, Mdl, false},
    {"HasPrimalRay", I, Mdl, false},   {"HasDualRay", I, Mdl, false},     {"NumVars", I, Mdl, false},
    {"NumConss", I, Mdl, false},       {"NumConstrs", I, Mdl, false},     {"NumQConstrs", I, Mdl, false},
    {"NumSOS", I, Mdl, false},         {"NumGenConstrs", I, Mdl, false},  {"NumEnts", I, Mdl, false},
    {"NumNZs", I, Mdl, false},         {"SPX/NumIters", I, Mdl, false},   {"IPM/NumIters", I, Mdl, false},
    {"IsInteger", I, Mdl, false},      {"IISVar", I, Var, false},         {"IISConstr", I, Lin, false},
    {"IISCol", I, Var, false},         {"IISRow", I, Lin, false},         {"ColBasis", I, Var, true},
    {"RowBasis", I, Lin, true},        {"GenConstrType", I, Gen, false},  {"Status", I, Mdl, false},
    {"Dim", I, Psdv, false},           {"NumPsdVars", I, Mdl, false},     {"NumPsdConstrs", I, Mdl, false},
    {"SolCount", I, Mdl, false},       {"ObjConst", D, Mdl, true},        {"ObjCon", D, Mdl, true},
    {"PrimalObjVal", D, Mdl, false},   {"ObjVal", D, Mdl, false},         {"DualObjVal", D, Mdl, false},
    {"PresolverTime", D, Mdl, false},  {"SolverTime", D, Mdl, false},     {"SolutionTime", D, Mdl, false},
    {"MIP/GapAbs", D, Mdl, false},     {"MIP/GapRel", D, Mdl, false},     {"LB", D, Var, true},
    {"UB", D, Var, true},              {"Obj", D, Var, true},             {"LHS", D, Lin, true},
    {"RHS", D, Lin, true},             {"QCLHS", D, QC, true},            {"QCRHS", D, QC, true},
    {"PrimalSoln", D, Var, false},     {"X", D, Var, false},              {"Xn", D, Var, false},
    {"Start", D, Var, true},           {"DualSoln", D, Lin, false},       {"Activity", D, Lin, false},
    {"ReducedCost", D, Var, false},    {"RC", D, Var, false},             {"PsdCLHS", D, Psdc, true},
    {"PsdCRHS", D, Psdc, true},        {"ProbName", S, Mdl, true},        {"ModelName", S, Mdl, true},
    {"RowName", S, Lin, true},         {"ConstrName", S, Lin, true},      {"QCName", S, QC, true},
    {"ColName", S, Var, true},         {"VarName", S, Var, true},         {"PsdVarName", S, Psdv, true},
    {"PsdCName", S, Psdc, true},       {"GenConstrName", S, Gen, true},   {"VType", C, Var, true},
    {"PsdX", M, Psdv, false},          {"PsdObj", M, Psdv, true},
};

class Attrs : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body runs; the model name "attrs" is what
  // ModelAttributesReadAndWrite reads back as ModelName.
  void SetUp() override {
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(QVXnewmodel(env, &m, "attrs", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
  // Tests that free the model themselves set `m` to null afterwards, so this never frees the same
  // model twice.
  void TearDown() override {
    QVXfreemodel(m);
    QVXfreeenv(env);
  }

  // max x0 + 2 x1 st x0 + x1 <= 4 (c0), x0 - x1 >= -2 (c1), 0 <= x <= 3; optimum x = (1, 3), objective 7.
  void smallLp() {
    // Lower bounds are passed as null and upper bounds as 3, giving the 0 <= x <= 3 of the comment
    // above.
    double obj[] = {1, 2}, ub[] = {3, 3};
    const char* names[] = {"x0", "x1"};
    ASSERT_EQ(QVXaddvars(m, 2, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, names), 0);
    // beg {0, 2} splits ind and val into rows: row 0 is x0 + x1 and row 1 is x0 - x1. Each row's
    // range is [lb, rub], so c0 is (-inf, 4] and c1 is [-2, inf).
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 1, 1, -1}, lb[] = {-QVX_INFINITY, -2}, rub[] = {4, QVX_INFINITY};
    const char* rows[] = {"c0", "c1"};
    ASSERT_EQ(QVXaddrangeconstrs(m, 2, 4, beg, ind, val, lb, rub, rows), 0);
    // -1 makes the model maximize; MinSense reads back as -1 later. Optimum: c0 caps x0 + x1 at 4
    // and x1 reaches its bound 3, so x0 = 1 and the objective is 1 + 2*3 = 7.
    ASSERT_EQ(QVXsetintattr(m, "ModelSense", -1), 0);
  }

  // Reads one entry of a per-object double attribute. It starts from NaN so that a failed read can
  // never pass as a plausible number; the EXPECT message names the attribute.
  double dbl(const char* name, int i) {
    double v = std::nan("");
    EXPECT_EQ(QVXgetdblattrlist(m, name, 1, &i, &v), 0) << name;
    return v;
  }

  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
};

// Each name is checked twice, as written and in lower case with '/' turned into '_' (for example
// "SPX/NumIters" becomes "spx_numiters"). The second lookup passes null for kind and settable, so
// those outputs are optional.
TEST_F(Attrs, EveryNameReportsItsTypeKindAndSettability) {
  std::set<std::string> names;
  for (const AttrCase& a : kAttrs) {
    SCOPED_TRACE(a.name);
    names.insert(a.name);
    int type = -1, kind = -1, settable = -1;
    ASSERT_EQ(QVXgetattrinfo(m, a.name, &type, &kind, &settable), 0);
    EXPECT_EQ(type, a.type);
    EXPECT_EQ(kind, a.kind);
    EXPECT_EQ(settable, a.settable ? 1 : 0);
    std::string lowered;
    for (const char* c = a.name; *c; ++c) lowered += *c == '/' ? '_' : static_cast<char>(std::tolower(*c));
    int type2 = -1;
    ASSERT_EQ(QVXgetattrinfo(m, lowered.c_str(), &type2, nullptr, nullptr), 0);
    EXPECT_EQ(type2, a.type);
  }
  // Equals the table's row count only while every name in kAttrs is different.
  EXPECT_EQ(names.size(), 68u);
  int type;
  // An underscore where the real name has none is refused. A null name gets the bad-name code,
  // while a null model gets the generic argument code.
  EXPECT_EQ(QVXgetattrinfo(m, "Num_Vars", &type, nullptr, nullptr), QVX_MODEL_INVALID_ATTR_NAME);
  EXPECT_EQ(QVXgetattrinfo(m, nullptr, &type, nullptr, nullptr), QVX_MODEL_INVALID_ATTR_NAME);
  EXPECT_EQ(QVXgetattrinfo(nullptr, "X", &type, nullptr, nullptr), QVX_INVALID_ARGUMENT);
}

// Before the first solve, solution values answer QVX_NO_SOLN and IIS membership answers its own
// QVX_IIS_NO_SOLN. Status, SolCount, HasSolution and iteration counts still read, as 0.
TEST_F(Attrs, SolutionAttributesNeedASolve) {
  smallLp();
  int i = 0, iv;
  double dv;
  for (const char* name : {"ObjVal", "PrimalObjVal", "DualObjVal", "MIP/GapAbs", "MIP/GapRel"})
    EXPECT_EQ(QVXgetdblattr(m, name, &dv), QVX_NO_SOLN) << name;
  for (const char* name : {"X", "PrimalSoln", "Xn", "RC", "ReducedCost"})
    EXPECT_EQ(QVXgetdblattrlist(m, name, 1, &i, &dv), QVX_NO_SOLN) << name;
  for (const char* name : {"DualSoln", "Activity"}) EXPECT_EQ(QVXgetdblattrlist(m, name, 1, &i, &dv), QVX_NO_SOLN);
  EXPECT_EQ(QVXgetintattrlist(m, "ColBasis", 1, &i, &iv), QVX_NO_SOLN);
  EXPECT_EQ(QVXgetintattrlist(m, "IISVar", 1, &i, &iv), QVX_IIS_NO_SOLN);
  for (const char* name : {"Status", "SolCount", "HasSolution", "SPX/NumIters"}) {
    ASSERT_EQ(QVXgetintattr(m, name, &iv), 0) << name;
    EXPECT_EQ(iv, 0) << name;
  }

  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXgetintattr(m, "Status", &iv), 0);
  EXPECT_EQ(iv, QVX_OPTIMAL);
  ASSERT_EQ(QVXgetdblattr(m, "ObjVal", &dv), 0);
  EXPECT_NEAR(dv, 7, 1e-9);
  EXPECT_NEAR(dbl("X", 0), 1, 1e-9);
  EXPECT_NEAR(dbl("PrimalSoln", 1), 3, 1e-9);
  EXPECT_NEAR(dbl("Xn", 1), 3, 1e-9);
  // Activity of c0 is x0 + x1 = 1 + 3 = 4. Its dual is 1, because one more unit of c0's bound lets
  // x0 rise by 1 and raises the objective by its coefficient 1.
  EXPECT_NEAR(dbl("Activity", 0), 4, 1e-9);
  EXPECT_NEAR(dbl("DualSoln", 0), 1, 1e-9);
  ASSERT_EQ(QVXgetintattr(m, "SolCount", &iv), 0);
  EXPECT_EQ(iv, 1);
  ASSERT_EQ(QVXgetintattr(m, "HasSolution", &iv), 0);
  EXPECT_EQ(iv, 1);
  int basis[2], both[] = {0, 1};
  ASSERT_EQ(QVXgetintattrlist(m, "ColBasis", 2, both, basis), 0);
  // x0 = 1 lies strictly inside [0, 3]; the expected basis code for it is 1.
  EXPECT_EQ(basis[0], 1);
  // A basis set by the user reads back until the next solve, which ends at its own.
  int atLower[] = {3, 3};
  ASSERT_EQ(QVXsetintattrlist(m, "ColBasis", 2, both, atLower), 0);
  ASSERT_EQ(QVXgetintattrlist(m, "ColBasis", 2, both, basis), 0);
  EXPECT_EQ(basis[0], 3);
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXgetintattrlist(m, "ColBasis", 2, both, basis), 0);
  EXPECT_EQ(basis[0], 1);

  // Another pool member than the first does not exist for an LP.
  ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "MIP/SolutionNumber", 1), 0);
  EXPECT_EQ(QVXgetdblattrlist(m, "Xn", 1, &i, &dv), QVX_INVALID_SOL_IDX);

  // A change of the model drops the solution; a change of a name does not.
  const char* name = "renamed";
  // Renaming is not a change of the model: ObjVal still reads afterwards.
  ASSERT_EQ(QVXsetstrattrlist(m, "VarName", 1, &i, &name), 0);
  ASSERT_EQ(QVXgetdblattr(m, "ObjVal", &dv), 0);
  double ub = 2;
  // A bound change does drop the solution. QVXreset with 0 then drops the new solve's result as
  // well, and Status goes back to QVX_UNKNOWN.
  ASSERT_EQ(QVXsetdblattrlist(m, "UB", 1, &i, &ub), 0);
  EXPECT_EQ(QVXgetdblattr(m, "ObjVal", &dv), QVX_NO_SOLN);
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXreset(m, 0), 0);
  EXPECT_EQ(QVXgetdblattr(m, "ObjVal", &dv), QVX_NO_SOLN);
  ASSERT_EQ(QVXgetintattr(m, "Status", &iv), 0);
  EXPECT_EQ(iv, QVX_UNKNOWN);
}

// With both variables integer and c0 tightened to 3.5, c1 (x0 >= x1 - 2) rules out x1 = 3, since
// that would need x0 + x1 >= 4. The best point is x = (1, 2) with objective 1 + 4 = 5. The
// relaxation reaches 6.25 at (0.75, 2.75).
TEST_F(Attrs, CleaningUpAMipSolutionGivesDuals) {
  smallLp();
  char types[] = {'I', 'I'};
  int both[] = {0, 1};
  ASSERT_EQ(QVXsetcharattrlist(m, "VType", 2, both, types), 0);
  double half = 3.5;
  int row = 0;
  ASSERT_EQ(QVXsetdblattrlist(m, "RHS", 1, &row, &half), 0);  // the relaxation is fractional now
  int status = -1;
  // Cleaning up needs a MIP solution first. The MIP solve itself gives no duals, and only the
  // cleanup makes DualSoln readable.
  EXPECT_EQ(QVXcleanupmilp(m, &status), QVX_NO_SOLN);
  ASSERT_EQ(QVXoptimize(m), 0);
  double d;
  EXPECT_EQ(QVXgetdblattrlist(m, "DualSoln", 1, &row, &d), QVX_NO_SOLN);
  ASSERT_EQ(QVXcleanupmilp(m, &status), 0);
  EXPECT_EQ(status, QVX_OPTIMAL);
  EXPECT_NEAR(dbl("X", 0), 1, 1e-9);
  EXPECT_NEAR(dbl("X", 1), 2, 1e-9);
  ASSERT_EQ(QVXgetdblattrlist(m, "DualSoln", 1, &row, &d), 0);
  double obj = 0;
  ASSERT_EQ(QVXgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 5, 1e-9);
}

// On a feasible model the IIS run answers QVX_IIS_FEASIBLE and leaves membership unreadable.
TEST_F(Attrs, IISMembershipReadsAfterAnIISRun) {
  smallLp();
  EXPECT_EQ(QVXcomputeIIS(m), QVX_IIS_FEASIBLE);
  int i = 0, v;
  EXPECT_EQ(QVXgetintattrlist(m, "IISVar", 1, &i, &v), QVX_IIS_NO_SOLN);
  // x0 + x1 >= 7 contradicts c0 (x0 + x1 <= 4) alone: the bounds and c1 are not needed.
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(QVXaddrangeconstr(m, 2, ind, val, 7, QVX_INFINITY, "c2"), 0);
  ASSERT_EQ(QVXcomputeIIS(m), 0);
  int rows[] = {0, 1, 2}, inRows[3], cols[] = {0, 1}, inCols[2];
  ASSERT_EQ(QVXgetintattrlist(m, "IISConstr", 3, rows, inRows), 0);
  ASSERT_EQ(QVXgetintattrlist(m, "IISCol", 2, cols, inCols), 0);
  // Rows c0 and c2 form the IIS and c1 does not; no column bound is in it. IISRow, read below, is
  // an alias and agrees for c2.
  EXPECT_EQ(std::vector<int>(inRows, inRows + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(std::vector<int>(inCols, inCols + 2), (std::vector<int>{0, 0}));
  ASSERT_EQ(QVXgetintattrlist(m, "IISRow", 3, rows, inRows), 0);
  EXPECT_EQ(inRows[2], 1);
}

// ADD_FAILURE marks the test failed but lets the solve go on, so a stray call is reported rather
// than crashing the run.
int neverCalled(QVXmodel*, void*, int, void*) {
  ADD_FAILURE() << "a continuous model called its callback";
  return 0;
}

TEST_F(Attrs, ACallbackIsRegisteredButAnLpCallsNone) {
  smallLp();
  // A null function is accepted (no callback); only a null model is refused.
  EXPECT_EQ(QVXsetcallbackfunc(m, nullptr, nullptr), 0);
  EXPECT_EQ(QVXsetcallbackfunc(m, neverCalled, nullptr), 0);
  EXPECT_EQ(QVXsetcallbackfunc(nullptr, nullptr, nullptr), QVX_INVALID_ARGUMENT);
  ASSERT_EQ(QVXoptimize(m), 0);
}

TEST_F(Attrs, ModelAttributesReadAndWrite) {
  smallLp();
  int v;
  // ModelSense and MinSense are one attribute: the -1 set in smallLp reads back here as -1.
  ASSERT_EQ(QVXgetintattr(m, "MinSense", &v), 0);
  EXPECT_EQ(v, -1);
  // Only 1 and -1 are accepted as a sense.
  for (int bad : {0, 2, -2}) EXPECT_EQ(QVXsetintattr(m, "ModelSense", bad), QVX_MODEL_INPUT_ERROR);
  ASSERT_EQ(QVXsetintattr(m, "MinSense", 1), 0);
  ASSERT_EQ(QVXgetintattr(m, "ModelSense", &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(QVXsetdblattr(m, "ObjCon", 2.5), 0);
  double d;
  ASSERT_EQ(QVXgetdblattr(m, "ObjConst", &d), 0);
  EXPECT_EQ(d, 2.5);
  // NaN is refused as the objective constant.
  EXPECT_EQ(QVXsetdblattr(m, "ObjCon", std::nan("")), QVX_MODEL_INPUT_ERROR);
  char* name = nullptr;
  ASSERT_EQ(QVXgetstrattr(m, "ModelName", &name), 0);
  EXPECT_STREQ(name, "attrs");
  ASSERT_EQ(QVXsetstrattr(m, "ProbName", "other"), 0);
  ASSERT_EQ(QVXgetstrattr(m, "ModelName", &name), 0);
  EXPECT_STREQ(name, "other");
  struct Count {
    const char* name;
    int value;
  } counts[] = {{"NumVars", 2}, {"NumConss", 2}, {"NumConstrs", 2}, {"NumEnts", 4}, {"NumNZs", 4},
                {"NumQConstrs", 0}, {"NumSOS", 0}, {"NumGenConstrs", 0}, {"NumPsdVars", 0}, {"IsInteger", 0}};
  for (const Count& c : counts) {
    ASSERT_EQ(QVXgetintattr(m, c.name, &v), 0) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  char vt = 'I';
  int j = 1;
  // Marking a single variable integer is enough to make IsInteger 1.
  ASSERT_EQ(QVXsetcharattrlist(m, "VType", 1, &j, &vt), 0);
  ASSERT_EQ(QVXgetintattr(m, "IsInteger", &v), 0);
  EXPECT_EQ(v, 1);
}

// Each getter or setter answers with the invalid-attribute code of its own type, whether the name
// has another type, belongs to objects rather than the model (or the reverse), or is read-only.
TEST_F(Attrs, WrongUseOfANameGivesTheTypesCode) {
  smallLp();
  int i = 0, iv;
  double dv;
  char* sv;
  char cv;
  EXPECT_EQ(QVXgetintattr(m, "ObjVal", &iv), QVX_MODEL_INVALID_INT_ATTR);           // a double
  EXPECT_EQ(QVXgetdblattr(m, "LB", &dv), QVX_MODEL_INVALID_REAL_ATTR);              // per object
  EXPECT_EQ(QVXgetdblattrlist(m, "ObjCon", 1, &i, &dv), QVX_MODEL_INVALID_REAL_ATTR);  // of the model
  EXPECT_EQ(QVXgetstrattr(m, "VarName", &sv), QVX_MODEL_INVALID_STR_ATTR);
  EXPECT_EQ(QVXgetcharattrlist(m, "LB", 1, &i, &cv), QVX_MODEL_INVALID_CHAR_ATTR);
  EXPECT_EQ(QVXsetintattr(m, "NumVars", 3), QVX_MODEL_INVALID_INT_ATTR);            // read-only
  EXPECT_EQ(QVXsetdblattrlist(m, "X", 1, &i, &dv), QVX_MODEL_INVALID_REAL_ATTR);
  EXPECT_EQ(QVXgetintattr(m, "NoSuchAttr", &iv), QVX_MODEL_INVALID_ATTR_NAME);
  // Index 2 is out of range for two columns and for two rows. One bad index fails the whole list
  // call, with a column or row code depending on the attribute's kind.
  int bad[] = {0, 2};
  double out[2];
  EXPECT_EQ(QVXgetdblattrlist(m, "LB", 2, bad, out), QVX_MODEL_INVALID_COL_IDX);
  EXPECT_EQ(QVXgetdblattrlist(m, "RHS", 2, bad, out), QVX_MODEL_INVALID_ROW_IDX);
  int neg = -1;
  EXPECT_EQ(QVXgetdblattrlist(m, "UB", 1, &neg, out), QVX_MODEL_INVALID_COL_IDX);
  EXPECT_EQ(QVXgetdblattrlist(m, "UB", 1, nullptr, out), QVX_INVALID_ARGUMENT);
}

// In each list write a single bad entry refuses the whole call. The valid first entry is left
// unchanged: LB stays 0, VType stays 'C', and ColName stays "x0".
TEST_F(Attrs, ListWritesAreAllOrNothing) {
  smallLp();
  int both[] = {0, 1};
  double lb[] = {1, std::nan("")};
  EXPECT_EQ(QVXsetdblattrlist(m, "LB", 2, both, lb), QVX_MODEL_INPUT_ERROR);
  EXPECT_EQ(dbl("LB", 0), 0);
  char types[] = {'B', 'Q'};
  EXPECT_EQ(QVXsetcharattrlist(m, "VType", 2, both, types), QVX_MODEL_INPUT_ERROR);
  char vt[2];
  ASSERT_EQ(QVXgetcharattrlist(m, "VType", 2, both, vt), 0);
  EXPECT_EQ(vt[0], 'C');
  std::string longName(300, 'n');
  const char* names[] = {"fine", longName.c_str()};
  EXPECT_EQ(QVXsetstrattrlist(m, "ColName", 2, both, names), QVX_MODEL_INVALID_COL_NAME);
  char* got[2];
  ASSERT_EQ(QVXgetstrattrlist(m, "ColName", 2, both, got), 0);
  EXPECT_STREQ(got[0], "x0");
  int status[] = {1, 7};
  // Status 7 is refused as a basis status, while 1 is not what fails here.
  EXPECT_EQ(QVXsetintattrlist(m, "ColBasis", 2, both, status), QVX_INVALID_BASIS_STATUS);
}

TEST_F(Attrs, RowAttributesBelongToTheirRowType) {
  smallLp();
  int q[] = {0};
  double one[] = {1};
  // The quadratic row gets index 2 and, after the PSD variable, the PSD row gets index 3. All row
  // kinds share one index space after the linear rows 0 and 1.
  ASSERT_EQ(QVXaddqconstr(m, 1, q, one, 1, q, q, one, '>', 2, "q2"), 0);
  int pos[] = {0};
  ASSERT_EQ(QVXaddpsdvar(m, 1, 1, pos, one, "X"), 0);
  int var[] = {0}, beg[] = {0};
  ASSERT_EQ(QVXaddrangepsdconstr(m, 0, 1, 1, nullptr, nullptr, var, beg, pos, one, 0, 5, "p3"), 0);

  // A row-side attribute read on a row of another kind gives QVX_DATA_NOT_AVAILABLE rather than an
  // index error. The same holds for a write, such as RHS on the quadratic row.
  int lin = 0, quad = 2, psd = 3;
  double v;
  EXPECT_EQ(QVXgetdblattrlist(m, "QCLHS", 1, &lin, &v), QVX_DATA_NOT_AVAILABLE);
  EXPECT_EQ(QVXgetdblattrlist(m, "RHS", 1, &quad, &v), QVX_DATA_NOT_AVAILABLE);
  EXPECT_EQ(QVXgetdblattrlist(m, "PsdCRHS", 1, &quad, &v), QVX_DATA_NOT_AVAILABLE);
  EXPECT_EQ(QVXgetdblattrlist(m, "LHS", 1, &psd, &v), QVX_DATA_NOT_AVAILABLE);
  EXPECT_EQ(dbl("QCLHS", quad), 2);
  // The '>' 2 constraint reads as the range [2, infinity).
  EXPECT_EQ(dbl("QCRHS", quad), QVX_INFINITY);
  EXPECT_EQ(dbl("PsdCRHS", psd), 5);
  double nine = 9;
  ASSERT_EQ(QVXsetdblattrlist(m, "QCRHS", 1, &quad, &nine), 0);
  EXPECT_EQ(dbl("QCRHS", quad), 9);
  EXPECT_EQ(QVXsetdblattrlist(m, "RHS", 1, &quad, &nine), QVX_DATA_NOT_AVAILABLE);
  // Names answer for any row, under any of the three names.
  for (const char* attr : {"ConstrName", "RowName", "QCName", "PsdCName"}) {
    int rows[] = {0, 2, 3};
    char* names[3];
    ASSERT_EQ(QVXgetstrattrlist(m, attr, 3, rows, names), 0) << attr;
    EXPECT_STREQ(names[0], "c0");
    EXPECT_STREQ(names[1], "q2");
    EXPECT_STREQ(names[2], "p3");
  }
}

// Positions 0 and 2 are entries (0, 0) and (1, 0) of the row-major 2 by 2 matrix; at position 2
// the value 5 is replaced by 2. The matrix reads back with the mirror at position 1, so it has 3
// entries.
TEST_F(Attrs, SemidefiniteVariablesAndTheirMatrices) {
  // Objective [[1, 2], [2, 0]] given as one triangle with a repeated, overwritten entry.
  int pos[] = {0, 2, 2};
  double val[] = {1, 5, 2};
  ASSERT_EQ(QVXaddpsdvar(m, 2, 3, pos, val, "P"), 0);
  ASSERT_EQ(QVXaddpsdvar(m, 3, 0, nullptr, nullptr, "Q"), 0);
  int both[] = {0, 1}, dims[2];
  ASSERT_EQ(QVXgetintattrlist(m, "Dim", 2, both, dims), 0);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  int total = -1;
  // A first call with null outputs only sizes the result: `total` is the entry count over both
  // matrices, 3 + 0.
  ASSERT_EQ(QVXgetmatattrlist(m, "PsdObj", 2, both, &total, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(total, 3);
  int begin[2], rows[2], cols[2], flat[3];
  double v[3];
  ASSERT_EQ(QVXgetmatattrlist(m, "PsdObj", 2, both, &total, begin, rows, cols, flat, v), 0);
  EXPECT_EQ(std::vector<int>(flat, flat + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 2}));
  // Matrix Q's entries would begin after P's 3; rows and cols give its dimension, 3.
  EXPECT_EQ(begin[1], 3);
  EXPECT_EQ(rows[1], 3);
  EXPECT_EQ(cols[1], 3);

  // An all-zero matrix has no entries: the filling call takes NULL entry arrays, as a caller sized by total
  // passes them.
  int second = 1;
  ASSERT_EQ(QVXgetmatattrlist(m, "PsdObj", 1, &second, &total, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(total, 0);
  ASSERT_EQ(QVXgetmatattrlist(m, "PsdObj", 1, &second, &total, begin, rows, cols, nullptr, nullptr), 0);
  EXPECT_EQ(rows[0], 3);
  // Entry values without entry positions are refused once there are entries to write.
  EXPECT_EQ(QVXgetmatattrlist(m, "PsdObj", 2, both, &total, begin, rows, cols, nullptr, v), QVX_INVALID_ARGUMENT);

  // A dense write with explicit zeros for the second, a wrong shape refused for the first.
  int b0 = 0, three = 3;
  int dflat[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  double dval[] = {0, 0, 0, 0, 4, 0, 0, 0, 0};
  // Nine dense entries for the 3 by 3 matrix: only the 4 at position 4 is kept, so `total` becomes
  // 1 and explicit zeros are dropped.
  ASSERT_EQ(QVXsetmatattrlist(m, "PsdObj", 1, &second, 9, &b0, &three, &three, dflat, dval), 0);
  ASSERT_EQ(QVXgetmatattrlist(m, "PsdObj", 1, &second, &total, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(total, 1);
  int first = 0;
  // The 3 by 3 shape does not match P's dimension 2.
  EXPECT_EQ(QVXsetmatattrlist(m, "PsdObj", 1, &first, 9, &b0, &three, &three, dflat, dval), QVX_MODEL_INVALID_MAT_ATTR);
  int two = 2, far[] = {4};
  // Position 4 lies past the four positions 0..3 of a 2 by 2 matrix.
  EXPECT_EQ(QVXsetmatattrlist(m, "PsdObj", 1, &first, 1, &b0, &two, &two, far, dval), QVX_MODEL_INVALID_SYM_MAT_ROW_IDX);
  EXPECT_EQ(QVXgetmatattrlist(m, "PsdX", 1, &first, &total, nullptr, nullptr, nullptr, nullptr, nullptr), QVX_NO_SOLN);
  int bad = 2;
  // Only PSD variables 0 and 1 exist.
  EXPECT_EQ(QVXgetintattrlist(m, "Dim", 1, &bad, dims), QVX_MODEL_INVALID_SYM_MAT_IDX);
  char* name;
  ASSERT_EQ(QVXgetstrattrlist(m, "PsdVarName", 1, &second, &name), 0);
  EXPECT_STREQ(name, "Q");
}

TEST_F(Attrs, GeneralConstraintsAndStartValues) {
  smallLp();
  // The only general constraint, index 0; index 1 has none and answers with the indicator index
  // code.
  ASSERT_EQ(QVXaddgenconstrIndicator(m, "ind", 0, 1, 0, nullptr, nullptr, '<', 1), 0);
  int g = 0, t = 0;
  ASSERT_EQ(QVXgetintattrlist(m, "GenConstrType", 1, &g, &t), 0);
  EXPECT_EQ(t, QVX_GENCONSTR_INDICATOR);
  int other = 1;
  EXPECT_EQ(QVXgetintattrlist(m, "GenConstrType", 1, &other, &t), QVX_MODEL_INVALID_INDICATOR_ROW_IDX);

  // A start value is QVX_UNDEFINED until set. Setting QVX_UNDEFINED clears it again.
  EXPECT_EQ(dbl("Start", 1), QVX_UNDEFINED);
  int j = 1;
  double s = 2;
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &s), 0);
  EXPECT_EQ(dbl("Start", 1), 2);
  EXPECT_EQ(dbl("Start", 0), QVX_UNDEFINED);
  double undef = QVX_UNDEFINED;
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &undef), 0);
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &s), 0);
  // QVXreset with 0 keeps start values, while with 1 it clears them.
  ASSERT_EQ(QVXreset(m, 0), 0);
  EXPECT_EQ(dbl("Start", 1), 2);
  ASSERT_EQ(QVXreset(m, 1), 0);
  EXPECT_EQ(dbl("Start", 1), QVX_UNDEFINED);
}

// The model has 3000 variables with objective coefficient 1 and the default sense. Each row i has
// five coefficients 1..3 at columns (7i + 131k) mod 3000, with lower bound 1 and no upper bound.
TEST_F(Attrs, AModelBeingSolvedRefusesOtherThreads) {
  // A model big enough that the solve takes a moment; another thread tries to read and change it meanwhile.
  const int n = 3000;
  std::vector<double> obj(n, 1.0);
  ASSERT_EQ(QVXaddvars(m, n, 0, nullptr, nullptr, nullptr, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<int> beg, ind;
  std::vector<double> val;
  for (int i = 0; i < n; ++i) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int k = 0; k < 5; ++k) {
      // 131k for k < 5 stays below 3000, so the five offsets never meet mod n and the indices stay
      // distinct.
      ind.push_back((i * 7 + k * 131) % n);
      val.push_back(1.0 + (i + k) % 3);
    }
  }
  std::vector<double> lb(n, 1.0);
  // Column indices of one row must be distinct: 131*k mod n differs for k < 5.
  ASSERT_EQ(QVXaddrangeconstrs(m, n, static_cast<int>(ind.size()), beg.data(), ind.data(), val.data(), lb.data(),
                               nullptr, nullptr),
            0);
  std::atomic<bool> refused{false}, done{false};
  std::thread other([&] {
    while (!done) {
      int v;
      // The reader only records a refusal; any other answer, including success between solves, is
      // fine.
      if (QVXgetintattr(m, "NumVars", &v) == QVX_INVALID_ARGUMENT) refused = true;
    }
  });
  // The other thread has to run while a solve does: keep solving until it did (on a loaded machine that may
  // take a few rounds), but not forever.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!refused && std::chrono::steady_clock::now() < until) {
    // Drops the previous round's result and start before each new solve.
    ASSERT_EQ(QVXreset(m, 1), 0);
    ASSERT_EQ(QVXoptimize(m), 0);
  }
  done = true;
  other.join();
  EXPECT_TRUE(refused);
  int v = 0;
  // Once the solves are over, reads work again and show the model unchanged.
  ASSERT_EQ(QVXgetintattr(m, "NumVars", &v), 0);
  EXPECT_EQ(v, n);
}

TEST_F(Attrs, ReadsOnOtherThreadsNeverSeeAWriteHalfDone) {
  // Every write sets all objective coefficients to one value; a read of all of them must see one value too.
  const int n = 256;
  // Objective arguments are null, so every coefficient starts at the same default and the first
  // reads are uniform as well.
  ASSERT_EQ(QVXaddvars(m, n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, torn{0};
  auto reader = [&] {
    std::vector<double> seen(n);
    while (!done) {
      int count = 0;
      // A failed read or a wrong variable count counts as a failure; a mixed vector counts as
      // torn.
      if (QVXgetdblattrlist(m, "Obj", n, all.data(), seen.data()) != 0 || QVXgetintattr(m, "NumVars", &count) != 0 ||
          count != n)
        ++failures;
      for (double v : seen)
        if (v != seen[0]) ++torn;
    }
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) readers.emplace_back(reader);
  for (int round = 0; round < 3000; ++round) {
    // Each round alternates every coefficient between 1 and 2, so a read that sees both values has
    // caught a write partway through.
    std::vector<double> values(n, round % 2 ? 1.0 : 2.0);
    if (QVXsetdblattrlist(m, "Obj", n, all.data(), values.data()) != 0) ++failures;
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
}

TEST_F(Attrs, EveryReadRefusesAFreedModelItReadBefore) {
  smallLp();
  ASSERT_EQ(QVXoptimize(m), 0);
  int j = 1, count = 0, type, kind, settable, total = 0;
  double x = 0;
  char vtype, *text;
  // One read through each getter, the attribute-info call included. PsdX is read with a count of
  // 0, which succeeds even though the model has no PSD variable.
  const std::vector<std::function<int()>> reads = {
      [&] { return QVXgetattrinfo(m, "X", &type, &kind, &settable); },
      [&] { return QVXgetintattr(m, "NumVars", &count); },
      [&] { return QVXgetdblattr(m, "ObjVal", &x); },
      [&] { return QVXgetstrattr(m, "ModelName", &text); },
      [&] { return QVXgetintattrlist(m, "ColBasis", 1, &j, &count); },
      [&] { return QVXgetdblattrlist(m, "X", 1, &j, &x); },
      [&] { return QVXgetcharattrlist(m, "VType", 1, &j, &vtype); },
      [&] { return QVXgetstrattrlist(m, "VarName", 1, &j, &text); },
      [&] { return QVXgetmatattrlist(m, "PsdX", 0, &j, &total, nullptr, nullptr, nullptr, nullptr, nullptr); },
  };
  for (const auto& read : reads) EXPECT_EQ(read(), 0);
  ASSERT_EQ(QVXfreemodel(m), 0);
  // The stale pointer is passed again, and every getter must answer QVX_INVALID_ARGUMENT.
  for (const auto& read : reads) EXPECT_EQ(read(), QVX_INVALID_ARGUMENT);
  // Cleared so that TearDown does not free the model a second time.
  m = nullptr;
}

TEST_F(Attrs, FreeingAModelWhileOtherThreadsReadItRefusesTheirLaterReads) {
  smallLp();
  ASSERT_EQ(QVXoptimize(m), 0);
  std::atomic<int> reading{0}, unexpected{0};
  std::atomic<bool> freed{false};
  auto reader = [&] {
    bool counted = false;
    // Reads that still succeed long after the free would go on for ever: they fail the test instead.
    for (long after = 0; after < 1000000; after += freed) {
      int j = 1;
      double x = 0;
      const int status = QVXgetdblattrlist(m, "X", 1, &j, &x);
      if (status == QVX_INVALID_ARGUMENT) return;
      // x1 = 3 in smallLp's optimum; any other status or value before the free is unexpected.
      if (status != 0 || x != 3) ++unexpected;
      // Each thread counts itself once after its first read, so the free below waits until all
      // three are reading.
      if (!counted) ++reading;
      counted = true;
    }
    // Reached only when reads kept succeeding after the free.
    ++unexpected;
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) readers.emplace_back(reader);
  while (reading < 3) std::this_thread::yield();
  EXPECT_EQ(QVXfreemodel(m), 0);
  freed = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(unexpected, 0);
  m = nullptr;
}

}  // namespace
