// The whole model as a flat Problem and back.
#include <algorithm>
#include <cmath>
#include <string>

#include "store/model.hpp"

namespace qvx {
namespace {

// Copies one string per object in table order, with "" for unnamed objects, so the result always
// has exactly t.size() entries.
std::vector<std::string> namesOf(const NameTable& t) {
  std::vector<std::string> out;
  out.reserve(t.size());
  for (Index i = 0; i < t.size(); ++i) out.emplace_back(t.get(i));
  return out;
}

// Appends exactly n names. When names is shorter than n, the missing ones are passed to checkName
// and append as null, and append stores a null name as unnamed.
void fillNames(NameTable& t, const std::vector<std::string>& names, Index n) {
  for (Index i = 0; i < n; ++i) {
    const char* name = i < static_cast<Index>(names.size()) ? names[i].c_str() : nullptr;
    checkName(name, QVX_FORMAT_ERROR);
    t.append(name);
  }
}

[[noreturn]] void inconsistent(const char* what) {
  throw Error(QVX_FORMAT_ERROR, std::string("Inconsistent model data: ") + what);
}

bool inRange(Index i, Index n) { return i >= 0 && i < n; }

// Requires ind to have exactly n entries, the length of its companion array, with each entry in
// [0, limit).
void checkTerms(const std::vector<Index>& ind, std::size_t n, Index limit) {
  if (ind.size() != n) inconsistent("term arrays of different lengths");
  for (Index j : ind)
    if (!inRange(j, limit)) inconsistent("column index out of range");
}

// A Problem comes from a file reader: check what the store relies on before taking it.
void checkCoeffs(const std::vector<double>& values) {
  for (double v : values) checkedCoeff(v);
}

// Checks sizes before it indexes anything: n comes from obj and m from rowLb. rowStart must have m
// + 1 entries, begin at 0, end at rowInd's length and never decrease, so every row slice lies
// inside rowInd. For example, m = 2 with rowStart {0, 3, 5} needs 5 entries in rowInd.
void checkProblem(const Problem& p) {
  std::size_t n = p.obj.size(), m = p.rowLb.size();
  if (p.lb.size() != n || p.ub.size() != n || p.vtype.size() != n) inconsistent("column arrays");
  if (p.rowUb.size() != m || p.rowKind.size() != m || p.rowStart.size() != m + 1) inconsistent("row arrays");
  if (p.rowStart[0] != 0 || p.rowStart[m] != static_cast<std::int64_t>(p.rowInd.size())) inconsistent("row starts");
  for (std::size_t i = 0; i < m; ++i)
    if (p.rowStart[i + 1] < p.rowStart[i]) inconsistent("row starts");
  checkTerms(p.rowInd, p.rowVal.size(), p.numCols());
  checkedCoeff(p.objConst);
  checkCoeffs(p.obj);
  checkCoeffs(p.rowVal);
  checkCoeffs(p.qobj.val);
  checkTerms(p.qobj.row, p.qobj.size(), p.numCols());
  checkTerms(p.qobj.col, p.qobj.size(), p.numCols());
  // last makes the part rows strictly increasing, so each row has at most one part and the parts
  // are in row order. psdRows gets the same rule below.
  Index last = -1;
  for (const QuadRowPart& q : p.quadRows) {
    if (!inRange(q.row, p.numRows()) || p.rowKind[q.row] != RowKind::Quadratic || q.row <= last)
      inconsistent("quadratic row");
    last = q.row;
    checkTerms(q.terms.row, q.terms.size(), p.numCols());
    checkTerms(q.terms.col, q.terms.size(), p.numCols());
    checkCoeffs(q.terms.val);
  }
  last = -1;
  for (const PsdRowPart& r : p.psdRows) {
    if (!inRange(r.row, p.numRows()) || p.rowKind[r.row] != RowKind::Psd || r.row <= last)
      inconsistent("semidefinite row");
    last = r.row;
    if (r.var.size() != r.coef.size()) inconsistent("semidefinite row terms");
    for (const SymMatrix& c : r.coef) checkCoeffs(c.val);
    for (Index k : r.var)
      if (!inRange(k, static_cast<Index>(p.psdVars.size()))) inconsistent("semidefinite variable index");
  }
  for (const SosSet& s : p.sos) {
    if (s.type != 1 && s.type != 2) inconsistent("SOS type");
    checkTerms(s.ind, s.weight.size(), p.numCols());
  }
  for (const Indicator& g : p.indicators) {
    if (!inRange(g.binvar, p.numCols())) inconsistent("indicator variable");
    checkTerms(g.ind, g.val.size(), p.numCols());
    checkCoeffs(g.val);
    // checkedSides is called only for its check; lo and hi are not used.
    double lo, hi;
    checkedSides(g.sense, g.rhs, lo, hi);
  }
  for (const PsdVariable& v : p.psdVars) checkCoeffs(v.obj.val);
}

}  // namespace

// The row arrays come from exportTo, which settles queued coefficient changes first. Indicator and
// semidefinite variable names live in their own NameTables and are copied back into each element
// here.
Problem Model::toProblem() const {
  Problem p;
  p.name = name_;
  p.sense = sense_;
  p.objConst = objConst_;
  p.obj = obj_;
  p.lb = colLb_;
  p.ub = colUb_;
  p.vtype = vtype_;
  p.colNames = namesOf(colNames_);
  p.rowKind = rowKind_;
  p.rowLb = rowLb_;
  p.rowUb = rowUb_;
  matrix_.exportTo(p);
  p.rowNames = namesOf(rowNames_);
  p.quadRows = quadRows_;
  p.psdRows = psdRows_;
  p.qobj = qobj_;
  p.sos = sos_;
  p.indicators = indicators_;
  for (Index g = 0; g < numIndicators(); ++g) p.indicators[g].name = indicatorNames_.get(g);
  p.psdVars.resize(psdObj_.size());
  for (Index k = 0; k < numPsdVars(); ++k) {
    p.psdVars[k].name = psdVarNames_.get(k);
    p.psdVars[k].obj = psdObj_[k];
  }
  return p;
}

// x needs one value per column. Every non-continuous column, every SOS member and every indicator
// binary is fixed at its value in x. Types 'B', 'I' and 'N' are rounded, so an 'I' column with x =
// 2.9999 gets lb = ub = 3. Every column then becomes continuous, and the SOS sets and indicators
// are dropped.
Problem Model::toFixedProblem(const std::vector<double>& x) const {
  Problem p = toProblem();
  auto fix = [&](Index j) {
    double v = p.vtype[j] == 'B' || p.vtype[j] == 'I' || p.vtype[j] == 'N' ? std::round(x[j]) : x[j];
    p.lb[j] = p.ub[j] = v;
  };
  for (Index j = 0; j < p.numCols(); ++j)
    if (p.vtype[j] != 'C') fix(j);
  for (const SosSet& s : p.sos)
    for (Index j : s.ind) fix(j);
  for (const Indicator& g : p.indicators) {
    fix(g.binvar);
    // The indicator's own columns are fixed only when the rounded binary value equals binval.
    if (std::round(x[g.binvar]) == g.binval)
      for (Index j : g.ind) fix(j);
  }
  // This runs after all fixing because fix reads vtype to decide whether to round.
  std::fill(p.vtype.begin(), p.vtype.end(), 'C');
  p.sos.clear();
  p.indicators.clear();
  return p;
}

// Consumes p. checkProblem runs before anything is moved out, so a failed check throws with p
// unchanged. Sense, types, bounds and names are checked as they are taken.
Model Model::fromProblem(Problem&& p) {
  checkProblem(p);
  Model m(p.name.c_str());
  if (p.sense != 1 && p.sense != -1) inconsistent("objective sense");
  m.sense_ = p.sense;
  m.objConst_ = p.objConst;
  // Types are checked in place, and their results are kept, before the vector moves.
  for (char& t : p.vtype) t = checkedVtype(t);
  m.obj_ = std::move(p.obj);
  m.colLb_ = std::move(p.lb);
  m.colUb_ = std::move(p.ub);
  for (double& v : m.colLb_) v = checkedLower(v);
  for (double& v : m.colUb_) v = checkedUpper(v);
  m.vtype_ = std::move(p.vtype);
  fillNames(m.colNames_, p.colNames, m.numCols());
  m.rowKind_ = std::move(p.rowKind);
  m.rowLb_ = std::move(p.rowLb);
  m.rowUb_ = std::move(p.rowUb);
  for (double& v : m.rowLb_) v = checkedLower(v);
  for (double& v : m.rowUb_) v = checkedUpper(v);
  fillNames(m.rowNames_, p.rowNames, m.numRows());
  // importFrom swaps the row arrays out of p.
  m.matrix_.importFrom(p);
  m.quadRows_ = std::move(p.quadRows);
  m.psdRows_ = std::move(p.psdRows);
  m.qobj_ = std::move(p.qobj);
  m.sos_ = std::move(p.sos);
  // Each name moves into indicatorNames_ and is cleared in the stored element. toProblem copies
  // the names back.
  for (Indicator& g : p.indicators) {
    m.indicatorNames_.append(g.name.c_str());
    g.name.clear();
  }
  m.indicators_ = std::move(p.indicators);
  for (PsdVariable& v : p.psdVars) {
    m.psdVarNames_.append(v.name.c_str());
    m.psdObj_.push_back(std::move(v.obj));
  }
  return m;
}

}  // namespace qvx
