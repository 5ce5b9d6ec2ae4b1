// Each MPS and LP construct read from a small file, checked value by value, and written back.
#include "files_support.hpp"

#include <cmath>

using namespace files_test;
using qvx::kInfinity;
using qvx::Problem;

namespace {

// Every test that appends to this header gets the objective row obj and the rows lim (L), low (G)
// and eq (E), in that order, so lim is row 0, low row 1 and eq row 2 unless an indicator takes eq
// out of the matrix. The text stops right after COLUMNS, so the caller's body must begin with
// column lines and end with ENDATA.
const std::string kMpsHead = "NAME demo\nROWS\n N obj\n L lim\n G low\n E eq\nCOLUMNS\n";

// The default name ends in .mps, so callers that pass only a body are read as MPS text.
Problem mps(const std::string& body, const std::string& name = "t.mps") { return readText(name, body); }

// Walks the half-open slice [rowStart[r], rowStart[r + 1]) of the row-wise matrix and returns
// (column, value) pairs in stored order. rowStart therefore needs numRows + 1 entries, and an
// empty row gives an empty vector.
std::vector<std::pair<int, double>> rowOf(const Problem& p, int r) {
  std::vector<std::pair<int, double>> out;
  for (auto k = p.rowStart[r]; k < p.rowStart[r + 1]; ++k) out.emplace_back(p.rowInd[k], p.rowVal[k]);
  return out;
}

// Each call overwrites the same two scratch files, sec.mps and sec.lp. The comparison uses
// expectSameProblem's default last argument, unlike the interchange tests, which pass false.
void expectRoundTrips(const Problem& p) {
  for (const char* suffix : {".mps", ".lp"}) {
    SCOPED_TRACE(suffix);
    std::string path = scratch(std::string("sec") + suffix).string();
    qvx::io::writeModelFile(p, path);
    expectSameProblem(qvx::io::readModelFile(path), p);
  }
}

// The three spellings put MAX, MAXIMIZE or MAXIMISE either on the OBJSENSE line itself or on the
// line after it, and all three must give sense -1.
TEST(MpsSections, ObjsenseInBothFormsAndObjectiveConstant) {
  for (const char* sense : {"OBJSENSE\n    MAX\n", "OBJSENSE MAXIMIZE\n", "OBJSENSE\n  MAXIMISE\n"}) {
    Problem p = mps(std::string("NAME s\n") + sense + "ROWS\n N obj\nCOLUMNS\n x obj 2\nRHS\n RHS obj 7.5\nENDATA\n");
    EXPECT_EQ(p.sense, -1) << sense;
    EXPECT_EQ(p.objConst, -7.5);  // RHS on the objective row is minus the constant
  }
  // MIN on the OBJSENSE line gives sense 1, the same as leaving the section out.
  EXPECT_EQ(mps("NAME s\nOBJSENSE MIN\nROWS\n N obj\nCOLUMNS\n x obj 2\nENDATA\n").sense, 1);
}

// Every RANGES rule: L [rhs-|R|, rhs], G [rhs, rhs+|R|], E by the sign of R.
TEST(MpsSections, RangesFollowTheSignRules) {
  // Each case is the row type, the RHS and the RANGES value, followed by the bounds the row must
  // read back with.
  struct Case {
    char type;
    double rhs, range, lo, hi;
  } cases[] = {{'L', 10, 4, 6, 10},  {'L', 10, -4, 6, 10}, {'G', 10, 4, 10, 14},
               {'G', 10, -4, 10, 14}, {'E', 10, 4, 10, 14}, {'E', 10, -4, 6, 10}, {'E', 10, 0, 10, 10}};
  // Traced: L with rhs 10 and R -4 gives [10 - 4, 10] = [6, 10]. E with R -4 gives [rhs + R, rhs]
  // = [6, 10], E with R 4 gives [10, 14], and E with R 0 stays the equation [10, 10].
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.range));
    // std::to_string writes six decimals, so the reader sees "10.000000" and "-4.000000" rather
    // than bare integers.
    std::string text = std::string("NAME r\nROWS\n N obj\n ") + c.type + " r1\nCOLUMNS\n x r1 1\nRHS\n RHS r1 " +
                       std::to_string(c.rhs) + "\nRANGES\n RNG r1 " + std::to_string(c.range) + "\nENDATA\n";
    Problem p = mps(text);
    // Exact equality is sound here because every expected bound is a small integer that a double
    // holds exactly.
    EXPECT_EQ(p.rowLb[0], c.lo);
    EXPECT_EQ(p.rowUb[0], c.hi);
    expectRoundTrips(p);
  }
}

// "UP BND x -4" with no lower bound gives [-inf, -4]. With an explicit "LO BND x -1" the lower
// bound stays -1, so the column reads back with crossed bounds [-1, -4]. A value of 1e30 in either
// direction counts as infinite.
TEST(MpsSections, EveryBoundType) {
  // Each case is a BOUNDS line for x, followed by the bounds and type x must read back with.
  struct Case {
    const char* line;
    double lb, ub;
    char vtype;
  } cases[] = {
      {" UP BND x 4", 0, 4, 'C'},          {" UP BND x -4", -kInfinity, -4, 'C'},  // the classic rule
      {" LO BND x -1\n UP BND x -4", -1, -4, 'C'}, {" LO BND x 2", 2, kInfinity, 'C'},
      {" FX BND x 3", 3, 3, 'C'},          {" FR BND x", -kInfinity, kInfinity, 'C'},
      {" MI BND x", -kInfinity, kInfinity, 'C'}, {" PL BND x", 0, kInfinity, 'C'},
      {" BV BND x", 0, 1, 'B'},            {" LI BND x -3", -3, kInfinity, 'I'},
      {" UI BND x 9", 0, 9, 'I'},          {" SC BND x 5", 0, 5, 'S'},
      {" SI BND x 6", 0, 6, 'N'},          {" UP x 4", 0, 4, 'C'},  // without a bound set name
      {" UP BND x 1e30", 0, kInfinity, 'C'}, {" LO BND x -1e+30", -kInfinity, kInfinity, 'C'},
  };
  // Only column 0 (x) is checked; column y is there so that every BOUNDS section has a second line
  // after the case's own line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // x has entries in obj and c, and y only in c, so both columns are already declared before
    // BOUNDS names them.
    Problem p = mps(std::string("NAME b\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y c 1\nBOUNDS\n") + c.line +
                    "\n UP BND y 1\nENDATA\n");
    EXPECT_EQ(p.lb[0], c.lb);
    EXPECT_EQ(p.ub[0], c.ub);
    EXPECT_EQ(p.vtype[0], c.vtype);
    expectRoundTrips(p);
  }
}

// i1 lies between the INTORG and INTEND markers and has no UP bound, so its upper bound must stay
// infinite rather than become 1. "RHS low -1e30" turns the G row low into a row with no finite
// side.
TEST(MpsSections, MarkersMakeIntegersWithOpenUpperBound) {
  Problem p = mps(kMpsHead +
                  "    M1 'MARKER' 'INTORG'\n i1 obj 1 lim 1\n i2 lim 2\n    M2 'MARKER' 'INTEND'\n c1 obj 3 eq 1\n"
                  "RHS\n RHS lim 5 low -1e30\n RHS eq 2\nBOUNDS\n UP BND i2 7\nENDATA\n");
  EXPECT_EQ(p.vtype, (std::vector<char>{'I', 'I', 'C'}));
  EXPECT_EQ(p.ub, (std::vector<double>{kInfinity, 7, kInfinity}));
  EXPECT_EQ(p.lb, (std::vector<double>{0, 0, 0}));
  // Row lim is row 0, with RHS 5 as its upper side.
  EXPECT_EQ(p.rowUb[0], 5);
  EXPECT_EQ(p.rowLb[1], -kInfinity);  // a free row stays a row
  EXPECT_EQ(p.rowUb[1], kInfinity);
  // Row lim holds i1 with 1 and i2 with 2. Column c1's only entry is in eq, so c1 does not appear
  // here.
  EXPECT_EQ(rowOf(p, 0), (std::vector<std::pair<int, double>>{{0, 1}, {1, 2}}));
  // Row low has no coefficients at all, yet it still counts as a row.
  EXPECT_TRUE(rowOf(p, 1).empty());
  expectRoundTrips(p);
}

// QUADOBJ lists one triangle of Q, QMATRIX all of it; both mean 1/2 x'Qx. A QUADOBJ entry stands for both
// triangles, unless the section lists a whole symmetric matrix, which reads as QMATRIX does.
TEST(MpsSections, QuadraticObjectiveConventions) {
  // Each case appends one quadratic section to two columns, x and y, whose objective coefficients
  // are 1.
  const std::string base = "NAME q\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\n";
  struct Case {
    const char* section;
    double xy;
  } cases[] = {{"QUADOBJ\n x x 2\n x y 3\n y y 4\n", 3},
               {"QUADOBJ\n x x 2\n y x 3\n y y 4\n", 3},
               {"QMATRIX\n x x 2\n x y 3\n y x 3\n y y 4\n", 3},
               {"QUADOBJ\n x x 2\n x y 3\n y x 3\n y y 4\n", 3},
               {"QUADOBJ\n x x 2\n x y 3\n y x 1\n y y 4\n", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Problem p = mps(base + c.section + "ENDATA\n");
    // Terms are held as one triangle with row <= col: (0,0), (0,1) and (1,1).
    EXPECT_EQ(p.qobj.row, (std::vector<qvx::Index>{0, 0, 1}));
    EXPECT_EQ(p.qobj.col, (std::vector<qvx::Index>{0, 1, 1}));
    EXPECT_EQ(p.qobj.val, (std::vector<double>{1, c.xy, 2}));  // x^2 + xy.. + 2y^2
    expectRoundTrips(p);
  }
}

// Columns are x, y, z and b, so b has index 3. "S1 SOS s1 1" opens a set whose members follow on
// their own lines, while the S2 set repeats its name s2 on every member line. QCMATRIX lim holds
// the whole matrix without the 1/2, so 0.5xy + 0.5yx adds up to xy.
TEST(MpsSections, QuadraticRowsSosAndIndicators) {
  Problem p = mps(kMpsHead +
                  " x obj 1 lim 1\n y obj 2 lim 1\n z low 1\n    M 'MARKER' 'INTORG'\n b obj 1\n    M 'MARKER' 'INTEND'\n"
                  "RHS\n RHS lim 10 low 1\n RHS eq 3\nBOUNDS\n BV BND b\nSOS\n S1 SOS s1 1\n    x 1\n    y 2\n S2 s2\n"
                  "    s2 x 3\n    s2 y 4\n    s2 z 5\nQCMATRIX lim\n x x 1\n x y 0.5\n y x 0.5\nINDICATORS\n IF eq b 1\n"
                  "ENDATA\n");
  // Row eq has no coefficients and becomes the indicator's row, leaving lim as quadratic row 0 and
  // low as linear row 1.
  ASSERT_EQ(p.numRows(), 2);  // the indicator's row left the matrix
  EXPECT_EQ(p.rowKind[0], qvx::RowKind::Quadratic);
  EXPECT_EQ(p.rowKind[1], qvx::RowKind::Linear);
  ASSERT_EQ(p.quadRows.size(), 1u);
  EXPECT_EQ(p.quadRows[0].terms.val, (std::vector<double>{1, 1}));  // x^2 + xy
  ASSERT_EQ(p.sos.size(), 2u);
  EXPECT_EQ(p.sos[0].type, 1);
  EXPECT_EQ(p.sos[0].weight, (std::vector<double>{1, 2}));
  EXPECT_EQ(p.sos[1].type, 2);
  EXPECT_EQ(p.sos[1].ind, (std::vector<qvx::Index>{0, 1, 2}));
  ASSERT_EQ(p.indicators.size(), 1u);
  EXPECT_EQ(p.indicators[0].name, "eq");
  EXPECT_EQ(p.indicators[0].binvar, 3);
  EXPECT_EQ(p.indicators[0].sense, '=');
  // The indicator's right-hand side, 3, comes from the RHS line of row eq.
  EXPECT_EQ(p.indicators[0].rhs, 3);
  expectRoundTrips(p);
}

// A member line whose only name sits in the type field splits into no fields at all in fixed form; the
// lookup of that missing name is a plain miss, and the message names the line as written.
TEST(MpsSections, SosMemberInTheTypeFieldIsAnUnknownColumn) {
  std::string msg;
  EXPECT_EQ(errorOf([&] { mps(kMpsHead + " x obj 1\nSOS\n S1 SOS s1 1\n   y\nENDATA\n"); }, &msg), QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":11: unknown column 'y' in SOS"), std::string::npos) << msg;
}

// A QCMATRIX section without entries still makes its row quadratic, with an empty quadratic part, so the
// row's kind and its parts never disagree.
TEST(MpsSections, EmptyQcmatrixKeepsRowAndPartTogether) {
  // QCMATRIX names row low, which is row 1.
  Problem p = mps(kMpsHead + " x lim 1\nRHS\n RHS lim 3\nQCMATRIX low\nENDATA\n");
  ASSERT_EQ(p.quadRows.size(), 1u);
  EXPECT_EQ(p.quadRows[0].row, 1);
  EXPECT_TRUE(p.quadRows[0].terms.empty());
  EXPECT_EQ(p.rowKind[1], qvx::RowKind::Quadratic);
}

TEST(MpsSections, ConeSectionsBecomeQuadraticRows) {
  Problem p = qvx::io::readModelFile(testdata("sample/conic.mps"));
  ASSERT_EQ(p.numRows(), 3);
  EXPECT_EQ(p.rowNames, (std::vector<std::string>{"c1", "cone1", "cone2"}));
  EXPECT_EQ(p.rowLb[0], 8000);
  EXPECT_EQ(p.rowUb[0], 10000);
  EXPECT_EQ(p.vtype[1], 'I');
  EXPECT_EQ(p.lb[1], 2);
  EXPECT_EQ(p.ub[1], 3);
  ASSERT_EQ(p.quadRows.size(), 2u);
  // cone1: x9^2 + x10^2 - x8^2 <= 0; cone2: x13^2 + x14^2 - 2 x11 x12 <= 0.
  EXPECT_EQ(p.quadRows[0].terms.row, (std::vector<qvx::Index>{8, 9, 10}));
  EXPECT_EQ(p.quadRows[0].terms.val, (std::vector<double>{-1, 1, 1}));
  EXPECT_EQ(p.quadRows[1].terms.row, (std::vector<qvx::Index>{11, 13, 14}));
  EXPECT_EQ(p.quadRows[1].terms.col, (std::vector<qvx::Index>{12, 13, 14}));
  EXPECT_EQ(p.quadRows[1].terms.val, (std::vector<double>{-2, 1, 1}));
  // Row 2 is cone2, and its upper side of 0 closes x13² + x14² - 2 x11 x12 <= 0.
  EXPECT_EQ(p.rowUb[2], 0);
  ASSERT_EQ(p.sos.size(), 2u);
  EXPECT_EQ(p.sos[1].weight, (std::vector<double>{20, 40}));
  EXPECT_EQ(p.qobj.val, (std::vector<double>{0.5, 2, 3.5}));
  expectRoundTrips(p);
}

// Fixed MPS allows blanks inside names; fields are found by column.
TEST(MpsSections, FixedFormatNamesWithBlanks) {
  // Fields start in columns 2, 5, 15, 25, 40 and 50.
  auto line = [](std::initializer_list<std::pair<std::size_t, const char*>> fields) {
    // Columns count from 1, so each text starts at index col - 1. Fields must come in increasing
    // column order and must not overlap, since resize truncates earlier text that runs past the
    // next column.
    std::string l;
    for (auto [col, text] : fields) {
      l.resize(col - 1, ' ');
      l += text;
    }
    return l + "\n";
  };
  // The names "X ONE" and "LIM 1" contain blanks, so splitting the lines at blanks would give
  // extra words. They only read correctly as the single fields placed at the fixed columns.
  Problem p = mps("NAME          FIXED\nROWS\n" + line({{2, "N"}, {5, "COST"}}) + line({{2, "L"}, {5, "LIM 1"}}) +
                  "COLUMNS\n" + line({{5, "X ONE"}, {15, "COST"}, {25, "1.0"}, {40, "LIM 1"}, {50, "2.0"}}) +
                  line({{5, "X TWO"}, {15, "LIM 1"}, {25, "3.0"}}) + "RHS\n" +
                  line({{5, "RHS"}, {15, "LIM 1"}, {25, "4.0"}}) + "BOUNDS\n" +
                  line({{2, "UP"}, {5, "BND"}, {15, "X ONE"}, {25, "5.0"}}) + "ENDATA\n");
  EXPECT_EQ(p.name, "FIXED");
  EXPECT_EQ(p.colNames, (std::vector<std::string>{"X ONE", "X TWO"}));
  EXPECT_EQ(p.rowNames, (std::vector<std::string>{"LIM 1"}));
  EXPECT_EQ(rowOf(p, 0), (std::vector<std::pair<int, double>>{{0, 2}, {1, 3}}));
  EXPECT_EQ(p.rowUb[0], 4);
  EXPECT_EQ(p.ub[0], 5);
}

// Columns are numbered in the order they first appear: x, y and z in the objective, b in the
// indicator, then s and w in Bounds. The objective's [2x² + 4xy] / 2 gives x² + 2xy, stored as {1,
// 2}, while q1's bracket has no /2 and keeps {1, 2, 1}.
TEST(LpSections, EveryConstruct) {
  Problem p = readText("all.lp",
                       "\\Problem name: demo\n"
                       "Maximize\n obj: 3 x + 2 y - z + [ 2 x ^ 2 + 4 x * y ] / 2 + 5\n"
                       "Subject To\n"
                       " c1: x + y <= 4\n"
                       " -2 <= x - y <= 8\n"
                       " -r2: 2 <= x + y <= 6\n"
                       " c3: 2 >= z\n"
                       " q1: x + [ x ^ 2 + 2 x * y + y ^ 2 ] <= 9\n"
                       " ind: b = 1 -> x + y <= 3\n"
                       "Bounds\n x <= 10\n -inf <= y <= 5\n z free\n s <= 7\n -5 <= w\n"
                       "Generals\n w\nBinaries\n b\nSemi-Continuous\n s\n"
                       "SOS\n s1: S1:: x:1 y:2\n s2: S2:: x:1 y:2 z:3\nEnd\n");
  EXPECT_EQ(p.name, "demo");
  EXPECT_EQ(p.sense, -1);
  EXPECT_EQ(p.objConst, 5);
  EXPECT_EQ(p.colNames, (std::vector<std::string>{"x", "y", "z", "b", "s", "w"}));
  EXPECT_EQ(p.obj, (std::vector<double>{3, 2, -1, 0, 0, 0}));
  EXPECT_EQ(p.qobj.val, (std::vector<double>{1, 2}));
  // The unnamed range row takes R1, from its index 1. The row written as "-r2:" reads back named
  // r2.
  EXPECT_EQ(p.rowNames, (std::vector<std::string>{"c1", "R1", "r2", "c3", "q1"}));
  // "c3: 2 >= z" is read as z <= 2, so row c3 has an upper side of 2 and no lower side.
  EXPECT_EQ(p.rowLb, (std::vector<double>{-kInfinity, -2, 2, -kInfinity, -kInfinity}));
  EXPECT_EQ(p.rowUb, (std::vector<double>{4, 8, 6, 2, 9}));
  EXPECT_EQ(p.rowKind[4], qvx::RowKind::Quadratic);
  EXPECT_EQ(p.quadRows[0].terms.val, (std::vector<double>{1, 2, 1}));
  // Without a Bounds entry for b, its [0, 1] comes from Binaries. s gets lower bound 0 and its 7
  // from "s <= 7", and "-5 <= w" leaves w with no upper bound.
  EXPECT_EQ(p.lb, (std::vector<double>{0, -kInfinity, -kInfinity, 0, 0, -5}));
  EXPECT_EQ(p.ub, (std::vector<double>{10, 5, kInfinity, 1, 7, kInfinity}));
  EXPECT_EQ(p.vtype, (std::vector<char>{'C', 'C', 'C', 'B', 'S', 'I'}));
  ASSERT_EQ(p.indicators.size(), 1u);
  EXPECT_EQ(p.indicators[0].binvar, 3);
  EXPECT_EQ(p.indicators[0].sense, '<');
  ASSERT_EQ(p.sos.size(), 2u);
  EXPECT_EQ(p.sos[1].ind, (std::vector<qvx::Index>{0, 1, 2}));
  expectRoundTrips(p);
}

// Numbers that need all 17 digits, and awkward ranges, survive both formats bit for bit.
TEST(LpSections, NumbersAndRangesAreExact) {
  // The model is built field by field. With rowStart {0, 2, 3, 3, 4}, r0 holds columns 0 and 2, r1
  // holds column 1, "empty" holds nothing, and the last row holds column 0.
  Problem p;
  p.name = "exact";
  // Neither 0.1 nor 1/3 is exact in binary, so both need all 17 significant digits to come back as
  // the same doubles. -2e-300 is close to the smallest normal magnitude.
  p.obj = {0.1, 1.0 / 3.0, -2e-300};
  p.lb = {-1e-7, 0, -kInfinity};
  p.ub = {std::nextafter(1.0, 2.0), kInfinity, -3};
  p.vtype = {'C', 'I', 'C'};
  p.colNames = {"a", "b", "c"};
  // The rows have a finite range, an upper side only, sides twenty orders of magnitude apart, and
  // no finite side at all.
  p.rowLb = {0.1, -kInfinity, 1e-20, -kInfinity};
  p.rowUb = {0.7, 5, 1e20, kInfinity};
  p.rowKind.assign(4, qvx::RowKind::Linear);
  p.rowStart = {0, 2, 3, 3, 4};
  p.rowInd = {0, 2, 1, 0};
  p.rowVal = {1.0 / 7.0, 6.02214076e23, -1, 2};
  p.rowNames = {"r0", "r1", "empty", "d\xC3\xA9" "bit"};  // UTF-8 names survive
  p.objConst = -0.3;
  p.ub[0] = 1e19;
  expectRoundTrips(p);
}

// Files saved on another system: a byte order mark and CRLF line ends.
TEST(LpSections, ByteOrderMarkAndCrlf) {
  // The text begins with the UTF-8 byte order mark and ends every line in CR LF, for both the LP
  // and the MPS reader.
  Problem lp = readText("win.lp", "\xEF\xBB\xBFMaximize\r\n obj: x + 2 y\r\nSubject To\r\n c1: x + y <= 4\r\nEnd\r\n");
  EXPECT_EQ(lp.sense, -1);
  EXPECT_EQ(lp.rowUb, (std::vector<double>{4}));
  Problem mps = readText("win.mps", "\xEF\xBB\xBFNAME w\r\nROWS\r\n N obj\r\n L c1\r\nCOLUMNS\r\n x obj 1 c1 1\r\n"
                                    "RHS\r\n RHS c1 4\r\nENDATA\r\n");
  EXPECT_EQ(mps.name, "w");
  EXPECT_EQ(mps.rowUb, (std::vector<double>{4}));
}

TEST(SemidefiniteFiles, CbfRoundTripAndSdpaRead) {
  // Column 1 is an integer, and row 0 is a semidefinite row. That row combines column 0 with
  // coefficient 2 and X0 weighted by the 2x2 identity held in part.coef.
  Problem p;
  p.sense = -1;
  p.obj = {1, 0};
  p.lb = {0, -kInfinity};
  p.ub = {kInfinity, kInfinity};
  p.vtype = {'C', 'I'};
  p.colNames = {"C0", "C1"};
  // X0 has dimension 2, and its objective matrix is given as the lower triangle (0,0) = 1, (1,0) =
  // 0.5, (1,1) = 2.
  p.psdVars.push_back({"X0", {2, {0, 1, 1}, {0, 0, 1}, {1.0, 0.5, 2.0}}});
  p.rowLb = {1, -kInfinity};
  p.rowUb = {1, 3};
  p.rowKind = {qvx::RowKind::Psd, qvx::RowKind::Linear};
  p.rowStart = {0, 1, 3};
  p.rowInd = {0, 0, 1};
  p.rowVal = {2, 1, 1};
  p.rowNames = {"R0", "R1"};
  qvx::PsdRowPart part;
  part.row = 0;
  part.var = {0};
  part.coef = {{2, {0, 1}, {0, 1}, {1.0, 1.0}}};
  p.psdRows.push_back(part);
  p.objConst = 4;
  std::string path = scratch("m.cbf").string();
  qvx::io::writeModelFile(p, path);
  Problem back = qvx::io::readModelFile(path);
  // The read-back variable's name is overwritten before the comparison, so the result does not
  // depend on the name the reader assigns.
  back.psdVars[0].name = "X0";
  expectSameProblem(back, p);

  // max <F0, Y> s.t. <F1, Y> = 1: block 1 is 2x2, block 2 two diagonal entries.
  Problem s = readText("t.dat-s",
                       "\"a comment\n1 =mdim\n2 =nblocks\n{2, -2}\n{1.0}\n"
                       "0 1 1 1 1.0\n0 1 1 2 0.5\n0 2 2 2 3.0\n1 1 1 1 1.0\n1 1 2 2 1.0\n1 2 1 1 1.0\n");
  // The block sizes {2, -2} give one 2x2 semidefinite block and a diagonal block of two entries.
  // The first line, starting with '"', is a comment.
  EXPECT_EQ(s.sense, -1);
  ASSERT_EQ(s.psdVars.size(), 1u);
  EXPECT_EQ(s.psdVars[0].obj.dim, 2);
  EXPECT_EQ(s.psdVars[0].obj.row, (std::vector<qvx::Index>{0, 1}));
  EXPECT_EQ(s.psdVars[0].obj.col, (std::vector<qvx::Index>{0, 0}));
  // The diagonal block's entries become ordinary columns: F0's (2,2) = 3 becomes column 1's cost,
  // and F1's (1,1) = 1 becomes row 0's coefficient on column 0.
  EXPECT_EQ(s.obj, (std::vector<double>{0, 3}));
  EXPECT_EQ(s.rowLb, (std::vector<double>{1}));
  EXPECT_EQ(s.rowKind[0], qvx::RowKind::Psd);
  EXPECT_EQ(rowOf(s, 0), (std::vector<std::pair<int, double>>{{0, 1}}));
  ASSERT_EQ(s.psdRows.size(), 1u);
  EXPECT_EQ(s.psdRows[0].coef[0].val, (std::vector<double>{1, 1}));

  std::string msg;
  EXPECT_EQ(errorOf([] { readText("bad.cbf", "VER\n3\nVAR\n2 1\nF 2\nACOORD\n1\n0 5 1.0\n"); }, &msg), QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(":8:"), std::string::npos) << msg;
}

// Files that give sizes as bare numbers: what a few bytes declare may not exceed what the library could hold
// for them, and every data line holds exactly its fields.
struct BadSizedFile {
  // Each case pairs a file name, whose suffix picks the reader, with the file's text and a piece
  // the error message must contain.
  const char* name;
  const char* text;
  const char* message;
};

// gtest prints a failing parameter through this overload, so only the file name shows instead of
// the whole text.
void PrintTo(const BadSizedFile& c, std::ostream* os) { *os << c.name; }

class BadSizedFiles : public ::testing::TestWithParam<BadSizedFile> {};

// Every case must fail with QVX_FORMAT_ERROR, and its message must name the offending line or
// size.
TEST_P(BadSizedFiles, AreFormatErrorsNamingTheLine) {
  const BadSizedFile& c = GetParam();
  std::string msg;
  EXPECT_EQ(errorOf([&] { readText(c.name, c.text); }, &msg), QVX_FORMAT_ERROR);
  EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
}

// 46342 squared is 2,147,580,964, just above 2,147,483,647, whereas 46341 squared still fits below
// it. In the two SDPA block cases a negative size stands for a diagonal block.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSizedFiles,
    ::testing::Values(
        BadSizedFile{"maxdim.cbf", "VER\n3\nPSDVAR\n1\n2147483647\n", ":5: semidefinite variable of dimension"},
        BadSizedFile{"intsquare.cbf", "VER\n3\nPSDVAR\n1\n46342\n", "too large"},
        BadSizedFile{"padded.cbf", "VER\n3\nPSDVAR\n2\n3\n30000\n", ":6: semidefinite variable"},
        BadSizedFile{"cone.cbf", "VER\n3\nVAR\n2000000000 1\nL+ 2000000000\n", ":5: a cone of size"},
        BadSizedFile{"rows.cbf", "VER\n3\nCON\n9000000 2\nL+ 4500000\nL- 4500000\n", ":5: a cone of size"},
        BadSizedFile{"entry.cbf", "VER\n3\nVAR\n2 1\nF 2\nOBJACOORD\n1\n0 1.0 7\n", ":8: expected 2 entries"},
        BadSizedFile{"short.cbf", "VER\n3\nVAR\n2 1\nF\n", ":5: expected 2 entries on the line, found 1"},
        BadSizedFile{"version.cbf", "VER\n3 1\n", ":2: expected 1 entries"},
        BadSizedFile{"section.cbf", "VER 3\n", ":1: a section name stands alone"},
        BadSizedFile{"block.dat-s", "0\n1\n2147483647\n", ":3: block of size 2147483647 too large"},
        BadSizedFile{"diagonal.dat-s", "1\n1\n-2000000000\n1\n", "block of size -2000000000 too large"},
        BadSizedFile{"sixth.dat-s", "1\n1\n2\n1.0\n1 1 1 1 1.0 2\n", ":5: an entry is a line of five numbers"},
        BadSizedFile{"split.dat-s", "1\n1\n2\n1.0\n1 1 1\n1 1.0\n", "an entry is a line of five numbers"},
        // CBF and SDPA have no end marker: a file cut short is told by what every whole file has.
        BadSizedFile{"number.cbf", "VER\n3\nVAR\n1 1\nF 1\nOBJACOORD\n1\n0 2.", ":8: the file ends inside a number"},
        BadSizedFile{"number.dat-s", "1\n1\n1\n1.0\n0 1 1 1 2.", ":5: the file ends inside a number"},
        BadSizedFile{"entries.dat-s", "1\n1\n1\n1.0\n", "no matrix has an entry"},
        BadSizedFile{"nocoef.cbf", "VER\n3\nVAR\n1 1\nF 1\nCON\n1 1\nL= 1\n\n", "CON declares rows but no ACOORD"},
        BadSizedFile{"empty.cbf", "VER\n3\n\nOBJSENSE\nMIN\n", "no VAR or PSDVAR section"}),
    [](const ::testing::TestParamInfo<BadSizedFile>& info) {
      // gtest test names allow only letters, digits and '_', so "maxdim.cbf" becomes "maxdim_cbf".
      std::string name = info.param.name;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// Each of these files is complete even though its last line is a comment, ends in CR without LF,
// or ends in a blank.
TEST(SemidefiniteFiles, WholeCbfAndSdpaFilesReadWhateverTheyLeaveOut) {
  // A last line that is a comment, or that ends in a blank, ends the file whole.
  EXPECT_EQ(readText("comment.cbf", "VER\n3\nVAR\n1 1\nF 1\nOBJACOORD\n1\n0 2.5\n# end").obj.at(0), 2.5);
  EXPECT_EQ(readText("crlf.cbf", "VER\r\n3\r\nVAR\r\n1 1\r\nF 1\r\nOBJACOORD\r\n1\r\n0 2.5\r").obj.at(0), 2.5);
  EXPECT_EQ(readText("blank.dat-s", "1\n1\n-1\n1.0\n0 1 1 1 2.5 ").obj.at(0), 2.5);
  // Traced: L+ holds x + b >= 0 with b = -2, so the row reads back as x >= 2.
  EXPECT_EQ(readText("sides.cbf", "VER\n3\nVAR\n1 1\nF 1\nCON\n1 1\nL+ 1\nBCOORD\n1\n0 -2\n").rowLb.at(0), 2.0);
  // What the writer leaves out for lack of content, it must still write for the file to read back: a model
  // without variables, and rows without a coefficient.
  Problem none;
  // An empty Problem, with no columns and no rows, must still produce a file that reads back equal
  // to it.
  qvx::io::writeModelFile(none, scratch("none.cbf").string());
  expectSameProblem(qvx::io::readModelFile(scratch("none.cbf").string()), none);
  Problem blank;
  blank.obj = {1};
  blank.lb = {0};
  blank.ub = {kInfinity};
  blank.vtype = {'C'};
  blank.colNames = {"C0"};
  blank.rowLb = {0};
  blank.rowUb = {0};
  blank.rowKind = {qvx::RowKind::Linear};
  // rowStart {0, 0} gives row R0 no coefficients.
  blank.rowStart = {0, 0};
  blank.rowNames = {"R0"};
  qvx::io::writeModelFile(blank, scratch("blank.cbf").string());
  expectSameProblem(qvx::io::readModelFile(scratch("blank.cbf").string()), blank);
}

// A real model declares what its entries use, which stays far inside the budget whatever its dimension.
TEST(SemidefiniteFiles, LargeMatricesWithEntriesRead) {
  // A dense 3000x3000 lower triangle would have 4,501,500 entries. The files declare only the 3000
  // diagonal ones, with CBF counting from 0 and SDPA from 1, hence k + 1.
  std::string cbf = "VER\n3\nPSDVAR\n1\n3000\nOBJFCOORD\n3000\n";
  std::string sdpa = "0\n1\n3000\n\n";
  for (int k = 0; k < 3000; ++k) {
    cbf += "0 " + std::to_string(k) + " " + std::to_string(k) + " 1\n";
    // Text that follows the fifth number and starts with '*' is accepted here, whereas a sixth
    // number makes sixth.dat-s an error.
    sdpa += "0 1 " + std::to_string(k + 1) + " " + std::to_string(k + 1) + " 1 * diagonal\n";
  }
  EXPECT_EQ(readText("large.cbf", cbf).psdVars.at(0).obj.val.size(), 3000u);
  EXPECT_EQ(readText("large.dat-s", sdpa).psdVars.at(0).obj.val.size(), 3000u);
}

}  // namespace
