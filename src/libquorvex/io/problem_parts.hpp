// Helpers the readers and writers share for putting a Problem together and taking it apart.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../core/problem.hpp"
#include "../core/writable_names.hpp"

namespace qvx::io {

// Brings terms to one entry per pair (i <= j), sorted, coefficients of repeats summed.
void canonicalQuad(QuadTerms& q);

// Brings a symmetric matrix to one lower-triangle entry per position in column-major order, repeats summed.
void canonicalSym(SymMatrix& m);

// Appends the quadratic row of a second-order cone over cols: sum x_k^2 - x_0^2 <= 0 with x_0 >= 0, or
// for a rotated cone sum x_k^2 - 2 x_0 x_1 <= 0 with x_0, x_1 >= 0. Needs more members than heads.
void appendConeRow(Problem& p, const std::vector<Index>& cols, bool rotated, std::string name);

// Semidefinite row parts keyed by (row, semidefinite variable), in that order; fills p.psdRows and marks
// the rows as semidefinite.
using PsdEntries = std::map<std::pair<Index, Index>, SymMatrix>;
void setPsdRows(Problem& p, PsdEntries& parts);

// The row's quadratic part, or null for a row without one. quadRows is sorted by row.
const QuadTerms* quadPartOf(const Problem& p, Index row);

// Fills the compressed row form of p (rowStart, rowInd, rowVal) from entries given in any order. Entries
// of one row keep their relative order; repeated (row, col) pairs are summed.
void setRowsFromTriplets(Problem& p, Index numRows, const std::vector<Index>& row, const std::vector<Index>& col,
                         const std::vector<double>& val);

// The type and bounds a model file states for column c. A binary's bounds are its stored ones within
// [0, 1]; one that is not exactly [0, 1] is stated as the integer it is, since readers take a bound given
// with a binary type literally or warn about it.
char writtenColumn(const Problem& p, Index c, double& lb, double& ub);

// LP writers without range syntax state a ranged row as an equation with a column named "Rg" + the row's
// name (with "_" and a number after it when a column of the model has that name) or "~r_" + the row's
// number (1-based); readers fold such a column back into its row.
bool namesRangeColumn(std::string_view col, std::string_view row, std::size_t rowNumber);

// How a model uses a column: its entries in the linear rows count once, any use elsewhere (quadratic terms, SOS,
// indicators) twice; row and entry locate its last linear entry.
struct ColumnUse {
  int uses = 0;
  Index row = -1;
  std::int64_t entry = -1;
};
std::vector<ColumnUse> columnUses(const Problem& p);

// A row whose lower side is above its upper one, which no MPS range can state (a range spans from the smaller side
// to the larger), is written as the equation a'x - s = 0 with a column s of its own, named as range columns are and
// bounded by the row's two sides in their crossed order: to any reader an infeasible model, as the row is. True when
// column c of p, named col, used as `use` tells, is such a column of its row, named row.
bool statesCrossedRow(const Problem& p, Index c, std::string_view col, const ColumnUse& use, std::string_view row);

// Writable names of the rows followed by those of the indicator constraints, which files write as rows, as
// writableNames makes them.
std::vector<std::string> writableRowNames(const Problem& p, bool (*holds)(std::string_view),
                                          std::string (*recast)(std::string_view) = nullptr,
                                          Renaming* renaming = nullptr);

// What a file that gives sizes as bare numbers (CBF, SDPA) may declare. A few bytes there could ask for
// billions of columns, or for a semidefinite matrix that the engines hold densely, so the readers charge
// what a file declares against budgets that grow with its length: columns and rows (about a hundred bytes
// each once read) at kScalarsPerByte, matrix cells (a lower-triangle position, held only while solving) at
// kCellsPerByte, each with a floor of kMinimum. A model mentions most of its columns and of its matrix
// indices in entries, so real files stay far below; a tiny one that declares a huge size is refused.
class SizeBudget {
 public:
  explicit SizeBudget(std::size_t textBytes);
  // Charges n columns or rows; false, and nothing charged, when they do not fit.
  bool takeScalars(double n);
  // Charges the lower triangle of a dim x dim matrix; false also when dim is not positive or dim^2
  // exceeds an int, which is as far as the library addresses matrix positions.
  bool takeMatrix(long dim);

 private:
  static constexpr double kScalarsPerByte = 16, kCellsPerByte = 4096, kMinimum = 1 << 20;
  double scalarsLeft_, cellsLeft_;
};

// Streams text built in memory to the file in large pieces.
class ChunkedWriter {
 public:
  explicit ChunkedWriter(std::ostream& out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
  ~ChunkedWriter() = default;
  std::string& buf() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= kFlushAt) flush();
  }
  void flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::ostream& out_;
  std::string buf_;
};

}  // namespace qvx::io
