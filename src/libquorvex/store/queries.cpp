/*
 * Copies parts of a Model into caller arrays as int counts and positions, and skips any output
 * pointer that is null. Each range or index is checked first, with an error code for that kind of
 * object, before anything is written. Row reads settle the matrix's queued changes. Column reads
 * use the matrix's cached column copy.
 */
#include "store/queries.hpp"

#include <climits>
#include <string>

namespace qvx::queries {
namespace {

int asCount(std::int64_t n) {
  // Counts above INT_MAX cannot be returned through int and throw QVX_NOMEMORY.
  if (n > INT_MAX) throw Error(QVX_NOMEMORY, "Too many entries for one call");
  return static_cast<int>(n);
}

void checkSpan(Index start, Index len, Index count, int code) {
  // start + len is summed in 64 bits, so a huge len cannot wrap before the comparison. For
  // example, start 5 and len 3 with a count of 7 fail because 8 > 7.
  if (start < 0 || len < 0 || static_cast<std::int64_t>(start) + len > count)
    throw Error(code, "Asked for " + std::to_string(len) + " entries from index " + std::to_string(start) + ", of " +
                          std::to_string(count));
}

template <class T>
void put(T* out, T value) {
  if (out) *out = value;
}

void putTerms(const QuadTerms& t, int* n, int* row, int* col, double* val) {
  put(n, asCount(static_cast<std::int64_t>(t.size())));
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (row) row[k] = t.row[k];
    if (col) col[k] = t.col[k];
    if (val) val[k] = t.val[k];
  }
}

// Copies compressed slices first .. first+len-1 of (start, ind, val).
void putSlices(const std::int64_t* start, const Index* index, const double* value, Index first, Index len, int* nnz,
               int* beg, int* ind, double* val) {
  // Positions are rebased so that beg[0] is 0 and ind/val fill the caller's arrays from index 0.
  // For example, start {0,2,5,9} with first 1 and len 2 gives base 2, *nnz 7 and beg {0,3}.
  std::int64_t base = len > 0 ? start[first] : 0;
  put(nnz, asCount(len > 0 ? start[first + len] - base : 0));
  for (Index k = 0; k < len; ++k) {
    if (beg) beg[k] = static_cast<int>(start[first + k] - base);
    for (std::int64_t p = start[first + k]; p < start[first + k + 1]; ++p) {
      if (ind) ind[p - base] = index[p];
      if (val) val[p - base] = value[p];
    }
  }
}

}  // namespace

void columns(const Model& m, Index start, Index len, int* nnz, int* beg, int* ind, double* val) {
  checkSpan(start, len, m.numCols(), QVX_MODEL_INVALID_COL_IDX);
  const ColumnView& c = m.matrix().columns(m.numCols());
  putSlices(c.start.data(), c.row.data(), c.val.data(), start, len, nnz, beg, ind, val);
}

void rows(const Model& m, Index start, Index len, int* nnz, int* beg, int* ind, double* val) {
  checkSpan(start, len, m.numRows(), QVX_MODEL_INVALID_ROW_IDX);
  const RowMatrix& a = m.matrix();
  // starts(), ind() and val() do not settle by themselves, so queued changes are applied here
  // first.
  a.settle();
  putSlices(a.starts(), a.ind(), a.val(), start, len, nnz, beg, ind, val);
}

void quadRow(const Model& m, Index row, int* nlin, int* lind, double* lval, int* nquad, int* qrow, int* qcol,
             double* qval) {
  m.checkRow(row);
  // Reads the row's linear part with no beg array. A row with no quadratic part reports zero
  // quadratic terms.
  rows(m, row, 1, nlin, nullptr, lind, lval);
  const QuadRowPart* q = m.quadPart(row);
  putTerms(q ? q->terms : QuadTerms(), nquad, qrow, qcol, qval);
}

void quadObjective(const Model& m, int* nq, int* qrow, int* qcol, double* qval) {
  putTerms(m.quadObjective(), nq, qrow, qcol, qval);
}

void sos(const Model& m, Index start, Index len, int* nnz, int* types, int* beg, int* ind, double* weight) {
  checkSpan(start, len, m.numSos(), QVX_MODEL_INVALID_SOS_IDX);
  // at counts entries across all requested sets, so beg[k] is where set k begins in ind and
  // weight.
  std::int64_t at = 0;
  for (Index k = 0; k < len; ++k) {
    const SosSet& s = m.sos()[start + k];
    if (types) types[k] = s.type;
    if (beg) beg[k] = asCount(at);
    for (std::size_t p = 0; p < s.ind.size(); ++p, ++at) {
      if (ind) ind[at] = s.ind[p];
      if (weight) weight[at] = s.weight[p];
    }
  }
  put(nnz, asCount(at));
}

void indicator(const Model& m, Index g, int* binvar, int* binval, int* nnz, int* ind, double* val, char* sense,
               double* rhs) {
  m.checkIndicator(g);
  const Indicator& c = m.indicators()[g];
  put(binvar, c.binvar);
  put(binval, c.binval);
  put(nnz, asCount(static_cast<std::int64_t>(c.ind.size())));
  for (std::size_t k = 0; k < c.ind.size(); ++k) {
    if (ind) ind[k] = c.ind[k];
    if (val) val[k] = c.val[k];
  }
  put(sense, c.sense);
  put(rhs, c.rhs);
}

Index columnByName(const Model& m, const char* name) { return name ? m.colNames().find(name) : -1; }

Index rowByName(const Model& m, const char* name, RowKind kind) {
  if (!name) return -1;
  Index i = m.rowNames().find(name);
  // find gives the lowest index with the name, whatever its kind, so a match of the wanted kind is
  // final.
  if (i < 0 || m.rowKind(i) == kind) return i;
  // The first row of that name is of another type: look further, in order.
  for (Index r = i + 1; r < m.numRows(); ++r)
    if (m.rowKind(r) == kind && std::string_view(m.rowNames().get(r)) == name) return r;
  return -1;
}

}  // namespace qvx::queries
