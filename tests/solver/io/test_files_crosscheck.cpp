// Files this library writes, solved by other solvers: glpsol (GLPK) and cbc must read them and find the
// published optimum.
#include "files_support.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

using namespace files_test;
using qvx::Problem;

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

bool haveProgram(const char* name) { return run(std::string("command -v ") + name).find(name) != std::string::npos; }

// The number after the last occurrence of key in text, or NaN.
double numberAfter(const std::string& text, const std::string& key) {
  std::size_t at = text.rfind(key);
  if (at == std::string::npos) return std::nan("");
  std::istringstream in(text.substr(at + key.size()));
  double v;
  return in >> v ? v : std::nan("");
}

// format: "--lp", "--freemps" or "--mps" (fixed MPS).
double glpsolOptimum(const std::string& path, const char* format) {
  const std::string report = scratch("glpsol.txt").string();
  std::remove(report.c_str());
  std::string log = run("glpsol " + std::string(format) + " " + path + " -o " + report);
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = text.find("Objective:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "glpsol found no optimum for " << path << ":\n" << log;
    return std::nan("");
  }
  return numberAfter(text.substr(0, text.find('\n', at)), "=");
}

double cbcOptimum(const std::string& path) {
  std::string log = run("cbc " + path + " solve");
  double v = numberAfter(log, "Objective value:");
  if (std::isnan(v)) v = numberAfter(log, "Optimal objective ");
  if (std::isnan(v)) ADD_FAILURE() << "cbc found no optimum for " << path << ":\n" << log;
  return v;
}

struct Case {
  const char* file;
  double optimum;
  bool maximise;  // solve max -f instead of min f, to carry the objective sense through the file
};

class CrossCheck : public ::testing::TestWithParam<Case> {};

TEST_P(CrossCheck, OtherSolversFindTheOptimum) {
  ASSERT_TRUE(haveProgram("glpsol") && haveProgram("cbc")) << "glpsol and cbc are installed by scripts/setup";
  const Case& c = GetParam();
  Problem p = qvx::io::readModelFile(testdata(c.file));
  double expected = c.optimum;
  if (c.maximise) {
    p.sense = -1;
    for (double& v : p.obj) v = -v;
    p.objConst = -p.objConst;
    expected = -expected;
  }
  for (const char* suffix : {".mps", ".lp"}) {
    SCOPED_TRACE(suffix);
    const bool lp = suffix[1] == 'l';
    // glpsol rejects the OBJSENSE section and cbc ignores it, so a maximisation crosses over as LP only.
    if (c.maximise && !lp) continue;
    std::string path = scratch(std::string("cross") + suffix).string();
    qvx::io::writeModelFile(p, path);
    const double tol = 1e-6 * std::max(1.0, std::fabs(expected));
    // These instances' names fit in eight characters, so the MPS file is also fixed MPS.
    for (const char* format : lp ? std::vector<const char*>{"--lp"} : std::vector<const char*>{"--freemps", "--mps"})
      EXPECT_NEAR(glpsolOptimum(path, format), expected, tol) << format;
    EXPECT_NEAR(cbcOptimum(path), expected, tol);
  }
}

// Optima from the test data's table; exmip1's with its integer columns in [0, inf) as this library reads them.
INSTANTIATE_TEST_SUITE_P(Instances, CrossCheck,
                         ::testing::Values(Case{"netlib/boeing1.mps.gz", -3.3521356751E+02, false},
                                           Case{"netlib/afiro.mps.gz", -4.6475314286E+02, true},
                                           Case{"miplib3/p0033.mps.gz", 3089, false},
                                           Case{"miplib3/flugpl.mps.gz", 1201500, false},
                                           Case{"sample/exmip1.mps", 3.2368421053, false},
                                           Case{"sample/exmip1.mps", 3.2368421053, true}));

// Models whose files once meant another model to other readers: a column named like the LP file's range
// column of a row (max 17, read as 14 when both shared the name), and a binary stored with an infinite upper
// bound (min -7, read as -30 when its MPS bounds made it an unbounded integer).
TEST(CrossCheck, OtherSolversReadTheModelWeWrote) {
  ASSERT_TRUE(haveProgram("glpsol") && haveProgram("cbc")) << "glpsol and cbc are installed by scripts/setup";
  Problem range;
  range.sense = -1;  // LP only, as above
  const qvx::Index x = addCol(range, "x", 1, 0, 10);
  addCol(range, "RgR1", 1, 0, 10);
  addRow(range, "R1", 1, 7, {{x, 1}});
  Problem binary;
  const qvx::Index b = addCol(binary, "b", -3, 0, qvx::kInfinity, 'B');
  const qvx::Index y = addCol(binary, "y", -1, 0, 4);
  addRow(binary, "cap", -qvx::kInfinity, 10, {{b, 1}, {y, 1}});
  const struct {
    const Problem* p;
    double optimum;
    std::vector<std::pair<const char*, const char*>> files;  // suffix, glpsol's format option
  } cases[] = {{&range, 17, {{".lp", "--lp"}}},
               {&binary, -7, {{".lp", "--lp"}, {".mps", "--freemps"}, {".mps", "--mps"}}}};
  for (const auto& c : cases)
    for (const auto& [suffix, format] : c.files) {
      SCOPED_TRACE(format);
      const std::string path = scratch(std::string("model") + suffix).string();
      qvx::io::writeModelFile(*c.p, path);
      EXPECT_NEAR(glpsolOptimum(path, format), c.optimum, 1e-9);
      EXPECT_NEAR(cbcOptimum(path), c.optimum, 1e-9);
    }
}

// Files glpsol writes (its LP writer expresses ranges with "~r_<row>" columns) read as the model they came from.
TEST(CrossCheck, FilesGlpsolWroteReadAsTheSameModel) {
  ASSERT_TRUE(haveProgram("glpsol")) << "glpsol is installed by scripts/setup";
  for (const char* file : {"netlib/boeing1.mps.gz", "miplib3/bell5.mps.gz"}) {
    SCOPED_TRACE(file);
    Problem original = qvx::io::readModelFile(testdata(file));
    const std::string lp = scratch("glpk.lp").string(), mps = scratch("glpk.mps").string();
    run("glpsol --freemps " + testdata(file) + " --check --wlp " + lp + " --wfreemps " + mps);
    for (const std::string& written : {lp, mps}) {
      SCOPED_TRACE(written);
      expectSameByNames(original, qvx::io::readModelFile(written), 1e-12);
    }
  }
}

}  // namespace
