// Model files that other programs read: one model with every part a file can carry, through each format,
// read back field by field; and the cases where a written file used to hold another model.
#include "files_support.hpp"

#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvex.h"

using namespace files_test;
using qvx::Index;
using qvx::kInfinity;
using qvx::Problem;
using qvx::io::readModelFile;
using qvx::io::writeModelFile;

namespace {

// Every bound kind, every column type, ranges, SOS of both types, an indicator, a quadratic objective and
// row, a constant, maximisation, and names that the formats cannot all hold: with blanks, a leading digit or
// "$", an LP keyword, a repeat, none at all, and "RgR1", the name the LP format's range column of R1 takes.
Problem everyFeature() {
  Problem p;
  p.name = "every";
  p.sense = -1;
  p.objConst = 3;
  const Index x = addCol(p, "x", 1, 0, 10);
  const Index rg = addCol(p, "RgR1", 1, 0, 10);
  const Index fr = addCol(p, "free", 0.5, -kInfinity, kInfinity);
  const Index mi = addCol(p, "minus", -1, -kInfinity, 5);
  const Index neg = addCol(p, "neg", 0, -4, -1);
  const Index fx = addCol(p, "fixed", 0, 2.5, 2.5);
  const Index in = addCol(p, "int", 1, -3, 7, 'I');
  const Index iu = addCol(p, "intfree", 2, 0, kInfinity, 'I');
  const Index b = addCol(p, "bin", 1, 0, 1, 'B');
  const Index sc = addCol(p, "semi", 1, 2, 8, 'S');
  const Index si = addCol(p, "semiint", 1, 1, 6, 'N');
  const Index sp = addCol(p, "sp ace", 1, 0, 3);
  const Index dg = addCol(p, "2digit", 1, 0, 3);
  const Index dl = addCol(p, "$cash", 0, 0, 4);
  const Index rep = addCol(p, "x", 0, 0, 1);
  const Index none = addCol(p, "", 0, -1, 1);
  addRow(p, "R1", 1, 7, {{x, 1}, {sp, 1}});
  addRow(p, "c2", -kInfinity, 20, {{fr, 1}, {mi, 1}, {neg, 1}, {fx, 1}, {dl, 1}});
  addRow(p, "c3", 1, kInfinity, {{in, 1}, {iu, 1}, {b, 1}, {sc, 1}, {si, 1}, {rep, 1}, {none, 2}});
  addRow(p, "c4", 0, 0, {{fr, 1}, {mi, -1}});
  addRow(p, "c 5", 0.5, 2.5, {{x, 1}, {dg, 1}});
  const Index q = addRow(p, "q1", -kInfinity, 30, {{x, 1}}, qvx::RowKind::Quadratic);
  p.quadRows.push_back({q, {}});
  addQuad(p.quadRows.back().terms, x, x, 1);
  addQuad(p.quadRows.back().terms, x, sp, 0.5);
  addQuad(p.quadRows.back().terms, sp, sp, 1);
  addQuad(p.qobj, x, x, -0.25);
  addQuad(p.qobj, x, sp, 0.5);
  addQuad(p.qobj, sp, sp, -1);
  p.sos.push_back({1, {sc, si}, {1, 2}});
  p.sos.push_back({2, {in, iu, b}, {1, 2, 3}});
  p.indicators.push_back({"ind", b, 1, {x, dg}, {1, 1}, '<', 4});
  return p;
}

// Names as each format writes them: what it cannot hold becomes C<index> or R<index>, except that an LP file
// writes a blank as '_' and puts '_' before a keyword or a leading digit where the name stays unique. Terms of a row are in column order, the only order MPS
// files, which list the matrix by columns, keep.
const std::vector<std::string> kMpsCols = {"x",  "RgR1",   "free", "minus", "neg",   "fixed", "int", "intfree",
                                           "bin", "semi", "semiint", "C11", "2digit", "C13", "C14", "C15"};
const std::vector<std::string> kMpsRows = {"R1", "c2", "c3", "c4", "R4", "q1"};
const std::vector<std::string> kLpCols = {"x",    "RgR1",  "_free",   "minus",  "neg",     "fixed", "int", "intfree",
                                          "_bin", "_semi", "semiint", "sp_ace", "_2digit", "$cash", "C14", "C15"};
const std::vector<std::string> kLpRows = {"R1", "c2", "c3", "c4", "c_5", "q1"};

// A fixed MPS data line has its fields at fixed columns; read that way it gives the words read at blanks.
std::vector<std::string> fixedFields(const std::string& line) {
  static const std::size_t kStart[6] = {1, 4, 14, 24, 39, 49}, kEnd[6] = {3, 12, 22, 36, 47, 61};
  std::vector<std::string> out;
  for (std::size_t k = 0; k < 6 && kStart[k] < line.size(); ++k) {
    std::string f = line.substr(kStart[k], std::min(kEnd[k], line.size()) - kStart[k]);
    if (f.find_first_not_of(' ') == std::string::npos) continue;
    out.push_back(f.substr(f.find_first_not_of(' '), f.find_last_not_of(' ') - f.find_first_not_of(' ') + 1));
  }
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(Interchange, EveryFeatureReadsBackFieldByField) {
  const Problem p = everyFeature();
  const std::tuple<const char*, const std::vector<std::string>*, const std::vector<std::string>*> formats[] = {
      {".mps", &kMpsCols, &kMpsRows}, {".mps.gz", &kMpsCols, &kMpsRows}, {".lp", &kLpCols, &kLpRows},
      {".lp.bz2", &kLpCols, &kLpRows}};
  for (const auto& [suffix, cols, rows] : formats) {
    SCOPED_TRACE(suffix);
    const std::string path = scratch(std::string("every") + suffix).string();
    writeModelFile(p, path);
    const Problem back = readModelFile(path);
    expectSameProblem(back, p, false);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.colNames, *cols);
    EXPECT_EQ(back.rowNames, *rows);
    EXPECT_EQ(back.indicators.at(0).name, "ind");
  }
}

// With names of at most eight characters and short numbers the MPS file is also fixed MPS: every data line
// reads the same at the fixed columns as at blanks.
TEST(Interchange, ShortNamesMakeTheMpsFileFixedMps) {
  Problem p = everyFeature();
  p.colNames.resize(12);
  const std::string path = scratch("fixed.mps").string();
  writeModelFile(p, path);
  std::ifstream in(path);
  int dataLines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ' ') continue;
    ++dataLines;
    EXPECT_EQ(fixedFields(line), words(line)) << line;
  }
  EXPECT_GT(dataLines, 60);
  expectSameProblem(readModelFile(path), p, false);
}

double optimumOf(const std::string& path) {
  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
  double obj = std::nan("");
  EXPECT_EQ(QVXloadenv(&env, ""), 0);
  EXPECT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  EXPECT_EQ(QVXreadmodel(env, path.c_str(), &m), 0) << path;
  EXPECT_EQ(QVXoptimize(m), 0);
  EXPECT_EQ(QVXgetdblattr(m, "ObjVal", &obj), 0);
  QVXfreemodel(m);
  QVXfreeenv(env);
  return obj;
}

// A column called like the range column of a ranged row: max x + RgR1 with 1 <= x <= 7 (R1) is 17. Both
// sharing the name in the LP file would make it 14. A column that reads like the range column of an
// equation (RgE, continuous, without cost, only there with -1) takes another name, or it would be folded away.
// A row name too long for "Rg" before it gives its range column the row-number form.
TEST(Interchange, RangeColumnsAndColumnsNeverShareAName) {
  Problem p;
  p.sense = -1;
  const Index x = addCol(p, "x", 1, 0, 10);
  addCol(p, "RgR1", 1, 0, 10);
  addCol(p, "RgR1_1", 0, 0, 1);
  const Index e = addCol(p, "RgE", 0, 1, 3);
  addRow(p, "R1", 1, 7, {{x, 1}});
  addRow(p, "E", 0, 0, {{x, 1}, {e, -1}});
  addRow(p, std::string(250, 'L'), -1, 9, {{x, 1}});
  const std::string path = scratch("range.lp").string();
  writeModelFile(p, path);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("R1: x - RgR1_2 = 0"), std::string::npos) << text;
  EXPECT_NE(text.find("E: x - C3 = 0"), std::string::npos) << text;
  EXPECT_NE(text.find(" x - ~r_3 = 0"), std::string::npos) << text;
  const Problem back = readModelFile(path);
  expectSameProblem(back, p, false);
  EXPECT_EQ(back.colNames, (std::vector<std::string>{"x", "RgR1", "RgR1_1", "C3"}));
  EXPECT_NEAR(optimumOf(path), 13, 1e-9);
}

// A row whose lower side is above its upper one (an equation whose right-hand side was lowered) is infeasible. An
// MPS range spans from the smaller side to the larger, so such a row once read back as 2.5 <= x + y <= 3; it now
// takes a column of its own, bounded by the two sides, which other readers see as the infeasible column it is and
// ours folds back. The model's own last column, named and used like such a column, is renamed rather than folded.
TEST(Interchange, ARowWithCrossedSidesReadsBackInEveryFormat) {
  Problem p;
  const Index x = addCol(p, "x", 1, 0, 10), y = addCol(p, "y", 1, 0, 10);
  addRow(p, "eq", 3, 2.5, {{x, 1}, {y, 1}});
  addRow(p, "fine", 1, 2, {{x, 1}});
  addRow(p, std::string(255, 'L'), -1, -2, {{y, 1}});
  addRow(p, "two", 0, 0, {{x, 1}});
  Problem looksAlike = p;
  addCol(looksAlike, "Rgtwo", 0, 1, -1);
  looksAlike.rowInd.push_back(2);
  looksAlike.rowVal.push_back(-1);
  ++looksAlike.rowStart.back();
  for (const Problem* model : {&p, &looksAlike})
    for (const char* suffix : {".mps", ".qps", ".mps.gz", ".lp"}) {
      const std::string path = scratch(std::string("crossed") + suffix).string();
      writeModelFile(*model, path);
      expectSameProblem(readModelFile(path), *model, false);
    }
  EXPECT_EQ(readModelFile(scratch("crossed.mps").string()).colNames.back(), "C2");
}

// The names addVars makes (x[0,1]) keep their look in an LP file, brackets written as parentheses, other
// characters the format refuses as '_', and '_' before a keyword or a leading digit; a name whose new form another
// name already has falls back to C<index>. Unnamed columns are not counted as renamed.
TEST(Interchange, LpFilesKeepIndexedNamesRecognisable) {
  Problem p;
  const std::vector<std::string> given = {"x[0,1]", "x(0,1)", "x[1,1]", "a b", "a-b", "2y[0]", "st", "", "q[a:b]"};
  for (const std::string& name : given) addCol(p, name, 1, 0, 1);
  addRow(p, "cap[0]", -kInfinity, 4, {{0, 1}, {2, 1}, {3, 1}, {8, 1}});
  const std::string path = scratch("indexed.lp").string();
  const std::string note = writeModelFile(p, path);
  const Problem back = readModelFile(path);
  expectSameProblem(back, p, false);
  EXPECT_EQ(back.colNames, (std::vector<std::string>{"C0", "x(0,1)", "x(1,1)", "a_b", "C4", "_2y(0)", "_st", "C7",
                                                     "q(a_b)"}));
  EXPECT_EQ(back.rowNames, (std::vector<std::string>{"cap(0)"}));
  EXPECT_EQ(note.rfind("6 names written with parentheses for brackets", 0), 0u) << note;
  EXPECT_NE(note.find("2 names written as C<index>"), std::string::npos) << note;
  EXPECT_EQ(writeModelFile(back, scratch("plain.lp").string()), "");
}

// Semi-integers are SI (SC inside integer markers reads as merely semi-continuous to some readers); a binary
// is BV alone, and a binary whose bounds are not [0, 1] the integer it is, with each bound stated once.
TEST(Interchange, MpsStatesColumnTypesTheWayReadersExpect) {
  Problem p;
  addCol(p, "si", 1, 2, 9, 'N');
  addCol(p, "b", 1, 0, kInfinity, 'B');
  addCol(p, "b1", 1, 1, 1, 'B');
  addCol(p, "b0", 1, -5, 0, 'B');
  const std::string path = scratch("types.mps").string();
  writeModelFile(p, path);
  std::ifstream in(path);
  std::string bounds;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(" ", 0) == 0 && line.find("BND") != std::string::npos) bounds += line + "\n";
  EXPECT_EQ(bounds,
            " LO BND       si        2\n"
            " SI BND       si        9\n"
            " BV BND       b\n"
            " FX BND       b1        1\n"
            " FX BND       b0        0\n");
  const Problem back = readModelFile(path);
  EXPECT_EQ(back.vtype, (std::vector<char>{'N', 'B', 'I', 'I'}));
  EXPECT_EQ(back.lb, (std::vector<double>{2, 0, 1, 0}));
  EXPECT_EQ(back.ub, (std::vector<double>{9, 1, 1, 0}));
}

// A binary's stored bounds may be wider than [0, 1] (an upper bound of infinity is the default): every
// format states it as 0 or 1. max 3 b + x with b + x <= 10 and x <= 4 is 7; b as an integer would make it 30.
TEST(Interchange, ABinaryIsZeroOrOneInEveryFormat) {
  Problem p;
  p.sense = -1;
  const Index b = addCol(p, "b", 3, 0, kInfinity, 'B');
  const Index x = addCol(p, "x", 1, 0, 4);
  addRow(p, "cap", -kInfinity, 10, {{b, 1}, {x, 1}});
  for (const char* suffix : {".mps", ".lp", ".cbf"}) {
    const std::string path = scratch(std::string("binary") + suffix).string();
    writeModelFile(p, path);
    EXPECT_NEAR(optimumOf(path), 7, 1e-9) << suffix;
  }
}

// Readers stop at ENDATA: share2qp carries a QUADOBJ section after it, which is not part of its model.
TEST(Interchange, MpsReadingStopsAtEndata) {
  expectSameProblem(readModelFile(testdata("sample/share2qp.mps")), readModelFile(testdata("netlib/share2b.mps.gz")));
  const Problem p = readText("after.mps", "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\nNOTES\n any text\n");
  EXPECT_EQ(p.numCols(), 1);
}

}  // namespace
