/*
 * Builds a symmetric matrix from row-major positions by folding each one into the lower triangle
 * and merging repeats, so every stored triplet has row >= col. symToPositions goes back to
 * full-square positions, mirroring each off-diagonal entry into both triangles.
 */
#include "store/sym_matrix.hpp"

#include <algorithm>
#include <climits>

#include "core/sparse_merge.hpp"
#include "store/input_check.hpp"

namespace qvx {

SymMatrix symFromPositions(Index dim, std::int64_t nnz, const Index* pos, const double* val) {
  checkArray(pos, nnz);
  checkArray(val, nnz);
  if (dim < 0 || static_cast<std::int64_t>(dim) * dim > INT_MAX)
    throw Error(QVX_MODEL_INPUT_ERROR, "Matrix dimension out of range");
  struct Entry {
    std::int64_t key;  // column-major position in the lower triangle
    double val;
  };
  std::vector<Entry> entries;
  entries.reserve(nnz);
  for (std::int64_t k = 0; k < nnz; ++k) {
    if (pos[k] < 0 || pos[k] >= static_cast<std::int64_t>(dim) * dim)
      throw Error(QVX_MODEL_INVALID_SYM_MAT_ROW_IDX, "Matrix position out of range");
    // Example with dim 3: position 5 gives r = 1, c = 2, which swaps to r = 2, c = 1 with key 1 ×
    // 3 + 2 = 5. Position 7 gives the same key, so the two merge.
    Index r = pos[k] / dim, c = pos[k] % dim;
    if (r < c) std::swap(r, c);
    entries.push_back({static_cast<std::int64_t>(c) * dim + r, checkedCoeff(val[k])});
  }
  sortAndMerge(entries, Repeats::lastWins, Zeros::drop);
  SymMatrix m;
  m.dim = dim;
  for (const Entry& e : entries) {
    m.row.push_back(static_cast<Index>(e.key % dim));
    m.col.push_back(static_cast<Index>(e.key / dim));
    m.val.push_back(e.val);
  }
  return m;
}

void symToPositions(const SymMatrix& m, std::vector<Index>& pos, std::vector<double>& val) {
  std::vector<std::pair<Index, double>> all;
  all.reserve(2 * m.val.size());
  for (std::size_t k = 0; k < m.val.size(); ++k) {
    // row × dim + col is the row-major position; the mirrored entry swaps the two.
    all.emplace_back(m.row[k] * m.dim + m.col[k], m.val[k]);
    if (m.row[k] != m.col[k]) all.emplace_back(m.col[k] * m.dim + m.row[k], m.val[k]);
  }
  std::sort(all.begin(), all.end());
  pos.clear();
  val.clear();
  for (const auto& e : all) {
    pos.push_back(e.first);
    val.push_back(e.second);
  }
}

}  // namespace qvx
