// The linear coefficients of all rows in compressed row form. Rows append in amortised O(nnz); changes of
// single entries (a new column's coefficients, QVXchgcoeffs) are queued and applied in one pass when the
// rows are next read, so building column by column stays linear too. A column-wise copy is made only on
// demand and kept until the next change.
#pragma once

#include <cstdint>
#include <vector>

#include "core/problem.hpp"

namespace qvx {

struct ColumnView {
  std::vector<std::int64_t> start;  // numCols + 1
  std::vector<Index> row;
  std::vector<double> val;
};

class RowMatrix {
 public:
  Index numRows() const { return static_cast<Index>(start_.size() - 1); }

  void appendRow(Index nnz, const Index* ind, const double* val);
  void appendEmptyRows(Index n);
  // Sets (row, col) to val, 0 removing the entry. Applied at the next read.
  void setEntry(Index row, Index col, double val);

  // Applies queued changes; every read below calls it first.
  void settle() const;

  const std::int64_t* starts() const { return start_.data(); }  // numRows() + 1
  const Index* ind() const { return ind_.data(); }
  const double* val() const { return val_.data(); }

  std::int64_t numNonzeros() const;
  double coeff(Index row, Index col) const;
  const ColumnView& columns(Index numCols) const;

  // keep[r] says whether row r survives.
  void deleteRows(const std::vector<bool>& keep);
  // newIndex[c] is column c's index after the deletion, -1 when it goes.
  void renumberColumns(const std::vector<Index>& newIndex);

  void exportTo(Problem& p) const;
  void importFrom(Problem& p);  // takes p's row arrays
  void clear();

 private:
  struct Change {
    Index row, col;
    double val;
  };

  void changed() { columnsValid_ = false; }

  mutable std::vector<std::int64_t> start_{0};
  mutable std::vector<Index> ind_;
  mutable std::vector<double> val_;
  mutable std::vector<Change> pending_;
  mutable ColumnView columns_;
  mutable bool columnsValid_ = false;
};

// Grows v to hold extra more elements by half of its size at a time, not the library's doubling: the
// coefficient arrays are most of a model's memory.
template <class T>
void reserveMore(std::vector<T>& v, std::size_t extra) {
  std::size_t need = v.size() + extra;
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

}  // namespace qvx
