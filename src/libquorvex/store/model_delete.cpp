// Deletion: the survivors of a kind close up in order; other kinds keep their counts.
#include <algorithm>

#include "store/model.hpp"

namespace qvx {
namespace {

// Moves the kept entries forward in order and cuts the rest; keep must span v. An empty v is
// skipped, so absent data stays absent. For example, v={a,b,c,d} with keep={1,0,1,1} gives
// {a,c,d}.
template <class T>
void compact(std::vector<T>& v, const std::vector<bool>& keep) {
  if (v.empty()) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) v[out] = std::move(v[i]);
    ++out;
  }
  v.resize(out);
}

// New index of each old one, -1 for the deleted.
std::vector<Index> renumbering(const std::vector<bool>& keep) {
  // For example, keep={1,0,1,1} gives {0,-1,1,2}.
  std::vector<Index> to(keep.size(), -1);
  Index next = 0;
  for (std::size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) to[i] = next++;
  return to;
}

// Drops the terms of deleted columns from parallel arrays and renumbers the rest.
template <class... Rest>
void renumberTerms(const std::vector<Index>& to, std::vector<Index>& ind, std::vector<Rest>&... rest) {
  // The order of the surviving terms is kept; each parallel array drops the same positions through
  // the fold.
  std::size_t out = 0;
  for (std::size_t k = 0; k < ind.size(); ++k) {
    if (to[ind[k]] < 0) continue;
    ind[out] = to[ind[k]];
    ((rest[out] = rest[k]), ...);
    ++out;
  }
  ind.resize(out);
  (rest.resize(out), ...);
}

void renumberQuad(const std::vector<Index>& to, QuadTerms& t) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < t.val.size(); ++k) {
    // A term is dropped if either of its columns is deleted.
    if (to[t.row[k]] < 0 || to[t.col[k]] < 0) continue;
    t.row[out] = to[t.row[k]];
    t.col[out] = to[t.col[k]];
    t.val[out] = t.val[k];
    ++out;
  }
  t.row.resize(out);
  t.col.resize(out);
  t.val.resize(out);
}

template <class Part>
void dropRowParts(std::vector<Part>& parts, const std::vector<Index>& to) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (to[parts[k].row] < 0) continue;
    if (out != k) parts[out] = std::move(parts[k]);
    parts[out].row = to[parts[out].row];
    ++out;
  }
  parts.resize(out);
}

// How many deleted entries of a basis are basic.
Index deletedBasics(const std::vector<int>& basis, const std::vector<bool>& keep) {
  Index count = 0;
  // Counts the deleted entries whose status is 1.
  for (std::size_t i = 0; i < basis.size(); ++i) count += !keep[i] && basis[i] == 1;
  return count;
}

std::vector<bool> keepMask(IndexMarks& marks, Index n, const Index* ind, Index limit, int rangeCode) {
  checkArray(ind, n);
  marks.check(n, ind, limit, rangeCode, true);
  // Indices are checked before the mask is built, so a refused list changes nothing.
  std::vector<bool> keep(limit, true);
  for (Index k = 0; k < n; ++k) keep[ind[k]] = false;
  return keep;
}

}  // namespace

void Model::deleteColumns(Index n, const Index* ind) {
  std::vector<bool> keep = keepMask(marks_, n, ind, numCols(), QVX_MODEL_INVALID_COL_IDX);
  // A column that is an indicator's binary variable is refused before anything is compacted.
  for (const Indicator& g : indicators_)
    if (!keep[g.binvar])
      throw Error(QVX_MODEL_INVALID_INDICATOR_COL_IDX, "The variable is the binary variable of an indicator constraint");
  std::vector<Index> to = renumbering(keep);
  compact(obj_, keep);
  compact(colLb_, keep);
  compact(colUb_, keep);
  compact(vtype_, keep);
  colNames_.compact(keep);
  compact(warm_.start, keep);
  compact(warm_.colBasis, keep);
  compact(last_.incumbent, keep);
  // Deleting nonbasic columns leaves a basis, dual feasible; a deleted basic one leaves a row without.
  const bool basisStays = deletedBasics(last_.colBasis, keep) == 0;
  compact(last_.colBasis, keep);
  compact(last_.simplex.colWeights, keep);
  compact(last_.x, keep);
  dropScaling();
  matrix_.renumberColumns(to);
  for (QuadRowPart& q : quadRows_) renumberQuad(to, q.terms);
  renumberQuad(to, qobj_);
  for (SosSet& s : sos_) renumberTerms(to, s.ind, s.weight);
  for (Indicator& g : indicators_) {
    renumberTerms(to, g.ind, g.val);
    g.binvar = to[g.binvar];
  }
  // keepBasisIf runs after compaction and clears what is left when a basic column was deleted.
  keepBasisIf(basisStays);
  changed(Keeps::Dual);
}

void Model::deleteRows(Index n, const Index* ind) {
  std::vector<bool> keep = keepMask(marks_, n, ind, numRows(), QVX_MODEL_INVALID_ROW_IDX);
  std::vector<Index> to = renumbering(keep);
  compact(rowKind_, keep);
  compact(rowLb_, keep);
  compact(rowUb_, keep);
  rowNames_.compact(keep);
  compact(warm_.rowBasis, keep);
  // Deleting rows whose slacks are basic leaves an optimal basis optimal; any other deletion leaves too few.
  const bool basisStays = deletedBasics(last_.rowBasis, keep) == n;
  compact(last_.rowBasis, keep);
  compact(last_.simplex.rowWeights, keep);
  compact(last_.dual, keep);
  dropScaling();
  // The matrix drops rows by keep, and the parts are renumbered with to.
  matrix_.deleteRows(keep);
  dropRowParts(quadRows_, to);
  dropRowParts(psdRows_, to);
  keepBasisIf(basisStays);
  changed(Keeps::Both);
}

void Model::deleteSos(Index n, const Index* ind) {
  std::vector<bool> keep = keepMask(marks_, n, ind, numSos(), QVX_MODEL_INVALID_SOS_IDX);
  // SOS sets and indicators are not rows, so neither deletion touches the basis.
  compact(sos_, keep);
  changed(Keeps::Neither);
}

void Model::deleteIndicators(Index n, const Index* ind) {
  std::vector<bool> keep = keepMask(marks_, n, ind, numIndicators(), QVX_MODEL_INVALID_INDICATOR_ROW_IDX);
  compact(indicators_, keep);
  indicatorNames_.compact(keep);
  changed(Keeps::Neither);
}

}  // namespace qvx
