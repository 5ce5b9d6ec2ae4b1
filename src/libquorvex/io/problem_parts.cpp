/*
 * Helpers that the model readers and writers share for building a Problem and reading it back.
 * Quadratic terms and symmetric matrices are both put in canonical form through mergedPairs, which
 * orders each index pair smaller-first, sorts and sums repeats. The two canonical forms differ
 * only in which side holds the larger index. Linear rows are built by a counting sort into
 * compressed row form. SizeBudget limits what a file may declare in proportion to its length, and
 * ChunkedWriter buffers text and writes it in large pieces.
 */
#include "io/problem_parts.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <utility>

#include "core/sparse_merge.hpp"

namespace qvx::io {

namespace {

using PairEntry = std::pair<std::pair<Index, Index>, double>;

// The entries of a symmetric matrix at (smaller index, larger index), in that order, repeats summed.
std::vector<PairEntry> mergedPairs(const std::vector<Index>& a, const std::vector<Index>& b,
                                   const std::vector<double>& val) {
  std::vector<PairEntry> entries;
  entries.reserve(val.size());
  // minmax makes (5,2) and (2,5) the same key (2,5), so both orders of a symmetric pair merge into
  // one entry.
  for (std::size_t k = 0; k < val.size(); ++k) entries.push_back({std::minmax(a[k], b[k]), val[k]});
  sortAndMerge(entries, Repeats::sum, Zeros::keep);
  return entries;
}

}  // namespace

void canonicalQuad(QuadTerms& q) {
  const std::vector<PairEntry> entries = mergedPairs(q.row, q.col, q.val);
  // entries is a separate copy, so q can be reset and then refilled in sorted order.
  q = QuadTerms();
  for (const auto& [at, v] : entries) {
    q.row.push_back(at.first);
    q.col.push_back(at.second);
    q.val.push_back(v);
  }
}

void canonicalSym(SymMatrix& m) {
  const std::vector<PairEntry> entries = mergedPairs(m.row, m.col, m.val);
  m.row.clear();
  m.col.clear();
  m.val.clear();
  for (const auto& [at, v] : entries) {
    // Row takes the larger index and column the smaller. (2,5) becomes row 5, column 2, a
    // lower-triangle entry. Sorting by (smaller, larger) gives column-major order.
    m.row.push_back(at.second);
    m.col.push_back(at.first);
    m.val.push_back(v);
  }
}

void appendConeRow(Problem& p, const std::vector<Index>& cols, bool rotated, std::string name) {
  const std::size_t heads = rotated ? 2 : 1;
  // A plain cone has one head, x_0. A rotated cone has two, x_0 and x_1, and each head's lower
  // bound is raised to at least 0.
  for (std::size_t k = 0; k < heads; ++k) p.lb[cols[k]] = std::max(p.lb[cols[k]], 0.0);
  QuadRowPart part;
  part.row = p.numRows();
  QuadTerms& q = part.terms;
  // The single head term is (x_0, x_0) with -1 for a plain cone, giving -x_0^2, or (x_0, x_1) with
  // -2 for a rotated cone, giving -2 x_0 x_1.
  q.row.push_back(cols[0]);
  q.col.push_back(cols[heads - 1]);
  q.val.push_back(rotated ? -2.0 : -1.0);
  for (std::size_t k = heads; k < cols.size(); ++k) {
    q.row.push_back(cols[k]);
    q.col.push_back(cols[k]);
    q.val.push_back(1.0);
  }
  canonicalQuad(q);
  p.quadRows.push_back(std::move(part));
  p.rowLb.push_back(-kInfinity);
  p.rowUb.push_back(0.0);
  p.rowKind.push_back(RowKind::Quadratic);
  p.rowNames.push_back(std::move(name));
  // The row has no linear entries: repeating the last offset makes it empty in compressed form.
  // rowStart must already hold at least one offset.
  p.rowStart.push_back(p.rowStart.back());
}

void setPsdRows(Problem& p, PsdEntries& parts) {
  for (auto& [key, m] : parts) {
    const Index r = key.first;
    canonicalSym(m);
    // Map order keeps each row's parts adjacent, so a new psdRows entry is opened only when the
    // row changes.
    if (p.psdRows.empty() || p.psdRows.back().row != r) {
      p.psdRows.emplace_back();
      p.psdRows.back().row = r;
      p.rowKind[r] = RowKind::Psd;
    }
    p.psdRows.back().var.push_back(key.second);
    p.psdRows.back().coef.push_back(std::move(m));
  }
}

const QuadTerms* quadPartOf(const Problem& p, Index row) {
  // Binary search, valid only while quadRows stays sorted by row.
  auto it = std::lower_bound(p.quadRows.begin(), p.quadRows.end(), row,
                             [](const QuadRowPart& part, Index r) { return part.row < r; });
  return it != p.quadRows.end() && it->row == row ? &it->terms : nullptr;
}

void setRowsFromTriplets(Problem& p, Index numRows, const std::vector<Index>& row, const std::vector<Index>& col,
                         const std::vector<double>& val) {
  std::vector<std::int64_t> start(static_cast<std::size_t>(numRows) + 1, 0);
  // Counting sort. For rows {1,0,1} with numRows 2, the counts give start {0,1,2}, and the prefix
  // sums below turn it into {0,1,3}.
  for (Index r : row) ++start[static_cast<std::size_t>(r) + 1];
  for (Index r = 0; r < numRows; ++r) start[r + 1] += start[r];
  // Each entry goes to its row's next free slot in input order, which keeps entries within a row
  // in their relative order.
  std::vector<std::int64_t> next(start.begin(), start.end() - 1);
  std::vector<Index> ind(row.size());
  std::vector<double> v(row.size());
  for (std::size_t k = 0; k < row.size(); ++k) {
    std::int64_t at = next[row[k]]++;
    ind[at] = col[k];
    v[at] = val[k];
  }
  // Sum repeats in place; lastAt remembers where a column last went in the current row.
  std::vector<std::int64_t> lastAt(p.obj.size(), -1);
  p.rowStart.assign(1, 0);
  p.rowInd.clear();
  p.rowVal.clear();
  p.rowInd.reserve(ind.size());
  p.rowVal.reserve(ind.size());
  for (Index r = 0; r < numRows; ++r) {
    const std::int64_t rowBegin = static_cast<std::int64_t>(p.rowInd.size());
    for (std::int64_t k = start[r]; k < start[r + 1]; ++k) {
      std::int64_t& at = lastAt[ind[k]];
      // A position below rowBegin was set in an earlier row, so lastAt needs no reset between
      // rows. Column indices must be below p.obj.size().
      if (at >= rowBegin) {
        p.rowVal[at] += v[k];
        continue;
      }
      at = static_cast<std::int64_t>(p.rowInd.size());
      p.rowInd.push_back(ind[k]);
      p.rowVal.push_back(v[k]);
    }
    p.rowStart.push_back(static_cast<std::int64_t>(p.rowInd.size()));
  }
}

char writtenColumn(const Problem& p, Index c, double& lb, double& ub) {
  lb = p.lb[c];
  ub = p.ub[c];
  // Only binaries are adjusted; other types keep their stored bounds.
  if (p.vtype[c] != 'B') return p.vtype[c];
  lb = std::max(lb, 0.0);
  ub = std::min(ub, 1.0);
  // Binary bounds [-1,2] clip to [0,1] and give 'B'. Bounds [0,0] stay [0,0] and give 'I'.
  return lb == 0.0 && ub == 1.0 ? 'B' : 'I';
}

bool namesRangeColumn(std::string_view col, std::string_view row, std::size_t rowNumber) {
  if (col == "~r_" + std::to_string(rowNumber)) return true;
  // For row "c1", the names "Rgc1" and "Rgc1_2" match, while "Rgc1_" and "Rgc1x" do not.
  if (col.size() < row.size() + 2 || col.substr(0, 2) != "Rg" || col.substr(2, row.size()) != row) return false;
  std::string_view suffix = col.substr(row.size() + 2);
  if (suffix.empty()) return true;
  if (suffix.size() < 2 || suffix[0] != '_') return false;
  return std::all_of(suffix.begin() + 1, suffix.end(), [](char d) { return d >= '0' && d <= '9'; });
}

std::vector<ColumnUse> columnUses(const Problem& p) {
  std::vector<ColumnUse> out(static_cast<std::size_t>(p.numCols()));
  for (Index r = 0; r < p.numRows(); ++r)
    for (std::int64_t k = p.rowStart[r]; k < p.rowStart[r + 1]; ++k) out[p.rowInd[k]] = {out[p.rowInd[k]].uses + 1, r, k};
  // Other uses add two, so uses == 1 means exactly one linear entry and no other use.
  auto elsewhere = [&out](Index c) { out[c].uses += 2; };
  auto quad = [&](const QuadTerms& q) {
    std::for_each(q.row.begin(), q.row.end(), elsewhere);
    std::for_each(q.col.begin(), q.col.end(), elsewhere);
  };
  quad(p.qobj);
  for (const QuadRowPart& part : p.quadRows) quad(part.terms);
  for (const SosSet& set : p.sos) std::for_each(set.ind.begin(), set.ind.end(), elsewhere);
  for (const Indicator& ind : p.indicators) {
    elsewhere(ind.binvar);
    std::for_each(ind.ind.begin(), ind.ind.end(), elsewhere);
  }
  return out;
}

bool statesCrossedRow(const Problem& p, Index c, std::string_view col, const ColumnUse& use, std::string_view row) {
  const Index r = use.row;
  // The range column is stated in an equation 0 = 0 with coefficient -1, as continuous, not in the
  // objective, with finite bounds in crossed order (lb > ub).
  return use.uses == 1 && p.rowVal[use.entry] == -1.0 && p.rowKind[r] == RowKind::Linear && p.rowLb[r] == 0.0 &&
         p.rowUb[r] == 0.0 && p.obj[c] == 0.0 && p.vtype[c] == 'C' && !isInfinite(p.lb[c]) &&
         !isInfinite(p.ub[c]) && p.lb[c] > p.ub[c] && namesRangeColumn(col, row, static_cast<std::size_t>(r) + 1);
}

std::vector<std::string> writableRowNames(const Problem& p, bool (*holds)(std::string_view),
                                          std::string (*recast)(std::string_view), Renaming* renaming) {
  const std::size_t m = static_cast<std::size_t>(p.numRows());
  // rowNames is cut or padded with empty names to exactly m, so indicator names start at index m.
  std::vector<std::string> all(p.rowNames.begin(), p.rowNames.begin() + static_cast<std::ptrdiff_t>(std::min(p.rowNames.size(), m)));
  all.resize(m);
  for (const Indicator& ind : p.indicators) all.push_back(ind.name);
  return writableNames(all, all.size(), "R", holds, recast, renaming);
}

SizeBudget::SizeBudget(std::size_t textBytes)
    : scalarsLeft_(std::max(kMinimum, kScalarsPerByte * static_cast<double>(textBytes))),
      cellsLeft_(std::max(kMinimum, kCellsPerByte * static_cast<double>(textBytes))) {}

namespace {
bool charge(double& left, double n) {
  // The comparisons are false for NaN, so a NaN count is refused as well.
  if (!(n >= 0 && n <= left)) return false;
  left -= n;
  return true;
}
}  // namespace

bool SizeBudget::takeScalars(double n) { return charge(scalarsLeft_, n); }

bool SizeBudget::takeMatrix(long dim) {
  // The square is computed in 64 bits. dim 46341 gives 2147488281, above INT_MAX, and is refused.
  if (dim <= 0 || static_cast<std::int64_t>(dim) * dim > INT_MAX) return false;
  // A lower triangle has dim(dim+1)/2 cells; dim 3 charges 6.
  return charge(cellsLeft_, static_cast<double>(dim) * static_cast<double>(dim + 1) / 2);
}

void ChunkedWriter::flush() {
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  // Writes the whole buffer and empties it, so text appended to buf() afterwards starts fresh.
  buf_.clear();
}

}  // namespace qvx::io
