// Shared by the model file tests: scratch files and a field-by-field comparison of two Problems.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/error.hpp"
#include "io/compressed_stream.hpp"
#include "io/model_files.hpp"

namespace files_test {

namespace fs = std::filesystem;

// A folder per test process (ctest runs them in parallel), removed when the process ends.
struct ScratchDir {
  // One folder name per process id, so parallel test processes never share scratch files.
  fs::path path = fs::temp_directory_path() / ("qvx_files_" + std::to_string(::getpid()));
  // Uses the error_code overload of remove_all so a failed cleanup at exit is ignored instead of
  // throwing from a destructor.
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};
// An inline variable: one instance for the whole test binary, whose destructor removes the folder
// when the program ends.
inline ScratchDir scratchDir;

// Recreates the folder on every call, since create_directories does nothing when it exists; only
// the path is returned, no file is made.
inline fs::path scratch(const std::string& name) {
  fs::create_directories(scratchDir.path);
  return scratchDir.path / name;
}

inline std::string writeText(const std::string& name, const std::string& text) {
  fs::path path = scratch(name);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned; an existing file of that name is overwritten.
  std::ofstream(path) << text;
  return path.string();
}

inline std::string testdata(const std::string& rel) { return std::string(QVX_TESTDATA_DIR) + "/" + rel; }

// The whole text of a file, through the model readers' source.
inline std::string readWholeFile(const std::string& path) {
  // Reads through the same source the model readers open, in 4096-byte chunks until read returns
  // 0, so the text is what a reader would see.
  std::unique_ptr<qvx::io::Source> src = qvx::io::openSource(path);
  std::string text;
  char buf[4096];
  for (std::size_t got; (got = src->read(buf, sizeof buf)) > 0;) text.append(buf, got);
  return text;
}

inline qvx::Problem readText(const std::string& name, const std::string& text) {
  // Writes the text to a scratch file under the given name and parses it, so the name's extension
  // chooses how readModelFile reads it.
  return qvx::io::readModelFile(writeText(name, text));
}

// The code of the qvx::Error f throws (0 if none); its message goes to *message.
inline int errorOf(const std::function<void()>& f, std::string* message = nullptr) {
  // Only qvx::Error is caught; any other exception passes out to the test, and *message is left
  // untouched when nothing is thrown.
  try {
    f();
  } catch (const qvx::Error& e) {
    if (message) *message = e.what();
    return e.code();
  }
  return 0;
}

inline void expectSameQuad(const qvx::QuadTerms& a, const qvx::QuadTerms& b, const std::string& what) {
  // The three vectors must match element by element in order, so the same terms listed in another
  // order count as different.
  EXPECT_EQ(a.row, b.row) << what;
  EXPECT_EQ(a.col, b.col) << what;
  EXPECT_EQ(a.val, b.val) << what;
}

// Exact equality of everything a model file carries; names only when asked.
inline void expectSameProblem(const qvx::Problem& a, const qvx::Problem& b, bool names = true) {
  // Floating values are compared exactly, as a round trip through a model file must reproduce
  // every bit.
  EXPECT_EQ(a.sense, b.sense);
  EXPECT_EQ(a.objConst, b.objConst);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.lb, b.lb);
  EXPECT_EQ(a.ub, b.ub);
  EXPECT_EQ(a.vtype, b.vtype);
  EXPECT_EQ(a.rowLb, b.rowLb);
  EXPECT_EQ(a.rowUb, b.rowUb);
  EXPECT_EQ(a.rowKind, b.rowKind);
  EXPECT_EQ(a.rowStart, b.rowStart);
  EXPECT_EQ(a.rowInd, b.rowInd);
  EXPECT_EQ(a.rowVal, b.rowVal);
  expectSameQuad(a.qobj, b.qobj, "objective");
  // ASSERT returns from this function on a size mismatch, skipping the checks below, so the loops
  // never index past the shorter list.
  ASSERT_EQ(a.quadRows.size(), b.quadRows.size());
  for (std::size_t k = 0; k < a.quadRows.size(); ++k) {
    EXPECT_EQ(a.quadRows[k].row, b.quadRows[k].row);
    expectSameQuad(a.quadRows[k].terms, b.quadRows[k].terms, "quadratic row " + std::to_string(k));
  }
  ASSERT_EQ(a.sos.size(), b.sos.size());
  for (std::size_t k = 0; k < a.sos.size(); ++k) {
    EXPECT_EQ(a.sos[k].type, b.sos[k].type);
    EXPECT_EQ(a.sos[k].ind, b.sos[k].ind);
    EXPECT_EQ(a.sos[k].weight, b.sos[k].weight);
  }
  ASSERT_EQ(a.indicators.size(), b.indicators.size());
  for (std::size_t k = 0; k < a.indicators.size(); ++k) {
    const qvx::Indicator &x = a.indicators[k], &y = b.indicators[k];
    EXPECT_EQ(x.binvar, y.binvar);
    EXPECT_EQ(x.binval, y.binval);
    EXPECT_EQ(x.ind, y.ind);
    EXPECT_EQ(x.val, y.val);
    EXPECT_EQ(x.sense, y.sense);
    EXPECT_EQ(x.rhs, y.rhs);
    // Indicator names follow the same flag as column and row names.
    if (names) {
      EXPECT_EQ(x.name, y.name);
    }
  }
  ASSERT_EQ(a.psdVars.size(), b.psdVars.size());
  for (std::size_t k = 0; k < a.psdVars.size(); ++k) {
    // Only each PSD variable's objective matrix is compared.
    EXPECT_EQ(a.psdVars[k].obj.dim, b.psdVars[k].obj.dim);
    EXPECT_EQ(a.psdVars[k].obj.row, b.psdVars[k].obj.row);
    EXPECT_EQ(a.psdVars[k].obj.col, b.psdVars[k].obj.col);
    EXPECT_EQ(a.psdVars[k].obj.val, b.psdVars[k].obj.val);
  }
  ASSERT_EQ(a.psdRows.size(), b.psdRows.size());
  for (std::size_t k = 0; k < a.psdRows.size(); ++k) {
    EXPECT_EQ(a.psdRows[k].row, b.psdRows[k].row);
    EXPECT_EQ(a.psdRows[k].var, b.psdRows[k].var);
    ASSERT_EQ(a.psdRows[k].coef.size(), b.psdRows[k].coef.size());
    for (std::size_t v = 0; v < a.psdRows[k].coef.size(); ++v) {
      EXPECT_EQ(a.psdRows[k].coef[v].row, b.psdRows[k].coef[v].row);
      EXPECT_EQ(a.psdRows[k].coef[v].col, b.psdRows[k].coef[v].col);
      EXPECT_EQ(a.psdRows[k].coef[v].val, b.psdRows[k].coef[v].val);
    }
  }
  if (names) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.colNames, b.colNames);
    EXPECT_EQ(a.rowNames, b.rowNames);
  }
}

// Models built in code, a column or a row at a time.
inline qvx::Index addCol(qvx::Problem& p, const std::string& name, double obj, double lb, double ub,
                         char type = 'C') {
  // Appends to the per-column vectors only; rows that use the column are added with addRow.
  p.colNames.push_back(name);
  p.obj.push_back(obj);
  p.lb.push_back(lb);
  p.ub.push_back(ub);
  p.vtype.push_back(type);
  return p.numCols() - 1;
}

inline qvx::Index addRow(qvx::Problem& p, const std::string& name, double lb, double ub,
                         const std::vector<std::pair<qvx::Index, double>>& terms,
                         qvx::RowKind kind = qvx::RowKind::Linear) {
  p.rowNames.push_back(name);
  p.rowLb.push_back(lb);
  p.rowUb.push_back(ub);
  p.rowKind.push_back(kind);
  for (auto [c, v] : terms) {
    p.rowInd.push_back(c);
    p.rowVal.push_back(v);
  }
  // Appends the row's end offset: row i's terms lie between rowStart[i] and rowStart[i+1], so
  // rowStart must already hold the first row's start before the first call.
  p.rowStart.push_back(static_cast<std::int64_t>(p.rowInd.size()));
  return p.numRows() - 1;
}

inline void addQuad(qvx::QuadTerms& q, qvx::Index i, qvx::Index j, double v) {
  q.row.push_back(i);
  q.col.push_back(j);
  q.val.push_back(v);
}

// LP names cannot start with a digit or a period, nor hold operator characters: LP writers rename those.
inline bool lpCannotHold(const std::string& n) {
  // An empty name counts as one LP cannot hold.
  if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0])) || n[0] == '.') return true;
  return n.find_first_of(" +-*^[]:<>=\\") != std::string::npos;
}

// The same model up to the order of columns, matched by name (LP files number columns by first
// appearance); values agree to a relative tol, for files whose writer rounds numbers.
inline void expectSameByNames(const qvx::Problem& a, const qvx::Problem& b, double tol = 0.0) {
  // The x == y test keeps equal infinities from giving NaN; with tol 1e-6, 1.0 and 1.0000005
  // differ by 5e-7 and pass, and with the default 0 only exact equality passes.
  auto near = [tol](double x, double y) { return x == y || std::fabs(x - y) <= tol * std::max(std::fabs(x), std::fabs(y)); };
  ASSERT_EQ(a.numCols(), b.numCols());
  ASSERT_EQ(a.numRows(), b.numRows());
  EXPECT_EQ(a.sense, b.sense);
  EXPECT_TRUE(near(a.objConst, b.objConst));
  std::map<std::string, int> colOfB;
  // If b has two columns of one name, the later one wins the lookup.
  for (int j = 0; j < b.numCols(); ++j) colOfB[b.colNames[j]] = j;
  // toB[j] is the index in b of a's column j, used to bring a's row terms into b's numbering.
  std::vector<int> toB(a.obj.size());
  for (int j = 0; j < a.numCols(); ++j) {
    SCOPED_TRACE(a.colNames[j]);
    ASSERT_TRUE(colOfB.count(a.colNames[j]));
    const int k = toB[j] = colOfB[a.colNames[j]];
    EXPECT_TRUE(near(a.obj[j], b.obj[k])) << a.obj[j] << " " << b.obj[k];
    EXPECT_TRUE(near(a.lb[j], b.lb[k])) << a.lb[j] << " " << b.lb[k];
    EXPECT_TRUE(near(a.ub[j], b.ub[k])) << a.ub[j] << " " << b.ub[k];
    EXPECT_EQ(a.vtype[j], b.vtype[k]);
  }
  for (int r = 0; r < a.numRows(); ++r) {
    SCOPED_TRACE(a.rowNames[r]);
    // Rows are matched by position, not name; a name an LP writer would rename is not compared.
    if (!lpCannotHold(a.rowNames[r])) {
      EXPECT_EQ(a.rowNames[r], b.rowNames[r]);
    }
    EXPECT_TRUE(near(a.rowLb[r], b.rowLb[r])) << a.rowLb[r] << " " << b.rowLb[r];
    EXPECT_TRUE(near(a.rowUb[r], b.rowUb[r])) << a.rowUb[r] << " " << b.rowUb[r];
    std::map<int, double> ra, rb;
    // Keyed by column in b's numbering, so term order does not matter; repeated entries for one
    // column in a row collapse to the last.
    for (auto k = a.rowStart[r]; k < a.rowStart[r + 1]; ++k) ra[toB[a.rowInd[k]]] = a.rowVal[k];
    for (auto k = b.rowStart[r]; k < b.rowStart[r + 1]; ++k) rb[b.rowInd[k]] = b.rowVal[k];
    // Equal sizes plus each of a's columns being present in b with a near value mean both rows
    // have the same set of columns.
    ASSERT_EQ(ra.size(), rb.size());
    for (auto [c, v] : ra) EXPECT_TRUE(rb.count(c) && near(v, rb[c])) << b.colNames[c];
  }
}

}  // namespace files_test
