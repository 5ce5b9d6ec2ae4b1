/*
 * Builds and edits one optimization model, kept as parallel per-column and per-row vectors beside
 * a row matrix, and records what each solve returns. Each add method runs every check on the
 * caller's arrays first: counts, starts, index ranges through the shared marks_, coefficients,
 * bounds and names. Only then does it append, so a refused input adds nothing. After appending,
 * growWarmStart pads the non-empty warm-start and last-solve vectors to the new sizes. Then
 * changed drops reported results and narrows which feasibility the kept basis still has.
 * setSolution keeps a result's basis, point and incumbent only where their sizes match the model.
 */
#include "store/model.hpp"

#include <algorithm>
#include <climits>
#include <tuple>

#include "core/sparse_merge.hpp"
#include "store/sym_matrix.hpp"

namespace qvx {
namespace {

// Entries first .. last of a compressed block, last being the next start or nnz.
std::int64_t blockEnd(std::int64_t k, std::int64_t n, const Index* beg, std::int64_t nnz) {
  // For block k of n, e.g. beg={0,2,5} and nnz=7, block 0 is entries [0,2) and block 2 is [5,7),
  // since no next start exists.
  return k + 1 < n ? beg[k + 1] : nnz;
}

void checkCoeffs(std::int64_t n, const double* val) {
  // checkedCoeff is called only for its throw here; the value it returns is discarded.
  for (std::int64_t k = 0; k < n; ++k) checkedCoeff(val[k]);
}

// A refused bound names the object it was meant for, as a block adds many at once.
void checkBounds(std::int64_t n, const double* v, double (*checked)(double), const char* const* names) {
  // A null bound array means every object takes the default, so there is nothing to check.
  if (!v) return;
  for (std::int64_t k = 0; k < n; ++k) {
    try {
      checked(v[k]);
    } catch (const Error& e) {
      // A null table, a null entry or an empty name all fall back to the position, zero-based,
      // e.g. "(for number 3 of the 10 added)".
      const bool named = names && names[k] && *names[k];
      // The first error's code is kept; only its message gains the object.
      throw Error(e.code(), std::string(e.what()) + " (for " +
                                (named ? std::string("'") + names[k] + "'"
                                       : "number " + std::to_string(k) + " of the " + std::to_string(n) + " added") +
                                ")");
    }
  }
}

void checkNames(std::int64_t n, const char* const* names, int code) {
  // A null table means all unnamed; each given name is refused with the caller's code, a column or
  // a row name error.
  if (names)
    for (std::int64_t k = 0; k < n; ++k) checkName(names[k], code);
}

// Equal weights would leave the order of an SOS set undefined.
void checkDistinctWeights(std::int64_t n, const double* w) {
  // Sorting a copy brings any equal pair side by side and leaves the caller's order alone, e.g.
  // {3,1,3} becomes {1,3,3} and is refused.
  std::vector<double> sorted(w, w + n);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    throw Error(QVX_MODEL_INPUT_ERROR, "SOS weights must be distinct");
}

// Indices are ints: a kind cannot grow past INT_MAX objects.
void checkRoom(Index have, std::int64_t more) {
  // more is std::int64_t, so the sum is taken in 64 bits and an oversized total is refused rather
  // than wrapping.
  if (have + more > INT_MAX) throw Error(QVX_NOMEMORY, "Too many objects of one kind for int indices");
}

// What a block of columns or of rows must satisfy before any of it is stored: counts, arrays, starts, the
// indices of each slice against the other dimension (`other` objects, refused with `badIndex`), coefficients,
// bounds and names.
template <class Block>
void checkBlock(const Block& b, Index have, Index other, int badIndex, int badName, IndexMarks& marks) {
  // The order matters: count and room first, then the arrays, then the starts, as the slices below
  // read beg.
  checkCount(b.n);
  checkRoom(have, b.n);
  checkArray(b.ind, b.nnz);
  checkArray(b.val, b.nnz);
  checkStarts(b.n, b.beg, b.nnz);
  // The nnz > 0 guard skips slicing when beg may be null; each slice is checked on its own against
  // the other dimension's count.
  for (Index k = 0; b.nnz > 0 && k < b.n; ++k) {
    std::int64_t first = b.beg[k], last = blockEnd(k, b.n, b.beg, b.nnz);
    marks.check(last - first, b.ind + first, other, badIndex, true);
  }
  // All nnz coefficients are checked in one pass, independent of the slices.
  checkCoeffs(b.nnz, b.val);
  // Lower and upper bounds go through different checkers; names are passed so a refusal names its
  // object.
  checkBounds(b.n, b.lb, checkedLower, b.names);
  checkBounds(b.n, b.ub, checkedUpper, b.names);
  checkNames(b.n, b.names, badName);
}

}  // namespace

// A null name is stored as an empty string.
Model::Model(const char* name) : name_(name ? name : "") {}

// A single SOS set, a single indicator or a single column whose type is not 'C' makes the model a
// MIP, e.g. one 'I' among thousands of 'C'.
bool Model::isMip() const {
  if (!sos_.empty() || !indicators_.empty()) return true;
  for (char t : vtype_)
    if (t != 'C') return true;
  return false;
}

void Model::checkCol(Index j) const {
  // Each range check refuses negatives and the count itself: for 5 columns, 5 is out of range.
  if (j < 0 || j >= numCols()) throw Error(QVX_MODEL_INVALID_COL_IDX, "Variable index out of range");
}
void Model::checkRow(Index i) const {
  if (i < 0 || i >= numRows()) throw Error(QVX_MODEL_INVALID_ROW_IDX, "Constraint index out of range");
}
void Model::checkSos(Index s) const {
  if (s < 0 || s >= numSos()) throw Error(QVX_MODEL_INVALID_SOS_IDX, "SOS index out of range");
}
void Model::checkIndicator(Index g) const {
  if (g < 0 || g >= numIndicators())
    throw Error(QVX_MODEL_INVALID_INDICATOR_ROW_IDX, "General constraint index out of range");
}
void Model::checkPsdVar(Index k) const {
  if (k < 0 || k >= numPsdVars())
    throw Error(QVX_MODEL_INVALID_SYM_MAT_IDX, "Semidefinite variable index out of range");
}

// Added columns start at their lower bound, added rows with their slack basic: a basis stays a basis.
void Model::growWarmStart() {
  // Only vectors that hold data are padded; an empty one means no data and stays empty. New starts
  // are QVX_UNDEFINED.
  if (!warm_.start.empty()) warm_.start.resize(numCols(), QVX_UNDEFINED);
  if (!warm_.colBasis.empty()) warm_.colBasis.resize(numCols(), 3);
  if (!warm_.rowBasis.empty()) warm_.rowBasis.resize(numRows(), 1);
  if (!last_.incumbent.empty()) last_.incumbent.resize(numCols(), QVX_UNDEFINED);
  // setSolution and keepBasisIf fill and clear colBasis and rowBasis together, so the column
  // vector's state stands for both.
  if (!last_.colBasis.empty()) {
    last_.colBasis.resize(numCols(), 3);
    last_.rowBasis.resize(numRows(), 1);
  }
  // The pricing weights follow the same pairing of column and row vectors.
  if (!last_.simplex.colWeights.empty()) {
    last_.simplex.colWeights.resize(numCols(), 0.0);
    last_.simplex.rowWeights.resize(numRows(), 0.0);
  }
  if (!last_.x.empty()) {
    // Only the new columns, from the old size on, get a value: the finite lower bound, else the
    // finite upper bound, else 0. For example, lb=-inf and ub=5 give 5, and a free column gives 0.
    for (Index j = static_cast<Index>(last_.x.size()); j < numCols(); ++j)
      last_.x.push_back(colLb_[j] > -kInfinity ? colLb_[j] : colUb_[j] < kInfinity ? colUb_[j] : 0.0);
    last_.dual.resize(numRows(), 0.0);
  }
  // The scale factors were computed for the old matrix, so they are dropped.
  dropScaling();
}

void Model::keepBasisIf(bool stays) {
  // Keeping it returns at once; otherwise the basis, its simplex state, point and multipliers go
  // together, while the incumbent and the user's warm start stay.
  if (stays) return;
  last_.colBasis.clear();
  last_.rowBasis.clear();
  last_.simplex = SimplexState();
  last_.x.clear();
  last_.dual.clear();
}

void Model::changed(Keeps keeps) {
  // Any change ends the reported results.
  dropResults();
  // Flags can only fall from true to false here: Keeps::Both leaves both as they are, Neither
  // clears both. For example, a primal-feasible basis under Keeps::Dual becomes primal infeasible.
  last_.primalFeasible = last_.primalFeasible && (keeps == Keeps::Both || keeps == Keeps::Primal);
  last_.dualFeasible = last_.dualFeasible && (keeps == Keeps::Both || keeps == Keeps::Dual);
}

void Model::addColumns(const ColumnBlock& b) {
  // A column's entries carry row indices, so they are checked against numRows with the row index
  // error.
  checkBlock(b, numCols(), numRows(), QVX_MODEL_INVALID_ROW_IDX, QVX_MODEL_INVALID_COL_NAME, marks_);
  if (b.obj) checkCoeffs(b.n, b.obj);
  // Every type is validated here, so the second checkedVtype call in the append loop cannot throw
  // halfway through.
  if (b.vtype)
    for (Index j = 0; j < b.n; ++j) checkedVtype(b.vtype[j]);

  for (auto* v : {&obj_, &colLb_, &colUb_}) reserveMore(*v, b.n);
  reserveMore(vtype_, b.n);
  // base is the index of the first new column; its entries go to base + j.
  Index base = numCols();
  for (Index j = 0; j < b.n; ++j) {
    obj_.push_back(b.obj ? b.obj[j] : 0.0);
    // Defaults for an absent array: objective 0, lower bound 0, upper bound infinity, type 'C'.
    colLb_.push_back(b.lb ? checkedBound(b.lb[j]) : 0.0);
    colUb_.push_back(b.ub ? checkedBound(b.ub[j]) : kInfinity);
    vtype_.push_back(b.vtype ? checkedVtype(b.vtype[j]) : 'C');
  }
  // Without names, n unnamed slots keep colNames_ aligned with the columns.
  if (b.names) {
    for (Index j = 0; j < b.n; ++j) colNames_.append(b.names[j]);
  } else {
    colNames_.appendUnnamed(b.n);
  }
  // Entries are written one at a time by row and new column. For example, with n=2, beg={0,2} and
  // ind={4,7,1}, column base fills rows 4 and 7 and column base+1 fills row 1.
  for (Index j = 0; b.nnz > 0 && j < b.n; ++j)
    for (std::int64_t k = b.beg[j], e = blockEnd(j, b.n, b.beg, b.nnz); k < e; ++k)
      matrix_.setEntry(b.ind[k], base + j, b.val[k]);
  // growWarmStart runs after the vectors grow, as it pads to the new numCols.
  growWarmStart();
  // New columns sit at a bound, so the old point stays primal feasible; dual feasibility is not
  // kept.
  changed(Keeps::Primal);
}

void Model::appendRowHead(RowKind kind, double lb, double ub, const char* name) {
  // Both of its callers pass a name that may be null, as addRows does for an unnamed block.
  checkRoom(numRows(), 1);
  reserveMore(rowKind_, 1);
  reserveMore(rowLb_, 1);
  reserveMore(rowUb_, 1);
  rowKind_.push_back(kind);
  rowLb_.push_back(lb);
  rowUb_.push_back(ub);
  rowNames_.append(name);
}

void Model::addRows(const RowBlock& b) {
  // A row's entries carry column indices, so they are checked against numCols with the column
  // index error.
  checkBlock(b, numRows(), numCols(), QVX_MODEL_INVALID_COL_IDX, QVX_MODEL_INVALID_ROW_NAME, marks_);

  // Each row's head and matrix row are appended in step, so row i of the matrix matches row i of
  // the bounds and kinds.
  for (Index i = 0; i < b.n; ++i) {
    appendRowHead(RowKind::Linear, b.lb ? checkedBound(b.lb[i]) : -kInfinity,
                  b.ub ? checkedBound(b.ub[i]) : kInfinity, b.names ? b.names[i] : nullptr);
    // With nnz 0, beg may be null, so every row is appended empty.
    if (b.nnz > 0) {
      std::int64_t first = b.beg[i];
      matrix_.appendRow(static_cast<Index>(blockEnd(i, b.n, b.beg, b.nnz) - first), b.ind + first, b.val + first);
    } else {
      matrix_.appendEmptyRows(1);
    }
  }
  growWarmStart();
  // New rows have basic slacks, so dual feasibility can survive; primal cannot.
  changed(Keeps::Dual);
}

void Model::addQuadRow(Index nlin, const Index* lind, const double* lval, Index nquad, const Index* qrow,
                       const Index* qcol, const double* qval, char sense, double rhs, const char* name) {
  checkArray(lind, nlin);
  checkArray(lval, nlin);
  checkArray(qrow, nquad);
  checkArray(qcol, nquad);
  checkArray(qval, nquad);
  marks_.check(nlin, lind, numCols(), QVX_MODEL_INVALID_COL_IDX, true);
  checkCoeffs(nlin, lval);
  // Repeated pairs are allowed in the quadratic part; sortAndMerge below sums them.
  marks_.check(nquad, qrow, numCols(), QVX_MODEL_INVALID_COL_IDX, false);
  marks_.check(nquad, qcol, numCols(), QVX_MODEL_INVALID_COL_IDX, false);
  checkCoeffs(nquad, qval);
  checkName(name, QVX_MODEL_INVALID_ROW_NAME);
  double lb, ub;
  // sense and rhs become lb and ub here, before anything is stored.
  checkedSides(sense, rhs, lb, ub);

  // One term per pair of columns, the smaller index first, in (row, col) order; a zero sum stays, as the row's
  // terms are shown back as given.
  std::vector<std::tuple<Index, Index, double>> terms;
  terms.reserve(nquad);
  for (Index k = 0; k < nquad; ++k)
    terms.emplace_back(std::min(qrow[k], qcol[k]), std::max(qrow[k], qcol[k]), qval[k]);
  sortAndMerge(terms, Repeats::sum, Zeros::keep);
  QuadRowPart part;
  // numRows() is read before appendRowHead, so it is the index the new row gets; as rows are only
  // appended, quadRows_ stays ascending.
  part.row = numRows();
  part.terms.row.reserve(terms.size());
  part.terms.col.reserve(terms.size());
  part.terms.val.reserve(terms.size());
  for (const auto& [r, c, v] : terms) {
    part.terms.row.push_back(r);
    part.terms.col.push_back(c);
    part.terms.val.push_back(v);
  }
  quadRows_.reserve(quadRows_.size() + 1);
  // The head, the linear part and the quadratic part are appended in that order, keeping the three
  // in step.
  appendRowHead(RowKind::Quadratic, lb, ub, name);
  matrix_.appendRow(nlin, lind, lval);
  quadRows_.push_back(std::move(part));
  growWarmStart();
  changed(Keeps::Dual);
}

void Model::addPsdVar(Index dim, Index nnz, const Index* pos, const double* val, const char* name) {
  checkName(name, QVX_MODEL_INPUT_ERROR);
  // The matrix is built before any append; a new semidefinite variable adds no column or row, so
  // growWarmStart is not called.
  SymMatrix m = symFromPositions(dim, nnz, pos, val);
  psdObj_.reserve(psdObj_.size() + 1);
  psdVarNames_.append(name);
  psdObj_.push_back(std::move(m));
  changed(Keeps::Neither);
}

void Model::addPsdRow(Index nlin, Index nvar, Index nent, const Index* lind, const double* lval,
                      const Index* varidx, const Index* varbeg, const Index* pos, const double* val, double lb,
                      double ub, const char* name) {
  checkArray(lind, nlin);
  checkArray(lval, nlin);
  checkArray(varidx, nvar);
  checkArray(varbeg, nvar);
  checkArray(pos, nent);
  checkArray(val, nent);
  marks_.check(nlin, lind, numCols(), QVX_MODEL_INVALID_COL_IDX, true);
  checkCoeffs(nlin, lval);
  // Variable indices are checked against the count of semidefinite variables, and their starts
  // against nent.
  marks_.check(nvar, varidx, numPsdVars(), QVX_MODEL_INVALID_SYM_MAT_IDX, true);
  checkStarts(nvar, varbeg, nent);
  checkName(name, QVX_MODEL_INVALID_ROW_NAME);
  PsdRowPart part;
  part.row = numRows();
  for (Index k = 0; k < nvar; ++k) {
    std::int64_t first = varbeg[k], last = blockEnd(k, nvar, varbeg, nent);
    part.var.push_back(varidx[k]);
    // Each coefficient takes its variable's dim and the entries from its start to the next. For
    // example, varbeg={0,3} and nent=5 give variable 0 entries 0..2 and variable 1 entries 3..4.
    part.coef.push_back(symFromPositions(psdObj_[varidx[k]].dim, last - first, pos + first, val + first));
  }
  // The bounds are checked after the parts are built but before appendRowHead, so a refused bound
  // appends nothing.
  double lo = checkedLower(lb), hi = checkedUpper(ub);
  psdRows_.reserve(psdRows_.size() + 1);
  appendRowHead(RowKind::Psd, lo, hi, name);
  matrix_.appendRow(nlin, lind, lval);
  psdRows_.push_back(std::move(part));
  growWarmStart();
  changed(Keeps::Dual);
}

void Model::addSos(Index nsos, Index nnz, const int* types, const Index* beg, const Index* ind,
                   const double* weight) {
  checkArray(types, nsos);
  checkArray(ind, nnz);
  checkArray(weight, nnz);
  checkStarts(nsos, beg, nnz);
  for (Index s = 0; s < nsos; ++s) {
    // With nnz 0 every set is empty and its slice is skipped.
    if (types[s] != 1 && types[s] != 2) throw Error(QVX_MODEL_INVALID_SOS_TYPE, "SOS type must be 1 or 2");
    if (nnz == 0) continue;
    std::int64_t first = beg[s], last = blockEnd(s, nsos, beg, nnz);
    marks_.check(last - first, ind + first, numCols(), QVX_MODEL_INVALID_COL_IDX, true);
    checkCoeffs(last - first, weight + first);
    // Weights must differ within a set; two sets may share weights.
    checkDistinctWeights(last - first, weight + first);
  }
  sos_.reserve(sos_.size() + nsos);
  // Sets are copied only after every set has passed.
  for (Index s = 0; s < nsos; ++s) {
    SosSet set;
    set.type = types[s];
    if (nnz > 0) {
      std::int64_t first = beg[s], last = blockEnd(s, nsos, beg, nnz);
      set.ind.assign(ind + first, ind + last);
      set.weight.assign(weight + first, weight + last);
    }
    sos_.push_back(std::move(set));
  }
  changed(Keeps::Neither);
}

void Model::addIndicator(const char* name, Index binvar, int binval, Index nnz, const Index* ind,
                         const double* val, char sense, double rhs) {
  checkName(name, QVX_MODEL_INPUT_ERROR);
  if (binvar < 0 || binvar >= numCols())
    throw Error(QVX_MODEL_INVALID_INDICATOR_COL_IDX, "Indicator variable index out of range");
  // binvar has its own range error, separate from the row's column indices.
  if (binval != 0 && binval != 1) throw Error(QVX_MODEL_INPUT_ERROR, "Indicator value must be 0 or 1");
  checkArray(ind, nnz);
  checkArray(val, nnz);
  marks_.check(nnz, ind, numCols(), QVX_MODEL_INVALID_COL_IDX, true);
  checkCoeffs(nnz, val);
  Indicator g;
  g.binvar = binvar;
  g.binval = binval;
  g.ind.assign(ind, ind + nnz);
  g.val.assign(val, val + nnz);
  double lo, hi;
  // checkedSides validates sense and rhs; lo and hi are discarded, and the raw sense and checked
  // rhs are stored.
  checkedSides(sense, rhs, lo, hi);
  g.sense = sense;
  g.rhs = checkedBound(rhs);
  indicators_.reserve(indicators_.size() + 1);
  indicatorNames_.append(name);
  indicators_.push_back(std::move(g));
  changed(Keeps::Neither);
}

void Model::addObjectiveTerms(Index n, const Index* qrow, const Index* qcol, const double* qval) {
  checkArray(qrow, n);
  checkArray(qcol, n);
  checkArray(qval, n);
  marks_.check(n, qrow, numCols(), QVX_MODEL_INVALID_COL_IDX, false);
  marks_.check(n, qcol, numCols(), QVX_MODEL_INVALID_COL_IDX, false);
  checkCoeffs(n, qval);
  reserveMore(qobj_.row, n);
  reserveMore(qobj_.col, n);
  reserveMore(qobj_.val, n);
  // Terms are appended as given, neither sorted nor merged, unlike addQuadRow: a pair given twice
  // is stored twice.
  qobj_.row.insert(qobj_.row.end(), qrow, qrow + n);
  qobj_.col.insert(qobj_.col.end(), qcol, qcol + n);
  qobj_.val.insert(qobj_.val.end(), qval, qval + n);
  changed(Keeps::Neither);
}

void Model::clearQuadObjective() {
  qobj_ = QuadTerms();
  changed(Keeps::Neither);
}

void Model::changeCoeffs(Index cnt, const Index* rows, const Index* cols, const double* vals) {
  checkArray(rows, cnt);
  checkArray(cols, cnt);
  checkArray(vals, cnt);
  // Rows and columns may repeat here; the entries are written in the given order.
  marks_.check(cnt, rows, numRows(), QVX_MODEL_INVALID_ROW_IDX, false);
  marks_.check(cnt, cols, numCols(), QVX_MODEL_INVALID_COL_IDX, false);
  checkCoeffs(cnt, vals);
  for (Index k = 0; k < cnt; ++k) matrix_.setEntry(rows[k], cols[k], vals[k]);
  // A coefficient change drops the scale factors and the stored point and multipliers, but keeps
  // the basis itself.
  dropScaling();
  last_.x.clear();
  last_.dual.clear();
  changed(Keeps::Neither);
}

// Single values, set through attributes.

void Model::setName(const char* name) { name_ = name ? name : ""; }

void Model::setSense(int sense) {
  if (sense != 1 && sense != -1) throw Error(QVX_MODEL_INPUT_ERROR, "The objective sense must be 1 or -1");
  // Flipping the sense keeps the point feasible, so only primal feasibility is kept.
  change(sense_, sense, Keeps::Primal);
}

void Model::setObjConst(double v) { change(objConst_, checkedCoeff(v), Keeps::Both); }
// These setters index directly; the caller must hold 0 <= j < numCols(), which checkCol tests.
void Model::setObj(Index j, double v) { change(obj_[j], checkedCoeff(v), Keeps::Primal); }
void Model::setColLb(Index j, double v) { change(colLb_[j], checkedLower(v), Keeps::Dual); }
void Model::setColUb(Index j, double v) { change(colUb_[j], checkedUpper(v), Keeps::Dual); }
// The type matters to the search only; a basis of the relaxation is as good as before.
void Model::setVtype(Index j, char t) { change(vtype_[j], checkedVtype(t), Keeps::Both); }
void Model::setRowLb(Index i, double v) { change(rowLb_[i], checkedLower(v), Keeps::Dual); }
void Model::setRowUb(Index i, double v) { change(rowUb_[i], checkedUpper(v), Keeps::Dual); }
// The matrix is moved in; any objective change of a semidefinite variable clears both flags.
void Model::setPsdObj(Index k, SymMatrix&& m) { change(psdObj_[k], std::move(m), Keeps::Neither); }

// Names do not matter to a solution: renaming keeps it.
void Model::setColName(Index j, const char* name) { rename(colNames_, j, name, QVX_MODEL_INVALID_COL_NAME); }
void Model::setRowName(Index i, const char* name) { rename(rowNames_, i, name, QVX_MODEL_INVALID_ROW_NAME); }
void Model::setIndicatorName(Index g, const char* name) { rename(indicatorNames_, g, name, QVX_MODEL_INPUT_ERROR); }
void Model::setPsdVarName(Index k, const char* name) { rename(psdVarNames_, k, name, QVX_MODEL_INPUT_ERROR); }

void Model::rename(NameTable& names, Index i, const char* name, int code) {
  // The name is checked before set, so a refused name leaves the old one; changed is not called.
  checkName(name, code);
  names.set(i, name);
}

template <class Part>
static const Part* findPart(const std::vector<Part>& parts, Index row) {
  // Binary search over the ascending rows: with rows {2,5,9}, row 5 is found, while row 4 lands on
  // 5, does not match and gives nullptr.
  auto it = std::lower_bound(parts.begin(), parts.end(), row, [](const Part& p, Index r) { return p.row < r; });
  return it != parts.end() && it->row == row ? &*it : nullptr;
}

const QuadRowPart* Model::quadPart(Index i) const { return findPart(quadRows_, i); }
const PsdRowPart* Model::psdPart(Index i) const { return findPart(psdRows_, i); }

void Model::setSolution(Solution&& sol) {
  results_.solved = true;
  results_.sol = std::move(sol);
  const Solution& r = results_.sol;
  // The basis is kept only if both vectors match the model's sizes.
  const bool basis = r.colBasis.size() == static_cast<std::size_t>(numCols()) &&
                     r.rowBasis.size() == static_cast<std::size_t>(numRows());
  last_.colBasis = basis ? r.colBasis : std::vector<int>();
  last_.rowBasis = basis ? r.rowBasis : std::vector<int>();
  // The simplex state moves into last_ and the result's copy is reset, so no moved-from state
  // stays in the result.
  last_.simplex = basis ? std::move(results_.sol.simplex) : SimplexState();
  results_.sol.simplex = SimplexState();
  // A point is kept only with a basis, an optimal status and full-length x and dual.
  const bool point = basis && r.status == QVX_OPTIMAL && r.x.size() == static_cast<std::size_t>(numCols()) &&
                     r.dual.size() == static_cast<std::size_t>(numRows());
  last_.x = point ? r.x : std::vector<double>();
  last_.dual = point ? r.dual : std::vector<double>();
  // Both flags start true only for an optimal basis.
  last_.primalFeasible = last_.dualFeasible = basis && r.status == QVX_OPTIMAL;
  // An incumbent needs no basis: any MIP solution of full length is kept.
  const bool incumbent = isMip() && r.hasSolution && r.x.size() == static_cast<std::size_t>(numCols());
  last_.incumbent = incumbent ? r.x : std::vector<double>();
  // The solve started from the user's basis and ended at its own, which now reads as ColBasis/RowBasis and
  // starts the next solve.
  warm_.colBasis.clear();
  warm_.rowBasis.clear();
}

void Model::setIIS(std::vector<int>&& cols, std::vector<int>&& rows) {
  // Only the IIS fields change; a stored solution stays.
  results_.hasIIS = true;
  results_.iisCol = std::move(cols);
  results_.iisRow = std::move(rows);
}

void Model::dropResults() {
  // Results are reset only when something is stored, so repeated changes cost nothing.
  if (results_.solved || results_.hasIIS) results_ = Results();
}

void Model::dropWarmStart() { warm_ = WarmStartData(); }

}  // namespace qvx
