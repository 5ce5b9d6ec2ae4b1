// Data files of a model: solutions, bases, start values and parameters, plain and compressed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "quorvex.h"
#include "temp_files.hpp"

namespace {

// Fixture for the data-file tests. Each test gets a fresh environment with output off and the
// model m from build(). Any path handed out by path() is deleted in TearDown, whether or not the
// test created the file.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // OutputFlag is set on env before build(), so the models the tests build start quiet; tests
    // that read a log switch output back on where they need it.
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
    m = build();
  }
  void TearDown() override {
    // The model is freed before the environment it was created in; the temporary files go last.
    QVXfreemodel(m);
    QVXfreeenv(env);
    for (const std::string& p : paths) std::remove(p.c_str());
  }

  // max x + 2 y + 0 z st x + y <= 4 (c0), x - y >= -2 (c1), 0 <= x, y <= 3, z in [0, 1]; x unnamed.
  QVXmodel* build() {
    QVXmodel* model = nullptr;
    EXPECT_EQ(QVXnewmodel(env, &model, "data", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The lower bounds are left null, so all three columns start at 0. Worked optimum: y = 3 at
    // its bound, then x + y <= 4 gives x <= 1 and x - y >= -2 gives x >= 1, so x = 1, z = 0 and
    // the objective is 1 + 2*3 = 7.
    double obj[] = {1, 2, 0}, ub[] = {3, 3, 1};
    const char* names[] = {nullptr, "y", "z"};
    EXPECT_EQ(QVXaddvars(model, 3, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, names), 0);
    // Row 0 takes entries 0..1 (x + y with 1, 1) and row 1 takes entries 2..3 (x - y with 1, -1).
    // The infinite bounds make c0 a <= row and c1 a >= row. Rows get no names.
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 1, 1, -1}, lb[] = {-QVX_INFINITY, -2}, rub[] = {4, QVX_INFINITY};
    EXPECT_EQ(QVXaddrangeconstrs(model, 2, 4, beg, ind, val, lb, rub, nullptr), 0);
    // -1 makes the model maximise.
    EXPECT_EQ(QVXsetintattr(model, "ModelSense", -1), 0);
    return model;
  }

  std::string path(const std::string& name) {
    // The path is recorded before it is returned, so TearDown removes the file even when an
    // assertion ends the test early.
    paths.push_back(tempPath(name));
    return paths.back();
  }

  double start(QVXmodel* model, int j) {
    double v = 0;
    // Reads one column's Start; if the call fails, the helper returns 0 and the EXPECT records the
    // failure.
    EXPECT_EQ(QVXgetdblattrlist(model, "Start", 1, &j, &v), 0);
    return v;
  }

  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
  std::vector<std::string> paths;
};

// For each compression, a .sol write is refused until the model is solved. The solution then reads
// back into a freshly built model as start values 1, 3 and 0. NumVars staying 3 shows that reading
// the file adds no columns.
TEST_F(DataFiles, SolutionsNeedASolveAndReadBackAsStartValues) {
  for (const char* suffix : {".sol", ".sol.gz", ".sol.bz2"}) {
    std::string file = path(std::string("x") + suffix);
    EXPECT_EQ(QVXwrite(m, file.c_str()), QVX_NO_SOLN);
    ASSERT_EQ(QVXoptimize(m), 0);
    ASSERT_EQ(QVXwrite(m, file.c_str()), 0) << suffix;
    QVXmodel* fresh = build();
    ASSERT_EQ(QVXread(fresh, file.c_str()), 0) << suffix;
    EXPECT_NEAR(start(fresh, 0), 1, 1e-12);
    EXPECT_NEAR(start(fresh, 1), 3, 1e-12);
    EXPECT_NEAR(start(fresh, 2), 0, 1e-12);
    int n = 0;
    ASSERT_EQ(QVXgetintattr(fresh, "NumVars", &n), 0);
    EXPECT_EQ(n, 3);
    QVXfreemodel(fresh);
    // Resetting drops the solution, so the next suffix's first write again meets QVX_NO_SOLN.
    ASSERT_EQ(QVXreset(m, 1), 0);
  }
  std::string plain = path("plain.sol");
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXwrite(m, plain.c_str()), 0);
  std::string text = fileText(plain);
  // 7 is the optimum traced in build().
  EXPECT_NE(text.find("# Objective value = 7"), std::string::npos) << text;
  EXPECT_NE(text.find("\nC0 1\n"), std::string::npos) << text;  // an unnamed column by its default name
  EXPECT_NE(text.find("\ny 3\n"), std::string::npos) << text;
}

// Only z has a start value, so the written file holds just the header and z. Appended lines add an
// unknown name, which is skipped, and C0, the default name of the unnamed column 0. y stays
// undefined because no line names it.
TEST_F(DataFiles, StartFilesRoundTripAndSkipUnknownNames) {
  int j = 2;
  double v = 0.25;
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &v), 0);
  std::string file = path("start.mst");
  ASSERT_EQ(QVXwrite(m, file.c_str()), 0);
  EXPECT_EQ(fileText(file), "# MIP start for model data\nz 0.25\n");
  std::ofstream(file, std::ios::app) << "nosuchvar 5\nC0 1.5\n";
  QVXmodel* fresh = build();
  ASSERT_EQ(QVXread(fresh, file.c_str()), 0);
  EXPECT_EQ(start(fresh, 0), 1.5);
  EXPECT_EQ(start(fresh, 1), QVX_UNDEFINED);
  EXPECT_EQ(start(fresh, 2), 0.25);
  QVXfreemodel(fresh);
}

// A start file written for another model applies nothing, and an empty one nothing either: the log says so.
TEST_F(DataFiles, StartReadsLogWhatTheyApplied) {
  const std::string log = path("start.log"), mixed = path("mixed.mst"), foreign = path("foreign.sol"),
                    empty = path("empty.sol");
  // z and C0 match columns while nosuchvar does not: 2 applied, 1 not found.
  std::ofstream(mixed) << "z 0.25\nnosuchvar 5\nC0 1.5\n";
  // Neither a nor b is a column here, so nothing applies, yet the read still returns 0.
  std::ofstream(foreign) << "# Solution for model other\n# Objective value = 3\na 1\nb 2\n";
  std::ofstream(empty) << "";
  // The log is set on the model's own environment, the one QVXread writes to, with the console off
  // so only the file receives it.
  QVXenv* own = QVXgetenv(m);
  ASSERT_EQ(QVXsetintparam(own, "OutputFlag", 1), 0);
  ASSERT_EQ(QVXsetintparam(own, "LogToConsole", 0), 0);
  ASSERT_EQ(QVXsetstrparam(own, "LogFile", log.c_str()), 0);
  for (const std::string& file : {mixed, foreign, empty}) EXPECT_EQ(QVXread(m, file.c_str()), 0) << file;
  // LogFile is cleared before the log is read back.
  ASSERT_EQ(QVXsetstrparam(own, "LogFile", ""), 0);
  const std::string text = fileText(log);
  EXPECT_NE(text.find(mixed + ": 2 start values applied, 1 name not found\n"), std::string::npos) << text;
  EXPECT_NE(text.find(foreign + ": 0 start values applied, 2 names not found\n"), std::string::npos) << text;
  EXPECT_NE(text.find(empty + ": 0 start values applied, 0 names not found\n"), std::string::npos) << text;
}

// Names a data file cannot hold as one word, repeats and names that look like another column's default
// name are written as the MPS writer writes them; a file that keeps a name with blanks as it is reads too.
TEST_F(DataFiles, OddNamesReadBackAsTheirColumns) {
  // This local build shadows the fixture's. It gives the model a name with a newline, a column
  // name with a blank, a column literally named C0, two columns named dup, a name holding '#', and
  // a row name with a blank.
  auto build = [this] {
    QVXmodel* model = nullptr;
    EXPECT_EQ(QVXnewmodel(env, &model, "odd\nname", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    double obj[] = {1, 1, 1, 1, 1}, ub[] = {1, 2, 3, 4, 5};
    const char* names[] = {"sp ace", "C0", "dup", "dup", "a#b"};
    EXPECT_EQ(QVXaddvars(model, 5, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, names), 0);
    int beg[] = {0}, ind[] = {0, 1};
    double val[] = {1, 1}, lb[] = {-QVX_INFINITY}, rub[] = {2.5};
    const char* row[] = {"row one"};
    EXPECT_EQ(QVXaddrangeconstrs(model, 1, 2, beg, ind, val, lb, rub, row), 0);
    EXPECT_EQ(QVXsetintattr(model, "ModelSense", -1), 0);
    return model;
  };
  QVXmodel* solved = build();
  ASSERT_EQ(QVXoptimize(solved), 0);
  const std::string sol = path("odd.sol"), mst = path("odd.mst"), bas = path("odd.bas");
  for (const std::string& file : {sol, mst, bas}) ASSERT_EQ(QVXwrite(solved, file.c_str()), 0) << file;
  // Column 1's explicit name C0 is written as C0_1 in the solution file.
  EXPECT_NE(fileText(sol).find("\nC0_1 "), std::string::npos) << fileText(sol);
  // Both the .sol and the .mst file must restore every column's start to the solved X, so each odd
  // name has to map back to its own column.
  for (const std::string& file : {sol, mst}) {
    QVXmodel* fresh = build();
    ASSERT_EQ(QVXread(fresh, file.c_str()), 0) << fileText(file);
    for (int j = 0; j < 5; ++j) {
      double x = 0;
      ASSERT_EQ(QVXgetdblattrlist(solved, "X", 1, &j, &x), 0);
      EXPECT_EQ(start(fresh, j), x) << file << " column " << j;
    }
    QVXfreemodel(fresh);
  }
  QVXmodel* fresh = build();
  ASSERT_EQ(QVXread(fresh, bas.c_str()), 0) << fileText(bas);
  // zero is the index of the single row.
  int all[] = {0, 1, 2, 3, 4}, zero = 0, before[5], after[5], rowBefore, rowAfter;
  ASSERT_EQ(QVXgetintattrlist(solved, "ColBasis", 5, all, before), 0);
  ASSERT_EQ(QVXgetintattrlist(fresh, "ColBasis", 5, all, after), 0);
  ASSERT_EQ(QVXgetintattrlist(solved, "RowBasis", 1, &zero, &rowBefore), 0);
  ASSERT_EQ(QVXgetintattrlist(fresh, "RowBasis", 1, &zero, &rowAfter), 0);
  EXPECT_EQ(std::vector<int>(before, before + 5), std::vector<int>(after, after + 5));
  EXPECT_EQ(rowBefore, rowAfter);

  std::string literal = path("literal.mst");
  // Blanks inside a name are kept, and leading and extra blanks are ignored. The later "sp ace"
  // line wins with 0.75. "dup 1" lands on column 2, the first column of that name.
  std::ofstream(literal) << "sp ace 0.5\n  sp ace   0.75\ndup 1\n";
  ASSERT_EQ(QVXread(fresh, literal.c_str()), 0);
  EXPECT_EQ(start(fresh, 0), 0.75);
  EXPECT_EQ(start(fresh, 2), 1);
  QVXfreemodel(fresh);
  QVXfreemodel(solved);
}

TEST_F(DataFiles, BadDataFilesChangeNothing) {
  std::string file = path("bad.mst");
  // Each text starts with a valid line for y, then a line with no value, a non-number, an extra
  // token or nan. The read fails as a whole, so y's start stays undefined.
  for (const char* text : {"y 1\nz\n", "y 1\nz one\n", "y 1\nz 1 2\n", "y 1\nz nan\n"}) {
    std::ofstream(file) << text;
    EXPECT_EQ(QVXread(m, file.c_str()), QVX_FORMAT_ERROR) << text;
    EXPECT_EQ(start(m, 1), QVX_UNDEFINED) << text;
  }
  std::string basis = path("bad.bas");
  // The first basis line is valid and the second names an unknown row. The whole read fails and no
  // basis is stored, so ColBasis reports QVX_NO_SOLN.
  std::ofstream(basis) << "NAME data\n XU y R0\n XL y nosuchrow\nENDATA\n";
  EXPECT_EQ(QVXread(m, basis.c_str()), QVX_FORMAT_ERROR);
  int j = 0, status;
  EXPECT_EQ(QVXgetintattrlist(m, "ColBasis", 1, &j, &status), QVX_NO_SOLN);
  // A missing file is a read error, not a format error.
  EXPECT_EQ(QVXread(m, path("missing.mst").c_str()), QVX_FILE_READ_ERROR);
}

// QVXread refuses a model file, and both read and write refuse an unknown suffix. NumVars staying
// 3 shows the model was not replaced.
TEST_F(DataFiles, ModelFilesAndUnknownSuffixesAreNotData) {
  std::string file = path("model.mps");
  std::ofstream(file) << "NAME x\nROWS\n N obj\nCOLUMNS\nRHS\nENDATA\n";
  EXPECT_EQ(QVXread(m, file.c_str()), QVX_FORMAT_ERROR);
  EXPECT_EQ(QVXread(m, path("thing.txt").c_str()), QVX_FORMAT_ERROR);
  EXPECT_EQ(QVXwrite(m, path("thing.txt").c_str()), QVX_FORMAT_ERROR);
  EXPECT_EQ(QVXwrite(m, nullptr), QVX_INVALID_ARGUMENT);
  int n = 0;
  ASSERT_EQ(QVXgetintattr(m, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
}

// The code's explanation is the same for every failure of its kind: the file, the line and what went wrong are in
// the log, written before the call returns.
TEST_F(DataFiles, FileFailuresLogTheirDetail) {
  std::string log = path("detail.log"), bad = path("bad.lp"), model = path("model.mps");
  std::ofstream(bad) << "Minimize\n obj: x +\nSubject To\n c1: x >= 1\nEnd\n";
  std::ofstream(model) << "NAME x\nROWS\n N obj\nCOLUMNS\nRHS\nENDATA\n";
  QVXenv* own = QVXgetenv(m);
  // QVXreadmodel logs through env and QVXread through the model's own environment, so both are
  // pointed at the same log file.
  for (QVXenv* e : {env, own}) {
    ASSERT_EQ(QVXsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(QVXsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(QVXsetstrparam(e, "LogFile", log.c_str()), 0);
  }
  QVXmodel* read = nullptr;
  EXPECT_EQ(QVXreadmodel(env, bad.c_str(), &read), QVX_FORMAT_ERROR);
  EXPECT_EQ(QVXread(m, model.c_str()), QVX_FORMAT_ERROR);
  EXPECT_EQ(QVXread(m, path("missing.mst").c_str()), QVX_FILE_READ_ERROR);
  for (QVXenv* e : {env, own}) ASSERT_EQ(QVXsetstrparam(e, "LogFile", ""), 0);
  const std::string text = fileText(log);
  // Each failure must leave its code, file, line and reason in the log before the call returns.
  EXPECT_NE(text.find("Error -1100: " + bad + ":3: unexpected 'To'"), std::string::npos) << text;
  EXPECT_NE(text.find("'" + model + "' is a model file"), std::string::npos) << text;
  EXPECT_NE(text.find("Error -1001: "), std::string::npos) << text;
  EXPECT_NE(text.find("missing.mst"), std::string::npos) << text;
}

TEST_F(DataFiles, ABasisRoundTripWarmStartsTheNextSolve) {
  std::string file = path("opt.bas.gz");
  // Writing a basis also needs a solution first.
  EXPECT_EQ(QVXwrite(m, file.c_str()), QVX_NO_SOLN);
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXwrite(m, file.c_str()), 0);
  int all[] = {0, 1, 2}, rows[] = {0, 1};
  int cb[3], rb[2];
  ASSERT_EQ(QVXgetintattrlist(m, "ColBasis", 3, all, cb), 0);
  ASSERT_EQ(QVXgetintattrlist(m, "RowBasis", 2, rows, rb), 0);

  QVXmodel* fresh = build();
  ASSERT_EQ(QVXread(fresh, file.c_str()), 0);
  int cb2[3], rb2[2];
  ASSERT_EQ(QVXgetintattrlist(fresh, "ColBasis", 3, all, cb2), 0);
  ASSERT_EQ(QVXgetintattrlist(fresh, "RowBasis", 2, rows, rb2), 0);
  EXPECT_EQ(std::vector<int>(cb, cb + 3), std::vector<int>(cb2, cb2 + 3));
  EXPECT_EQ(std::vector<int>(rb, rb + 2), std::vector<int>(rb2, rb2 + 2));
  // With the basis read back from the compressed file, the simplex starts at the optimum: zero
  // iterations and objective 7.
  ASSERT_EQ(QVXoptimize(fresh), 0);
  int iters = -1;
  ASSERT_EQ(QVXgetintattr(fresh, "SPX/NumIters", &iters), 0);
  EXPECT_EQ(iters, 0);
  double obj = 0;
  ASSERT_EQ(QVXgetdblattr(fresh, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 7, 1e-9);
  QVXfreemodel(fresh);
}

TEST_F(DataFiles, ParameterFilesGoToTheModelsOwnParameters) {
  std::string file = path("model.prm");
  // MaxTime is set on the model's own environment, not on env.
  ASSERT_EQ(QVXsetdblparam(QVXgetenv(m), "MaxTime", 12.5), 0);
  ASSERT_EQ(QVXwrite(m, file.c_str()), 0);
  QVXmodel* fresh = build();
  ASSERT_EQ(QVXread(fresh, file.c_str()), 0);
  double t = 0;
  ASSERT_EQ(QVXgetdblparam(QVXgetenv(fresh), "MaxTime", &t), 0);
  // The parameter file fills the fresh model's own environment.
  EXPECT_EQ(t, 12.5);
  ASSERT_EQ(QVXgetdblparam(env, "MaxTime", &t), 0);
  // The shared env keeps its own value, so reading a .prm changes only the model it is read into.
  EXPECT_EQ(t, 1e20);
  QVXfreemodel(fresh);
}

// Under a decimal-comma LC_NUMERIC (as a host program may set it) every data file is still written and read
// with a point, so files move between processes whatever their locale.
class DecimalCommaLocale : public DataFiles {
 protected:
  void SetUp() override {
    // The first locale name that setlocale accepts ends the loop.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
      if (std::setlocale(LC_NUMERIC, name)) break;
    // A name can be accepted without giving a comma, so the decimal point itself is checked.
    // Otherwise the locale is reset to C and the test is skipped.
    if (std::localeconv()->decimal_point[0] != ',') {
      std::setlocale(LC_NUMERIC, "C");
      GTEST_SKIP() << "no decimal-comma locale installed";
    }
    DataFiles::SetUp();
  }
  void TearDown() override {
    // LC_NUMERIC is process-wide, so it is restored for the tests that run after this one.
    std::setlocale(LC_NUMERIC, "C");
    DataFiles::TearDown();
  }
};

TEST_F(DecimalCommaLocale, DataFilesKeepTheDecimalPoint) {
  int j = 2;
  double v = 0.25;
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", 1, &j, &v), 0);
  ASSERT_EQ(QVXsetdblparam(QVXgetenv(m), "MaxTime", 12.5), 0);
  // A value near the bottom of the normal double range checks that the exponent survives the round
  // trip exactly.
  ASSERT_EQ(QVXsetdblparam(QVXgetenv(m), "MIP/GapAbs", 1.5e-300), 0);
  std::string mst = path("comma.mst"), prm = path("comma.prm"), sol = path("comma.sol");
  ASSERT_EQ(QVXwrite(m, mst.c_str()), 0);
  ASSERT_EQ(QVXwrite(m, prm.c_str()), 0);
  EXPECT_NE(fileText(mst).find("\nz 0.25\n"), std::string::npos) << fileText(mst);
  EXPECT_NE(fileText(prm).find("MaxTime 12.5\n"), std::string::npos) << fileText(prm);
  ASSERT_EQ(QVXoptimize(m), 0);
  ASSERT_EQ(QVXwrite(m, sol.c_str()), 0);
  // The whole solution file must hold no comma.
  EXPECT_EQ(fileText(sol).find(','), std::string::npos) << fileText(sol);

  QVXmodel* fresh = build();
  ASSERT_EQ(QVXread(fresh, mst.c_str()), 0);
  EXPECT_EQ(start(fresh, 2), 0.25);
  ASSERT_EQ(QVXread(fresh, prm.c_str()), 0);
  double t = 0, gap = 0;
  ASSERT_EQ(QVXgetdblparam(QVXgetenv(fresh), "MaxTime", &t), 0);
  ASSERT_EQ(QVXgetdblparam(QVXgetenv(fresh), "MIP/GapAbs", &gap), 0);
  EXPECT_EQ(t, 12.5);
  EXPECT_EQ(gap, 1.5e-300);
  ASSERT_EQ(QVXread(fresh, sol.c_str()), 0);
  // y's value 3 from the solution comes back as its start.
  EXPECT_EQ(start(fresh, 1), 3);
  // Below the smallest double a value flushes to zero, read in the C locale too.
  std::ofstream(mst) << "z 2.5e-400\n";
  ASSERT_EQ(QVXread(fresh, mst.c_str()), 0);
  EXPECT_EQ(start(fresh, 2), 0);
  // A comma is not a decimal point in these files, whatever the locale says.
  std::ofstream(mst) << "z 0,5\n";
  EXPECT_EQ(QVXread(fresh, mst.c_str()), QVX_FORMAT_ERROR);
  QVXfreemodel(fresh);
}

}  // namespace
