/*
 * Turns a Problem's row-major linear part into the column-major arrays and Coin-style bounds that
 * the Coin engines load, and finds sides that cross so that a solve can report infeasibility
 * before it starts. columnData builds the matrix with a counting sort, clamps binary columns and
 * maps open sides through toCoinBound. crossedSide scans the columns and then the rows, and
 * crossedSideLine turns what it finds into a log line.
 */
#include "engine/shared/column_data.hpp"

#include <CoinFinite.hpp>
#include <algorithm>
#include <cstdio>

namespace qvx::engine {

// Sides at or beyond kInfinity in either direction become COIN_DBL_MAX with their sign: 1e20 maps
// to COIN_DBL_MAX, -3e25 maps to -COIN_DBL_MAX, and 5 stays 5.
double toCoinBound(double v) {
  if (v >= kInfinity) return COIN_DBL_MAX;
  if (v <= -kInfinity) return -COIN_DBL_MAX;
  return v;
}

ColumnData columnData(const Problem& p) {
  ColumnData d;
  d.numCols = p.numCols();
  d.numRows = p.numRows();
  const std::size_t nnz = p.rowVal.size();

  // Counting sort of the row-major entries into columns keeps this O(nnz) and the row order inside columns.
  // Explicit zeros are dropped: Clp's scaling breaks on them.
  d.start.assign(d.numCols + 1, 0);
  // start[c + 1] counts column c's kept entries, so after the prefix sum start[c] is where column
  // c begins. With three columns and kept entries in columns 0, 0 and 2, the counts [0,2,0,1]
  // become start [0,2,2,3].
  std::size_t kept = 0;
  for (std::size_t k = 0; k < nnz; ++k)
    if (p.rowVal[k] != 0.0) ++d.start[p.rowInd[k] + 1], ++kept;
  for (int j = 0; j < d.numCols; ++j) d.start[j + 1] += d.start[j];
  d.index.resize(kept);
  d.value.resize(kept);
  // next[c] is column c's next free slot. Walking the rows in order puts row indices in ascending
  // order inside each column.
  std::vector<CoinBigIndex> next(d.start.begin(), d.start.end() - 1);
  for (int i = 0; i < d.numRows; ++i) {
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) {
      if (p.rowVal[k] == 0.0) continue;
      const CoinBigIndex at = next[p.rowInd[k]]++;
      d.index[at] = i;
      d.value[at] = p.rowVal[k];
    }
  }

  d.obj = p.obj;
  d.colLb.resize(d.numCols);
  d.colUb.resize(d.numCols);
  for (int j = 0; j < d.numCols; ++j) {
    double lb = toCoinBound(p.lb[j]), ub = toCoinBound(p.ub[j]);
    // For a binary column, bounds [-5, 3] become [0, 1] and [0.5, open] become [0.5, 1].
    if (p.vtype[j] == 'B') {
      lb = std::max(lb, 0.0);
      ub = std::min(ub, 1.0);
    }
    d.colLb[j] = lb;
    d.colUb[j] = ub;
  }
  d.rowLb.resize(d.numRows);
  d.rowUb.resize(d.numRows);
  for (int i = 0; i < d.numRows; ++i) {
    d.rowLb[i] = toCoinBound(p.rowLb[i]);
    d.rowUb[i] = toCoinBound(p.rowUb[i]);
  }
  return d;
}

std::optional<CrossedSide> crossedSide(const Problem& p, const std::vector<double>& colLb,
                                       const std::vector<double>& colUb) {
  // Columns are checked against the colLb and colUb passed in, and rows against p's own sides.
  // Columns come first, so a crossed column is reported even when a row also crosses.
  for (Index j = 0; j < p.numCols(); ++j)
    if (colLb[j] > colUb[j] && p.vtype[j] != 'S' && p.vtype[j] != 'N')
      return CrossedSide{false, j, colLb[j], colUb[j]};
  for (Index i = 0; i < p.numRows(); ++i)
    if (p.rowLb[i] > p.rowUb[i]) return CrossedSide{true, i, p.rowLb[i], p.rowUb[i]};
  return std::nullopt;
}

std::string crossedSideLine(const Problem& p, const CrossedSide& c) {
  const std::vector<std::string>& names = c.row ? p.rowNames : p.colNames;
  // The index number stands in for the name when names is shorter than the index or holds an empty
  // name, giving for example "Column 7".
  const bool named = static_cast<std::size_t>(c.index) < names.size() && !names[c.index].empty();
  const std::string who = std::string(c.row ? "Row " : "Column ") +
                          (named ? "'" + names[c.index] + "'" : std::to_string(c.index));
  // snprintf truncates rather than overflows if the text passes 120 bytes, and %.10g keeps each
  // number short.
  char sides[120];
  std::snprintf(sides, sizeof sides, c.row ? " has left-hand side %.10g above its right-hand side %.10g"
                                           : " has lower bound %.10g above its upper bound %.10g",
                c.lower, c.upper);
  return who + sides + ": the model is infeasible";
}

}  // namespace qvx::engine
