// Model files on real instances: dimensions, exact round trips through every format and compression,
// and the errors a caller sees.
#include "files_support.hpp"

#include <cstdint>
#include <map>

using namespace files_test;
using qvx::Problem;
using qvx::io::readModelFile;
using qvx::io::writeModelFile;

namespace {

struct Dims {
  const char* file;
  int rows, cols, nnz, integers, ranged;
};

// Reference counts taken with CoinUtils' own MPS reader.
const Dims kInstances[] = {
    {"netlib/adlittle.mps.gz", 56, 97, 383, 0, 0},  {"netlib/afiro.mps.gz", 27, 32, 83, 0, 0},
    {"netlib/agg.mps.gz", 488, 163, 2410, 0, 0},    {"netlib/bandm.mps.gz", 305, 472, 2494, 0, 0},
    {"netlib/blend.mps.gz", 74, 83, 491, 0, 0},     {"netlib/boeing1.mps.gz", 351, 384, 3485, 0, 89},
    {"netlib/israel.mps.gz", 174, 142, 2269, 0, 0}, {"netlib/kb2.mps.gz", 43, 41, 286, 0, 0},
    {"netlib/lotfi.mps.gz", 153, 308, 1078, 0, 0},  {"netlib/recipe.mps.gz", 91, 180, 663, 0, 0},
    {"netlib/sc105.mps.gz", 105, 103, 280, 0, 0},   {"netlib/sc50a.mps.gz", 50, 48, 130, 0, 0},
    {"netlib/sc50b.mps.gz", 50, 48, 118, 0, 0},     {"netlib/share2b.mps.gz", 96, 79, 694, 0, 0},
    {"netlib/stocfor1.mps.gz", 117, 111, 447, 0, 0}, {"miplib3/bell5.mps.gz", 91, 104, 266, 58, 0},
    {"miplib3/egout.mps.gz", 98, 141, 282, 55, 0},  {"miplib3/enigma.mps.gz", 21, 100, 289, 100, 0},
    {"miplib3/flugpl.mps.gz", 18, 18, 46, 11, 0},   {"miplib3/gt2.mps.gz", 29, 188, 376, 188, 0},
    {"miplib3/lseu.mps.gz", 28, 89, 309, 89, 0},    {"miplib3/misc03.mps.gz", 96, 160, 2053, 159, 0},
    {"miplib3/mod008.mps.gz", 6, 319, 1243, 319, 0}, {"miplib3/p0033.mps.gz", 16, 33, 98, 33, 0},
    {"miplib3/stein27.mps.gz", 118, 27, 378, 27, 0}, {"sample/exmip1.mps", 5, 8, 14, 2, 2},
    {"sample/share2qp.mps", 96, 79, 694, 0, 0},     {"sample/share2qp_whole.mps", 96, 79, 694, 0, 0},
};

class Instance : public ::testing::TestWithParam<Dims> {};

TEST_P(Instance, ReadsWithReferenceDimensions) {
  const Dims& d = GetParam();
  Problem p = readModelFile(testdata(d.file));
  EXPECT_EQ(p.numRows(), d.rows);
  EXPECT_EQ(p.numCols(), d.cols);
  EXPECT_EQ(p.rowInd.size(), static_cast<std::size_t>(d.nnz));
  int integers = 0, ranged = 0;
  for (char t : p.vtype) integers += t != 'C';
  for (qvx::Index r = 0; r < p.numRows(); ++r)
    ranged += !qvx::isInfinite(p.rowLb[r]) && !qvx::isInfinite(p.rowUb[r]) && p.rowLb[r] < p.rowUb[r];
  EXPECT_EQ(integers, d.integers);
  EXPECT_EQ(ranged, d.ranged);
  EXPECT_EQ(p.colNames.size(), p.obj.size());
  EXPECT_EQ(p.rowNames.size(), p.rowLb.size());
}

void expectNamesKept(const std::vector<std::string>& written, const std::vector<std::string>& read, bool lp) {
  ASSERT_EQ(written.size(), read.size());
  for (std::size_t k = 0; k < written.size(); ++k)
    if (!lp || !lpCannotHold(written[k])) {
      EXPECT_EQ(written[k], read[k]);
    }
}

// Write, read back, compare everything, for each format and compression.
TEST_P(Instance, RoundTripsExactly) {
  const Dims& d = GetParam();
  Problem p = readModelFile(testdata(d.file));
  for (const char* suffix : {".mps", ".lp", ".mps.gz", ".lp.bz2"}) {
    SCOPED_TRACE(suffix);
    const bool lp = std::string(suffix).find(".lp") != std::string::npos;
    std::string path = scratch(std::string("rt") + suffix).string();
    writeModelFile(p, path);
    Problem back = readModelFile(path);
    expectSameProblem(back, p, false);
    EXPECT_EQ(back.name, p.name);
    expectNamesKept(p.colNames, back.colNames, lp);
    expectNamesKept(p.rowNames, back.rowNames, lp);
  }
}

INSTANTIATE_TEST_SUITE_P(Testdata, Instance, ::testing::ValuesIn(kInstances), [](const auto& info) {
  std::string n = info.param.file;
  n = n.substr(n.find('/') + 1);
  return n.substr(0, n.find('.'));
});

// The same model in both formats reads the same, by names: LP files number columns by first appearance.
// One difference is by design: the LP file's writer took the integer columns COL03 and COL04, which have
// no bounds in the MPS file, for binaries, while integer columns without bounds are [0, inf) here.
TEST(ModelFiles, Exmip1InMpsAndLpIsOneModel) {
  Problem mps = readModelFile(testdata("sample/exmip1.mps"));
  Problem lp = readModelFile(testdata("sample/exmip1.lp"));
  for (int j = 0; j < lp.numCols(); ++j)
    if (lp.colNames[j] == "COL03" || lp.colNames[j] == "COL04") {
      EXPECT_EQ(lp.vtype[j], 'B');
      EXPECT_EQ(lp.ub[j], 1.0);
      lp.vtype[j] = 'I';
      lp.ub[j] = qvx::kInfinity;
    }
  expectSameByNames(mps, lp);
}

// share2qp lists the whole symmetric Q under QUADOBJ. Read as such, x_010101 * x_010105 carries Q_ij = 6.27 once
// and Q is positive definite; reading each entry for both triangles would double the off-diagonal terms and
// make Q indefinite (smallest eigenvalue -3.73).
TEST(ModelFiles, Share2qpQuadobjListsTheFullMatrix) {
  Problem p = readModelFile(testdata("sample/share2qp_whole.mps"));
  EXPECT_EQ(p.qobj.size(), 17u);
  std::map<std::pair<std::string, std::string>, double> terms;
  for (std::size_t k = 0; k < p.qobj.size(); ++k)
    terms[{p.colNames[p.qobj.row[k]], p.colNames[p.qobj.col[k]]}] = p.qobj.val[k];
  EXPECT_DOUBLE_EQ((terms[{"010101", "010105"}]), 6.27);
  EXPECT_DOUBLE_EQ((terms[{"010101", "010101"}]), 8.849 / 2);
}

TEST(ModelFiles, SuffixDecidesTheFormat) {
  for (const char* yes : {"a.mps", "a.MPS", "a.qps", "a.lp", "a.cbf", "a.dat-s", "a.mps.gz", "a.lp.bz2", "x/y.lp.gz"})
    EXPECT_TRUE(qvx::io::isModelFile(yes)) << yes;
  for (const char* no : {"a.sol", "a.bas", "a.mst", "a.prm", "a.gz", "mps", "a.mps.zip", ".lp", "a.sol.gz"})
    EXPECT_FALSE(qvx::io::isModelFile(no)) << no;
}

TEST(ModelFiles, ErrorsCarryTheirCodes) {
  Problem p = readModelFile(testdata("sample/exmip1.mps"));
  std::string msg;
  EXPECT_EQ(errorOf([] { readModelFile(scratch("missing.mps").string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorOf([] { readModelFile(scratch("missing.lp.gz").string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorOf([&] { writeModelFile(p, scratch("no/such/dir/m.mps").string()); }), QVX_FILE_WRITE_ERROR);
  EXPECT_EQ(errorOf([&] { writeModelFile(p, scratch("m.sol").string()); }), QVX_FORMAT_ERROR);
  EXPECT_EQ(errorOf([&] { writeModelFile(p, scratch("m.dat-s").string()); }), QVX_FORMAT_ERROR);
  EXPECT_EQ(errorOf([] { readModelFile(scratch("m.txt").string()); }), QVX_FORMAT_ERROR);

  EXPECT_EQ(errorOf([] { readText("badrow.mps", "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c2 1\nENDATA\n"); }, &msg),
            QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":6:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("unknown row 'c2'"), std::string::npos) << msg;

  EXPECT_EQ(errorOf([] { readText("badnum.mps", "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1.2.3\nENDATA\n"); }, &msg),
            QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":5:"), std::string::npos) << msg;

  EXPECT_EQ(errorOf([] { readText("badsec.mps", "NAME t\nROWS\n N obj\nFOO\nENDATA\n"); }, &msg), QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":4:"), std::string::npos) << msg;

  EXPECT_EQ(errorOf([] { readText("bad.lp", "Minimize\n obj: x + y\nSubject To\n c1: x + y\n c2: x >= 1\nEnd\n"); }, &msg),
            QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":5:"), std::string::npos) << msg;
  EXPECT_EQ(errorOf([] { readText("bad2.lp", "Subject To\n c1: x >= 1\nEnd\n"); }), QVX_FORMAT_ERROR);
  EXPECT_EQ(errorOf([] { readText("qrange.lp", "Minimize\n x\nSubject To\n q: 1 <= [ x ^ 2 ] <= 4\nEnd\n"); }, &msg),
            QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":4:"), std::string::npos) << msg;
  EXPECT_EQ(errorOf([] {
              readText("qrange.mps", "NAME t\nROWS\n N obj\n L q\nCOLUMNS\n x q 1\nRANGES\n R q 2\nQCMATRIX q\n x x 1\nENDATA\n");
            }, &msg),
            QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":8:"), std::string::npos) << msg;
}

// A failed write must not destroy a file that is already there.
TEST(ModelFiles, UnwritableModelLeavesExistingFileAlone) {
  Problem p;
  p.obj = {1.0};
  p.lb = {0.0};
  p.ub = {1.0};
  p.vtype = {'C'};
  p.colNames = {"x"};
  p.psdVars.push_back({"X", {2, {0, 1, 1}, {0, 0, 1}, {1.0, 0.5, 1.0}}});
  std::string path = writeText("keep.mps", "precious\n");
  EXPECT_EQ(errorOf([&] { writeModelFile(p, path); }), QVX_FORMAT_ERROR);
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "precious");
}

// Cut short or damaged at many places, every format gives a qvx::Error or a model, never a crash or
// another exception.
TEST(ModelFiles, DamagedFilesFailCleanly) {
  Problem conic = readModelFile(testdata("sample/conic.mps"));
  writeModelFile(conic, scratch("whole.lp").string());
  Problem sdp;
  sdp.psdVars.push_back({"X", {2, {0, 1, 1}, {0, 0, 1}, {1.0, 0.5, 1.0}}});
  sdp.rowLb = {1};
  sdp.rowUb = {1};
  sdp.rowKind = {qvx::RowKind::Psd};
  sdp.rowStart = {0, 0};
  sdp.rowNames = {"R0"};
  sdp.psdRows.push_back({0, {0}, {{2, {0, 1}, {0, 1}, {1.0, 1.0}}}});
  writeModelFile(sdp, scratch("whole.cbf").string());
  const std::pair<std::string, const char*> sources[] = {
      {testdata("sample/exmip1.mps"), ".mps"}, {testdata("sample/conic.mps"), ".mps"},
      {testdata("sample/exmip1.lp"), ".lp"},   {scratch("whole.lp").string(), ".lp"},
      {scratch("whole.cbf").string(), ".cbf"}, {writeText("whole.dat-s", "1\n1\n2\n1\n0 1 1 1 1\n1 1 1 2 1\n"), ".dat-s"}};
  std::uint32_t seed = 12345;
  auto random = [&seed](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 8) % n;
  };
  const std::string junk = " \n:+-<=>[]^*/0123456789eE.'MARKER'SOSRHSRANGESBOUNDSx";
  for (const auto& [source, suffix] : sources) {
    std::ifstream in(source);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t k = 0; k < 300; ++k) {
      std::string damaged = text.substr(0, random(text.size() + 1));
      if (k % 2) {
        damaged = text;
        for (int c = 0; c < 3; ++c) damaged[random(damaged.size())] = junk[random(junk.size())];
      }
      const std::string path = writeText(std::string("damaged") + suffix, damaged);
      try {
        readModelFile(path);
      } catch (const qvx::Error& e) {
        EXPECT_TRUE(e.code() == QVX_FORMAT_ERROR) << e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << source << " case " << k << ": " << e.what() << "\n" << damaged;
      }
    }
  }
}

// A file cut short at any point either refuses or reads as the whole model, never as a smaller one; in
// particular, a whole LP or MPS file without its final newline still reads. CBF has no end marker: a cut just
// after a section (the writer ends each with a blank line) can leave a file as complete as one written that way,
// so only the cuts inside a section or its last line count there.
TEST(ModelFiles, CutFilesRefuseOrReadTheWholeModel) {
  Problem sdp = readModelFile(testdata("sample/tiny.dat-s"));
  writeModelFile(sdp, scratch("whole_sdp.cbf").string());
  Problem conic = readModelFile(testdata("sample/conic.mps"));
  writeModelFile(conic, scratch("whole_conic.lp").string());
  const std::string sources[] = {testdata("sample/exmip1.mps"), testdata("sample/exmip1.lp"),
                                 testdata("sample/conic.mps"), scratch("whole_conic.lp").string(),
                                 scratch("whole_sdp.cbf").string()};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    std::ifstream in(source);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string suffix = source.substr(source.rfind('.'));
    const Problem whole = readModelFile(source);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      if (suffix == ".cbf" && cut >= 2 && text[cut - 1] == '\n' && (text[cut] == '\n' || text[cut - 2] == '\n'))
        continue;
      // A new file each time: truncating a file makes some file systems flush it to disk.
      const std::string path = writeText("cut" + std::to_string(cut) + suffix, text.substr(0, cut));
      Problem part;
      const int code = errorOf([&] { part = readModelFile(path); });
      fs::remove(path);
      if (code == 0) {
        SCOPED_TRACE("read without error when cut after " + std::to_string(cut) + " of " +
                     std::to_string(text.size()) + " bytes");
        expectSameProblem(part, whole);
        if (::testing::Test::HasFailure()) return;
      } else {
        EXPECT_EQ(code, QVX_FORMAT_ERROR);
      }
    }
  }
}

}  // namespace
