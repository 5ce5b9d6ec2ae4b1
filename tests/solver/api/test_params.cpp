// Parameters: every name with its type, default and range; name matching; errors; .prm files; the log file.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "quorvex.h"
#include "temp_files.hpp"

namespace {

// One row per parameter; def, min and max are doubles so integer and real parameters share one
// table, and INT_MAX converts to double exactly.
struct ParamCase {
  const char* name;
  char type;  // 'i', 'd', 's'
  double def, min, max;
};

// INT_MAX as a double, the upper bound of the count-like integer parameters.
const double kIMax = INT_MAX;

// Forty-five rows, 32 integer, 12 real and 1 string, as the counts at the end of the first test
// require; the numbers in the string row are unused.
const ParamCase kParams[] = {
    {"Method", 'i', -1, -1, 3},
    {"PostScaling", 'i', -1, -1, 1},
    {"Presolve", 'i', -1, -1, 2},
    {"Dualization", 'i', -1, -1, 1},
    {"OutputFlag", 'i', 1, 0, 1},
    {"LogToConsole", 'i', 1, 0, 1},
    {"NumThreads", 'i', -1, -1, 128},
    {"EnableNetworkFlow", 'i', -1, -1, 1},
    {"EnableStochasticLP", 'i', -1, -1, 1},
    {"NumericFocus", 'i', 0, 0, 5},
    {"SPX/ColumnGeneration", 'i', -1, -1, 1},
    {"SPX/CrashStart", 'i', -1, -1, 1},
    {"SPX/MaxIterations", 'i', kIMax, 0, kIMax},
    {"SPX/PrimalPricing", 'i', -1, -1, 3},
    {"SPX/DualPricing", 'i', -1, -1, 2},
    {"IPM/MaxIterations", 'i', 500, 0, kIMax},
    {"MIP/LevelCuts", 'i', -1, -1, 3},
    {"MIP/LevelHeurs", 'i', -1, -1, 3},
    {"MIP/LevelProbing", 'i', -1, -1, 3},
    {"MIP/LevelStrong", 'i', -1, -1, 3},
    {"MIP/LevelSubmip", 'i', -1, -1, 3},
    {"MIP/MaxNodes", 'i', -1, -1, kIMax},
    {"MIP/RootParallelism", 'i', -1, -1, 128},
    {"MIP/AutoConfiguration", 'i', -1, -1, 1},
    {"MIP/MaxSols", 'i', -1, -1, kIMax},
    {"MIP/AllowDualPresolve", 'i', -1, -1, 1},
    {"MIP/EnableLazyConstr", 'i', 0, 0, 1},
    {"MIP/DetectDisconnectedComponents", 'i', -1, -1, 1},
    {"MIP/SolutionPoolSize", 'i', 10, 1, kIMax},
    {"MIP/MaxStallingNodes", 'i', -1, -1, kIMax},
    {"MIP/SolutionNumber", 'i', 0, 0, kIMax},
    {"SolutionTarget", 'i', -1, -1, 1},
    {"MaxTime", 'd', 1e20, 0, 1e20},
    {"SPX/PrimalTolerance", 'd', 1e-6, 1e-9, 1e-2},
    {"SPX/DualTolerance", 'd', 1e-6, 1e-9, 1e-2},
    {"IPM/PrimalTolerance", 'd', 1e-8, 1e-12, 1},
    {"IPM/DualTolerance", 'd', 1e-8, 1e-12, 1},
    {"IPM/GapTolerance", 'd', 1e-8, 1e-12, 1},
    {"MIP/IntegerTolerance", 'd', 1e-6, 1e-9, 1e-1},
    {"MIP/ObjectiveTolerance", 'd', 1e-6, 0, 1e20},
    {"MIP/GapAbs", 'd', 1e-6, 0, 1e20},
    {"MIP/GapRel", 'd', 1e-4, 0, 1e20},
    {"MIP/LinearizationBigM", 'd', 1e5, 0, 1e20},
    {"MIP/Cutoff", 'd', 1e20, -1e20, 1e20},
    {"LogFile", 's', 0, 0, 0},
};

// Each test gets a fresh environment, loaded with an empty log file name and freed afterwards.
class Params : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QVXloadenv(&env, ""), 0); }
  void TearDown() override { QVXfreeenv(env); }
  QVXenv* env = nullptr;
};

TEST_F(Params, EveryParameterHasItsTypeDefaultAndRange) {
  int ints = 0, dbls = 0, strs = 0;
  for (const ParamCase& p : kParams) {
    SCOPED_TRACE(p.name);
    if (p.type == 'i') {
      ++ints;
      int cur, mn, mx, def;
      ASSERT_EQ(QVXgetintparaminfo(env, p.name, &cur, &mn, &mx, &def), 0);
      EXPECT_EQ(cur, p.def);
      EXPECT_EQ(def, p.def);
      EXPECT_EQ(mn, p.min);
      EXPECT_EQ(mx, p.max);
      // Setting max and then min leaves the parameter at min, which the read below checks after
      // the out-of-range attempts.
      EXPECT_EQ(QVXsetintparam(env, p.name, static_cast<int>(p.max)), 0);
      EXPECT_EQ(QVXsetintparam(env, p.name, static_cast<int>(p.min)), 0);
      // The guards skip a bound whose neighbour would overflow int, so a max of INT_MAX gets no
      // max + 1 test.
      if (p.min > INT_MIN) EXPECT_EQ(QVXsetintparam(env, p.name, static_cast<int>(p.min) - 1), QVX_PARAM_SET_ERROR);
      if (p.max < INT_MAX) EXPECT_EQ(QVXsetintparam(env, p.name, static_cast<int>(p.max) + 1), QVX_PARAM_SET_ERROR);
      int v;
      ASSERT_EQ(QVXgetintparam(env, p.name, &v), 0);
      // Still min, so both refused sets left the value unchanged.
      EXPECT_EQ(v, p.min);
      // An integer parameter refuses both the real setter and the real getter.
      EXPECT_EQ(QVXsetdblparam(env, p.name, 0.0), QVX_PARAM_SET_ERROR);
      double d;
      EXPECT_EQ(QVXgetdblparam(env, p.name, &d), QVX_PARAM_GET_ERROR);
    } else if (p.type == 'd') {
      ++dbls;
      double cur, mn, mx, def;
      ASSERT_EQ(QVXgetdblparaminfo(env, p.name, &cur, &mn, &mx, &def), 0);
      EXPECT_EQ(cur, p.def);
      EXPECT_EQ(def, p.def);
      EXPECT_EQ(mn, p.min);
      EXPECT_EQ(mx, p.max);
      EXPECT_EQ(QVXsetdblparam(env, p.name, p.max), 0);
      EXPECT_EQ(QVXsetdblparam(env, p.name, p.min), 0);
      // Above max for every positive max, for example 1e-2 gives 1.015; every real maximum in the
      // table is positive.
      EXPECT_EQ(QVXsetdblparam(env, p.name, p.max * 1.5 + 1), QVX_PARAM_SET_ERROR);
      // NaN compares false against both bounds, yet it must be refused as well.
      EXPECT_EQ(QVXsetdblparam(env, p.name, std::nan("")), QVX_PARAM_SET_ERROR);
      double v;
      ASSERT_EQ(QVXgetdblparam(env, p.name, &v), 0);
      EXPECT_EQ(v, p.min);
      EXPECT_EQ(QVXsetintparam(env, p.name, 0), QVX_PARAM_SET_ERROR);
    } else {
      ++strs;
      char cur[QVX_MAX_STRLEN], def[QVX_MAX_STRLEN];
      ASSERT_EQ(QVXgetstrparaminfo(env, p.name, cur, def), 0);
      // LogFile defaults to the empty string, both as current value and as default.
      EXPECT_STREQ(cur, "");
      EXPECT_STREQ(def, "");
    }
  }
  // The counts fail if a row is dropped or falls into the wrong branch.
  EXPECT_EQ(ints, 32);
  EXPECT_EQ(dbls, 12);
  EXPECT_EQ(strs, 1);
}

TEST_F(Params, NamesIgnoreCaseAndTreatSlashAndUnderscoreAlike) {
  for (const char* name : {"MIP/GapAbs", "mip_gapabs", "MIP_GAPABS", "Mip/gapAbs"}) {
    // Each spelling sets 0.5, which is read back through the canonical name and reset to 0, so no
    // iteration can pass on a value left by the previous one.
    ASSERT_EQ(QVXsetdblparam(env, name, 0.5), 0) << name;
    double v = 0;
    ASSERT_EQ(QVXgetdblparam(env, "MIP/GapAbs", &v), 0);
    EXPECT_EQ(v, 0.5);
    ASSERT_EQ(QVXsetdblparam(env, "MIP/GapAbs", 0), 0);
  }
  int v;
  // A prefix, a wildcard, the empty name, an underscore where the canonical name has no slash, and
  // a trailing space are all unknown: matching neither trims nor completes names.
  for (const char* name : {"MaxTi", "MaxTime*", "", "Num_Threads", "NumThreads "})
    EXPECT_EQ(QVXgetintparam(env, name, &v), QVX_PARAM_GET_ERROR) << name;
  // A null name gets the same error as an unknown one.
  EXPECT_EQ(QVXgetintparam(env, nullptr, &v), QVX_PARAM_GET_ERROR);
  EXPECT_EQ(QVXsetintparam(env, "NoSuchParam", 1), QVX_PARAM_SET_ERROR);
}

TEST_F(Params, ThreadsSharingAnEnvironmentTakeTurns) {
  // Atomic because both threads count failures.
  std::atomic<int> failures{0};
  // 2000 rounds of writes to MaxTime and LogFile race the model creation below on the same
  // environment; any nonzero return counts as a failure.
  std::thread setter([&] {
    for (int k = 0; k < 2000; ++k)
      if (QVXsetdblparam(env, "MaxTime", k) != 0 || QVXsetstrparam(env, "LogFile", "") != 0) ++failures;
  });
  for (int k = 0; k < 2000; ++k) {
    QVXmodel* m = nullptr;
    double t = -1;
    // Short-circuiting ends the round at the first failing call; the parameter is read through the
    // model's own environment.
    if (QVXnewmodel(env, &m, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
        QVXgetdblparam(QVXgetenv(m), "MaxTime", &t) != 0 || QVXfreemodel(m) != 0)
      ++failures;
  }
  setter.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(Params, InfoOutputsMayShareOneAddress) {
  int scratch = 0, def = 0;
  // cur, min and max all alias scratch and only def is checked, so the call must accept aliased
  // outputs and still fill def.
  ASSERT_EQ(QVXgetintparaminfo(env, "IPM/MaxIterations", &scratch, &scratch, &scratch, &def), 0);
  EXPECT_EQ(def, 500);
  double dscratch = 0, ddef = 0;
  ASSERT_EQ(QVXgetdblparaminfo(env, "MIP/GapRel", &dscratch, &dscratch, &dscratch, &ddef), 0);
  EXPECT_EQ(ddef, 1e-4);
}

TEST_F(Params, ResetRestoresEveryDefault) {
  ASSERT_EQ(QVXsetintparam(env, "Presolve", 0), 0);
  ASSERT_EQ(QVXsetdblparam(env, "MaxTime", 3), 0);
  // Both changed parameters return to their table defaults, -1 and 1e20.
  ASSERT_EQ(QVXresetparams(env), 0);
  int p;
  double t;
  QVXgetintparam(env, "Presolve", &p);
  QVXgetdblparam(env, "MaxTime", &t);
  EXPECT_EQ(p, -1);
  EXPECT_EQ(t, 1e20);
}

TEST_F(Params, ParameterFilesRoundTrip) {
  for (const char* suffix : {".prm", ".prm.gz", ".prm.bz2"}) {
    // Each suffix writes and reads the same values; the .gz and .bz2 names must round-trip like
    // the plain file.
    std::string path = tempPath(std::string("round") + suffix);
    std::string log = tempPath("round.log");
    ASSERT_EQ(QVXsetintparam(env, "MIP/MaxNodes", 1234), 0);
    ASSERT_EQ(QVXsetdblparam(env, "MIP/GapRel", 0.1 + 0.2), 0);  // not exactly representable in few digits
    ASSERT_EQ(QVXsetdblparam(env, "MIP/Cutoff", -7.25), 0);
    // Setting LogFile opens the file, so the path must be writable; the parameter file then
    // carries the path as a string.
    ASSERT_EQ(QVXsetstrparam(env, "LogFile", log.c_str()), 0);
    ASSERT_EQ(QVXwriteparams(env, path.c_str()), 0);

    QVXenv* other = nullptr;
    // A second environment starts from defaults, so every value checked below came from the file.
    ASSERT_EQ(QVXloadenv(&other, ""), 0);
    ASSERT_EQ(QVXreadparams(other, path.c_str()), 0) << suffix;
    int nodes;
    double gap, cutoff;
    char file[QVX_MAX_STRLEN];
    QVXgetintparam(other, "MIP/MaxNodes", &nodes);
    QVXgetdblparam(other, "MIP/GapRel", &gap);
    QVXgetdblparam(other, "MIP/Cutoff", &cutoff);
    QVXgetstrparam(other, "LogFile", file);
    EXPECT_EQ(nodes, 1234);
    // Exact equality: 0.1 + 0.2 is 0.30000000000000004, which needs 17 significant digits in the
    // file to come back unchanged.
    EXPECT_EQ(gap, 0.1 + 0.2);
    EXPECT_EQ(cutoff, -7.25);
    EXPECT_EQ(file, log);
    QVXfreeenv(other);
    // Clears LogFile before the log is removed, so the next suffix starts from the same state.
    ASSERT_EQ(QVXsetstrparam(env, "LogFile", ""), 0);
    std::remove(path.c_str());
    std::remove(log.c_str());
  }
}

TEST_F(Params, BadParameterFilesChangeNothing) {
  // Each file sets Method 1 before a bad line, and Method staying -1 shows that a file is applied
  // all or nothing; unknown names and out-of-range values give QVX_PARAM_SET_ERROR, while
  // unreadable, fractional or missing values give QVX_FORMAT_ERROR.
  struct Bad {
    const char* text;
    int code;
  } cases[] = {
      {"Method 1\nNoSuchParam 3\n", QVX_PARAM_SET_ERROR},
      {"Method 1\nPresolve 7\n", QVX_PARAM_SET_ERROR},
      {"Method 1\nMaxTime ten\n", QVX_FORMAT_ERROR},
      {"Method 1\nPresolve 1.5\n", QVX_FORMAT_ERROR},
      {"Method 1\nPresolve\n", QVX_FORMAT_ERROR},
  };
  std::string path = tempPath("bad.prm");
  for (const Bad& c : cases) {
    // The temporary ofstream flushes and closes at the end of the statement, before the file is
    // read.
    std::ofstream(path) << c.text;
    EXPECT_EQ(QVXreadparams(env, path.c_str()), c.code) << c.text;
    int method;
    QVXgetintparam(env, "Method", &method);
    EXPECT_EQ(method, -1) << c.text;
  }
  // Comments after #, blank lines and surrounding spaces are all accepted.
  std::ofstream(path) << "# comment only\n\n  Method 2   # trailing comment\n";
  ASSERT_EQ(QVXreadparams(env, path.c_str()), 0);
  int method;
  QVXgetintparam(env, "Method", &method);
  EXPECT_EQ(method, 2);
  std::remove(path.c_str());
  // A file that does not exist gives QVX_FILE_READ_ERROR.
  EXPECT_EQ(QVXreadparams(env, tempPath("missing.prm").c_str()), QVX_FILE_READ_ERROR);
}

TEST_F(Params, StringValuesAreBoundedAndLogFilesMustOpen) {
  // QVX_MAX_STRLEN characters plus a terminator would not fit a QVX_MAX_STRLEN buffer, so this
  // length is refused.
  std::string longText(QVX_MAX_STRLEN, 'x');
  EXPECT_EQ(QVXsetstrparam(env, "LogFile", longText.c_str()), QVX_PARAM_SET_ERROR);
  EXPECT_EQ(QVXsetstrparam(env, "LogFile", nullptr), QVX_PARAM_SET_ERROR);
  // A log file that cannot be opened is refused with QVX_FILE_WRITE_ERROR.
  EXPECT_EQ(QVXsetstrparam(env, "LogFile", "/nonexistent-dir/x.log"), QVX_FILE_WRITE_ERROR);
  char cur[QVX_MAX_STRLEN];
  ASSERT_EQ(QVXgetstrparam(env, "LogFile", cur), 0);
  // Every refusal left LogFile at its empty default.
  EXPECT_STREQ(cur, "");
}

TEST_F(Params, MessagesFollowOutputFlagAndTheLogFile) {
  std::string log = tempPath("messages.log");
  std::remove(log.c_str());
  QVXenv* e = nullptr;
  ASSERT_EQ(QVXloadenv(&e, log.c_str()), 0);
  // Console output is off, so messages go only to the log file.
  ASSERT_EQ(QVXsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(QVXmsg(e, "first line"), 0);
  ASSERT_EQ(QVXsetintparam(e, "OutputFlag", 0), 0);
  // Dropped while OutputFlag is 0; the expected file text lacks it.
  ASSERT_EQ(QVXmsg(e, "hidden"), 0);
  ASSERT_EQ(QVXsetintparam(e, "OutputFlag", 1), 0);
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXnewmodel(e, &m, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Freeing the environment while a model made from it is still alive succeeds.
  ASSERT_EQ(QVXfreeenv(e), 0);
  ASSERT_EQ(QVXmsg(QVXgetenv(m), "from the model"), 0);  // the model logs to the same file
  QVXfreemodel(m);
  // Each kept message becomes one line.
  EXPECT_EQ(fileText(log), "first line\nfrom the model\n");
  std::remove(log.c_str());
}

TEST_F(Params, AnEmptyEnvironmentOpensItsLogFileWhenStarted) {
  std::string log = tempPath("started.log");
  std::remove(log.c_str());
  QVXenv* e = nullptr;
  ASSERT_EQ(QVXemptyenv(&e), 0);
  ASSERT_EQ(QVXsetstrparam(e, "LogFile", log.c_str()), 0);
  ASSERT_EQ(QVXsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(QVXmsg(e, "before start"), 0);
  // No file exists yet: an empty environment does not open LogFile until it is started, and the
  // message sent before start is not kept.
  EXPECT_FALSE(std::ifstream(log).good());
  ASSERT_EQ(QVXstartenv(e), 0);
  ASSERT_EQ(QVXmsg(e, "after start"), 0);
  QVXfreeenv(e);
  EXPECT_EQ(fileText(log), "after start\n");
  std::remove(log.c_str());
}

}  // namespace
