/*
 * Keeps the row coefficients as start_/ind_/val_ arrays, where start_ has numRows() + 1 entries
 * and row r occupies [start_[r], start_[r+1]). setEntry only queues a change, and settle merges
 * all queued changes in one pass into new arrays. Every change calls changed(), which invalidates
 * the cached column copy. The reads and the structural edits settle first, which is why the arrays
 * are mutable.
 */
#include "store/row_matrix.hpp"

#include <algorithm>

namespace qvx {

void RowMatrix::appendRow(Index nnz, const Index* ind, const double* val) {
  // reserveMore grows each array by half of its capacity rather than doubling it.
  reserveMore(ind_, nnz);
  reserveMore(val_, nnz);
  reserveMore(start_, 1);
  ind_.insert(ind_.end(), ind, ind + nnz);
  val_.insert(val_.end(), val, val + nnz);
  start_.push_back(static_cast<std::int64_t>(ind_.size()));
  changed();
}

void RowMatrix::appendEmptyRows(Index n) {
  // New empty rows all start and end at the current entry count.
  start_.resize(start_.size() + n, static_cast<std::int64_t>(ind_.size()));
  changed();
}

void RowMatrix::setEntry(Index row, Index col, double val) {
  pending_.push_back({row, col, val});
  changed();
}

void RowMatrix::settle() const {
  if (pending_.empty()) return;
  // Later changes of one position win: a stable sort keeps their order.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Change& a, const Change& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<std::int64_t> start(start_.size());
  std::vector<Index> ind;
  std::vector<double> val;
  ind.reserve(ind_.size() + pending_.size());
  val.reserve(val_.size() + pending_.size());
  std::size_t p = 0;
  for (Index r = 0; r < numRows(); ++r) {
    std::size_t first = p;
    while (p < pending_.size() && pending_[p].row == r) ++p;
    // The last change of each column of this row.
    std::vector<Change> mine;
    // Keeps only the last change per column. For example, (2, 5, 1.0) then (2, 5, 0.0) leaves one
    // change of 0.0, which removes the entry.
    for (std::size_t k = first; k < p; ++k) {
      if (!mine.empty() && mine.back().col == pending_[k].col)
        mine.back() = pending_[k];
      else
        mine.push_back(pending_[k]);
    }
    std::vector<bool> used(mine.size(), false);
    // Existing entries keep their order. A changed entry takes its new value in place, and a new
    // value of zero drops it.
    for (std::int64_t k = start_[r]; k < start_[r + 1]; ++k) {
      double v = val_[k];
      if (!mine.empty()) {
        auto it = std::lower_bound(mine.begin(), mine.end(), ind_[k],
                                   [](const Change& c, Index col) { return c.col < col; });
        if (it != mine.end() && it->col == ind_[k]) {
          used[it - mine.begin()] = true;
          v = it->val;
          if (v == 0.0) continue;
        }
      }
      ind.push_back(ind_[k]);
      val.push_back(v);
    }
    // Changes to columns the row lacked are appended at the row's end in ascending column order,
    // so a row's entries need not be sorted.
    for (std::size_t k = 0; k < mine.size(); ++k) {
      if (used[k] || mine[k].val == 0.0) continue;
      ind.push_back(mine[k].col);
      val.push_back(mine[k].val);
    }
    start[r + 1] = static_cast<std::int64_t>(ind.size());
  }
  start_.swap(start);
  ind_.swap(ind);
  val_.swap(val);
  pending_.clear();
  // Also releases the queue's memory.
  pending_.shrink_to_fit();
}

std::int64_t RowMatrix::numNonzeros() const {
  settle();
  return static_cast<std::int64_t>(ind_.size());
}

double RowMatrix::coeff(Index row, Index col) const {
  settle();
  // Scans the row linearly and returns the first entry with that column.
  for (std::int64_t k = start_[row]; k < start_[row + 1]; ++k)
    if (ind_[k] == col) return val_[k];
  return 0.0;
}

const ColumnView& RowMatrix::columns(Index numCols) const {
  settle();
  // The cache is reused only while valid and built for the same column count.
  if (columnsValid_ && columns_.start.size() == static_cast<std::size_t>(numCols) + 1) return columns_;
  ColumnView& c = columns_;
  c.start.assign(static_cast<std::size_t>(numCols) + 1, 0);
  // Counting sort: count the entries per column, then take prefix sums. For example, ind_ {1, 0,
  // 1} with 3 columns gives start {0, 1, 3, 3}. Scattering rows in order leaves each column's rows
  // ascending.
  for (Index j : ind_) ++c.start[j + 1];
  for (Index j = 0; j < numCols; ++j) c.start[j + 1] += c.start[j];
  c.row.resize(ind_.size());
  c.val.resize(ind_.size());
  std::vector<std::int64_t> next(c.start.begin(), c.start.end() - 1);
  for (Index r = 0; r < numRows(); ++r) {
    for (std::int64_t k = start_[r]; k < start_[r + 1]; ++k) {
      std::int64_t at = next[ind_[k]]++;
      c.row[at] = r;
      c.val[at] = val_[k];
    }
  }
  columnsValid_ = true;
  return c;
}

void RowMatrix::deleteRows(const std::vector<bool>& keep) {
  settle();
  std::size_t out = 0;
  Index rows = 0;
  for (Index r = 0; r < numRows(); ++r) {
    if (!keep[r]) continue;
    std::int64_t b = start_[r], e = start_[r + 1];
    // Copying in place works because out never passes k.
    start_[rows] = static_cast<std::int64_t>(out);
    for (std::int64_t k = b; k < e; ++k, ++out) {
      ind_[out] = ind_[k];
      val_[out] = val_[k];
    }
    ++rows;
  }
  start_[rows] = static_cast<std::int64_t>(out);
  start_.resize(static_cast<std::size_t>(rows) + 1);
  ind_.resize(out);
  val_.resize(out);
  changed();
}

void RowMatrix::renumberColumns(const std::vector<Index>& newIndex) {
  settle();
  std::size_t out = 0;
  std::int64_t b = 0;
  for (Index r = 0; r < numRows(); ++r) {
    std::int64_t e = start_[r + 1];
    for (std::int64_t k = b; k < e; ++k) {
      Index j = newIndex[ind_[k]];
      if (j < 0) continue;
      ind_[out] = j;
      val_[out] = val_[k];
      ++out;
    }
    b = e;
    // Entries of dropped columns are skipped, and each row's end is rewritten to the compacted
    // position.
    start_[r + 1] = static_cast<std::int64_t>(out);
  }
  ind_.resize(out);
  val_.resize(out);
  changed();
}

void RowMatrix::exportTo(Problem& p) const {
  settle();
  p.rowStart = start_;
  p.rowInd = ind_;
  p.rowVal = val_;
}

void RowMatrix::importFrom(Problem& p) {
  clear();
  // clear() runs first, so the queue is empty and p receives the cleared arrays in exchange.
  start_.swap(p.rowStart);
  ind_.swap(p.rowInd);
  val_.swap(p.rowVal);
  // An empty rowStart becomes {0}, a matrix with zero rows.
  if (start_.empty()) start_.push_back(0);
}

void RowMatrix::clear() {
  start_.assign(1, 0);
  ind_.clear();
  val_.clear();
  pending_.clear();
  changed();
}

}  // namespace qvx
