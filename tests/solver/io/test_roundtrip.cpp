// Models read from files into the store: every public instance with its published dimensions, and one
// model in two formats read to the same content.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "quorvex.h"

namespace {

// One published test instance: its path below QVX_TESTDATA_DIR and the counts it must read with.
struct Instance {
  const char* file;
  int rows, cols, nonzeros;  // as published, constraints only
  int integers;              // columns of type B or I
};

// Netlib publishes nonzeros with the objective's counted; they are added to the store's count below.
const Instance kInstances[] = {
    {"netlib/afiro.mps.gz", 27, 32, 88, 0},      {"netlib/adlittle.mps.gz", 56, 97, 465, 0},
    {"netlib/blend.mps.gz", 74, 83, 521, 0},     {"netlib/sc50a.mps.gz", 50, 48, 131, 0},
    {"netlib/sc50b.mps.gz", 50, 48, 119, 0},     {"netlib/sc105.mps.gz", 105, 103, 281, 0},
    {"netlib/share2b.mps.gz", 96, 79, 730, 0},   {"netlib/stocfor1.mps.gz", 117, 111, 474, 0},
    {"netlib/kb2.mps.gz", 43, 41, 291, 0},       {"netlib/israel.mps.gz", 174, 142, 2358, 0},
    {"netlib/boeing1.mps.gz", 351, 384, 3865, 0}, {"netlib/recipe.mps.gz", 91, 180, 752, 0},
    {"netlib/agg.mps.gz", 488, 163, 2541, 0},    {"netlib/lotfi.mps.gz", 153, 308, 1086, 0},
    {"netlib/bandm.mps.gz", 305, 472, 2659, 0},  {"miplib3/p0033.mps.gz", 16, 33, 98, 33},
    {"miplib3/lseu.mps.gz", 28, 89, 309, 89},    {"miplib3/egout.mps.gz", 98, 141, 282, 55},
    {"miplib3/flugpl.mps.gz", 18, 18, 46, 11},   {"miplib3/stein27.mps.gz", 118, 27, 378, 27},
    {"miplib3/mod008.mps.gz", 6, 319, 1243, 319}, {"miplib3/bell5.mps.gz", 91, 104, 266, 58},
    {"miplib3/misc03.mps.gz", 96, 160, 2053, 159}, {"miplib3/gt2.mps.gz", 29, 188, 376, 188},
    {"miplib3/enigma.mps.gz", 21, 100, 289, 100},
};

// Each test gets a fresh started environment. read resolves paths below QVX_TESTDATA_DIR and
// records a failed read, but still returns the model pointer, so callers assert that it is not
// null.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QVXloadenv(&env, ""), 0); }
  void TearDown() override { QVXfreeenv(env); }

  QVXmodel* read(const std::string& relative) {
    QVXmodel* m = nullptr;
    std::string path = std::string(QVX_TESTDATA_DIR) + "/" + relative;
    EXPECT_EQ(QVXreadmodel(env, path.c_str(), &m), 0) << path;
    return m;
  }

  QVXenv* env = nullptr;
};

int intAttr(QVXmodel* m, const char* name) {
  // The -1 start makes a failed get show up as a wrong value as well as a failed expectation.
  int v = -1;
  EXPECT_EQ(QVXgetintattr(m, name, &v), 0) << name;
  return v;
}

// The list getters take explicit index arrays, and 0..n-1 fetches every entry.
std::vector<int> allIndices(int n) {
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  return idx;
}

TEST_F(Files, EveryPublicInstanceReadsWithItsDimensions) {
  for (const Instance& inst : kInstances) {
    SCOPED_TRACE(inst.file);
    QVXmodel* m = read(inst.file);
    ASSERT_NE(m, nullptr);
    int n = intAttr(m, "NumVars");
    EXPECT_EQ(n, inst.cols);
    EXPECT_EQ(intAttr(m, "NumConstrs"), inst.rows);
    std::vector<int> idx = allIndices(n);
    std::vector<double> obj(n);
    std::vector<char> types(n);
    ASSERT_EQ(QVXgetdblattrlist(m, "Obj", n, idx.data(), obj.data()), 0);
    ASSERT_EQ(QVXgetcharattrlist(m, "VType", n, idx.data(), types.data()), 0);
    int objNonzeros = 0, integers = 0;
    for (int j = 0; j < n; ++j) {
      objNonzeros += obj[j] != 0;
      integers += types[j] == 'B' || types[j] == 'I';
    }
    // rfind with start 0 is a prefix test on the path.
    bool netlib = std::string(inst.file).rfind("netlib", 0) == 0;
    // Netlib counts include the objective's nonzeros, while the store counts constraint
    // coefficients only, so the objective's nonzeros are added back for Netlib. MIPLIB counts are
    // compared as they are.
    EXPECT_EQ(intAttr(m, "NumNZs") + (netlib ? objNonzeros : 0), inst.nonzeros);
    EXPECT_EQ(integers, inst.integers);
    // The bool compares as 0 or 1 against the attribute.
    EXPECT_EQ(intAttr(m, "IsInteger"), inst.integers > 0);
    QVXfreemodel(m);
  }
}

TEST_F(Files, SampleModelsReadWithAllTheirParts) {
  struct Sample {
    const char* file;
    int cols, rows, quadRows, sos, objectiveTerms, isInteger;
  } samples[] = {
      {"sample/share2qp_whole.mps", 79, 96, 0, 0, 17, 0},  // share2b with a symmetric QUADOBJ: 6 diagonal, 11 pairs
      {"sample/conic.mps", 15, 3, 2, 2, 3, 1},       // one linear row, two cones
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    QVXmodel* m = read(s.file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(intAttr(m, "NumVars"), s.cols);
    EXPECT_EQ(intAttr(m, "NumConstrs"), s.rows);
    EXPECT_EQ(intAttr(m, "NumQConstrs"), s.quadRows);
    EXPECT_EQ(intAttr(m, "NumSOS"), s.sos);
    EXPECT_EQ(intAttr(m, "IsInteger"), s.isInteger);
    int nq = -1;
    // Null arrays ask only for the number of quadratic objective terms.
    ASSERT_EQ(QVXgetq(m, &nq, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nq, s.objectiveTerms);
    QVXfreemodel(m);
  }
}

// Everything about a column or row that a format can carry, keyed by name so that order may differ.
struct Content {
  std::map<std::string, std::tuple<double, double, double, char>> cols;  // obj, lb, ub, type
  std::map<std::string, std::pair<double, double>> rows;                  // lhs, rhs
  std::map<std::pair<std::string, std::string>, double> coefs;
  int sense = 0;
  double objConst = 0;
};

Content contentOf(QVXmodel* m) {
  Content c;
  int n = intAttr(m, "NumVars"), r = intAttr(m, "NumConstrs");
  std::vector<int> ci = allIndices(n), ri = allIndices(r);
  std::vector<double> obj(n), lb(n), ub(n), lhs(r), rhs(r);
  std::vector<char> type(n);
  std::vector<char*> cname(n), rname(r);
  EXPECT_EQ(QVXgetdblattrlist(m, "Obj", n, ci.data(), obj.data()), 0);
  EXPECT_EQ(QVXgetdblattrlist(m, "LB", n, ci.data(), lb.data()), 0);
  EXPECT_EQ(QVXgetdblattrlist(m, "UB", n, ci.data(), ub.data()), 0);
  EXPECT_EQ(QVXgetcharattrlist(m, "VType", n, ci.data(), type.data()), 0);
  EXPECT_EQ(QVXgetdblattrlist(m, "LHS", r, ri.data(), lhs.data()), 0);
  EXPECT_EQ(QVXgetdblattrlist(m, "RHS", r, ri.data(), rhs.data()), 0);
  std::vector<std::string> cols, rows;
  EXPECT_EQ(QVXgetstrattrlist(m, "VarName", n, ci.data(), cname.data()), 0);
  for (int j = 0; j < n; ++j) cols.emplace_back(cname[j]);
  EXPECT_EQ(QVXgetstrattrlist(m, "ConstrName", r, ri.data(), rname.data()), 0);
  for (int i = 0; i < r; ++i) rows.emplace_back(rname[i]);
  for (int j = 0; j < n; ++j) c.cols[cols[j]] = {obj[j], lb[j], ub[j], type[j]};
  for (int i = 0; i < r; ++i) c.rows[rows[i]] = {lhs[i], rhs[i]};
  int nnz = 0;
  std::vector<int> beg(r + 1);
  // The first call passes null arrays to learn nnz and the row starts; the second call fills the
  // indices and values.
  EXPECT_EQ(QVXgetconstrs(m, &nnz, beg.data(), nullptr, nullptr, 0, r), 0);
  std::vector<int> ind(nnz);
  std::vector<double> val(nnz);
  EXPECT_EQ(QVXgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, r), 0);
  // beg holds only the r row starts, so setting beg[r] to nnz gives the last row the end of its
  // range.
  beg[r] = nnz;
  for (int i = 0; i < r; ++i)
    for (int k = beg[i]; k < beg[i + 1]; ++k) c.coefs[{rows[i], cols[ind[k]]}] = val[k];
  c.sense = intAttr(m, "ModelSense");
  EXPECT_EQ(QVXgetdblattr(m, "ObjCon", &c.objConst), 0);
  return c;
}

// Silences solver output on the model's own environment, solves the model, and returns its
// objective value.
double optimum(QVXmodel* m) {
  double obj = 0;
  EXPECT_EQ(QVXsetintparam(QVXgetenv(m), "OutputFlag", 0), 0);
  EXPECT_EQ(QVXoptimize(m), 0);
  EXPECT_EQ(QVXgetdblattr(m, "ObjVal", &obj), 0);
  return obj;
}

// The LP file states each range row as an equation with a bounded column "Rg<row>", and the integer
// columns as binaries: the same model as the MPS file, written the way LP writers do.
TEST_F(Files, OneModelInTwoFormatsReadsToTheSameModel) {
  QVXmodel* mps = read("sample/exmip1.mps");
  QVXmodel* lp = read("sample/exmip1.lp");
  ASSERT_NE(mps, nullptr);
  ASSERT_NE(lp, nullptr);
  Content a = contentOf(mps), b = contentOf(lp);
  // exmip1 has 8 columns in the MPS file; the LP file may add range columns.
  ASSERT_EQ(a.cols.size(), 8u);
  for (const auto& col : a.cols) {
    SCOPED_TRACE(col.first);
    ASSERT_EQ(b.cols.count(col.first), 1u);
    // Only the objective and lower bound are compared: the LP file writes the integer columns as
    // binaries, so upper bounds and types can differ.
    EXPECT_EQ(std::get<0>(col.second), std::get<0>(b.cols[col.first]));  // objective
    EXPECT_EQ(std::get<1>(col.second), std::get<1>(b.cols[col.first]));  // lower bound
  }
  for (const auto& col : b.cols)
    if (!a.cols.count(col.first)) EXPECT_EQ(col.first.rfind("Rg", 0), 0u) << col.first;
  for (const auto& row : a.rows) EXPECT_EQ(b.rows.count(row.first), 1u) << row.first;
  EXPECT_EQ(a.rows.size(), b.rows.size());
  for (const auto& coef : b.coefs)
    if (a.cols.count(coef.first.second)) EXPECT_EQ(a.coefs[coef.first], coef.second);
  EXPECT_EQ(a.sense, b.sense);
  EXPECT_NEAR(optimum(mps), optimum(lp), 1e-9);
  // The known optimum ties both reads to a fixed value, not just to each other.
  EXPECT_NEAR(optimum(mps), 3.23684210526, 1e-9);
  QVXfreemodel(mps);
  QVXfreemodel(lp);
}

TEST_F(Files, WrittenModelsReadBackToTheSameContent) {
  QVXmodel* original = read("sample/exmip1.mps");
  ASSERT_NE(original, nullptr);
  Content before = contentOf(original);
  // Covers plain and compressed variants of both text formats.
  for (const char* suffix : {".mps", ".lp", ".mps.gz", ".lp.bz2"}) {
    // The process id in the name keeps test runs that share TempDir from overwriting each other's
    // files.
    std::string path = ::testing::TempDir() + "/roundtrip_" + std::to_string(::getpid()) + suffix;
    ASSERT_EQ(QVXwrite(original, path.c_str()), 0) << suffix;
    QVXmodel* again = nullptr;
    ASSERT_EQ(QVXreadmodel(env, path.c_str(), &again), 0) << suffix;
    Content after = contentOf(again);
    EXPECT_EQ(before.cols, after.cols) << suffix;
    EXPECT_EQ(before.rows, after.rows) << suffix;
    EXPECT_EQ(before.coefs, after.coefs) << suffix;
    QVXfreemodel(again);
    std::remove(path.c_str());
  }
  QVXfreemodel(original);
}

TEST_F(Files, ReadingNeedsAStartedEnvironmentAndAReadableModelFile) {
  // Starts with a non-null pointer, so the check below proves that a failed read sets the output
  // to null.
  QVXmodel* m = reinterpret_cast<QVXmodel*>(1);
  EXPECT_EQ(QVXreadmodel(env, "/nonexistent/model.mps", &m), QVX_FILE_READ_ERROR);
  EXPECT_EQ(m, nullptr);
  QVXenv* empty = nullptr;
  // An empty environment has not been started, and reading into it must be refused, as must
  // reading with no environment at all.
  ASSERT_EQ(QVXemptyenv(&empty), 0);
  std::string path = std::string(QVX_TESTDATA_DIR) + "/sample/exmip1.mps";
  EXPECT_EQ(QVXreadmodel(empty, path.c_str(), &m), QVX_INVALID_ARGUMENT);
  QVXfreeenv(empty);
  EXPECT_EQ(QVXreadmodel(nullptr, path.c_str(), &m), QVX_INVALID_ARGUMENT);
}

}  // namespace
