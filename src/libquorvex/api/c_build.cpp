// Building and changing a model's content.
#include "api/entry.hpp"

using namespace qvx;
using namespace qvx::api;

extern "C" {

// Builds a one-column block: beg 0 says the column's nnz entries start at ind[0]. For example, nnz
// 2, ind {0,3} becomes QVXaddvars(m, 1, 2, {0}, {0,3}, ...). Leasing and error codes happen once,
// inside QVXaddvars. A null name still gives a one-entry names array.
int QVXaddvar(QVXmodel* model, int nnz, const int* ind, const double* val, double obj, double lb, double ub,
              char vtype, const char* name) {
  const int beg = 0;
  return QVXaddvars(model, 1, nnz, &beg, ind, val, &obj, &lb, &ub, &vtype, &name);
}

// beg[k] is where column k's entries start in ind and val. obj, lb, ub, vtype and names may be
// null, as QVXnewmodel and the benchmark pass them.
int QVXaddvars(QVXmodel* model, int n, int nnz, const int* beg, const int* ind, const double* val,
               const double* obj, const double* lb, const double* ub, const char* vtype, const char* const* names) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.addColumns(ColumnBlock{n, nnz, beg, ind, val, obj, lb, ub, vtype, names});
  });
}

int QVXaddpsdvar(QVXmodel* model, int dim, int nnz, const int* pos, const double* val, const char* name) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.addPsdVar(dim, nnz, pos, val, name); });
}

// The same one-object pattern for a row: beg 0 and one-element lb, ub and names arrays handed to
// the block call.
int QVXaddrangeconstr(QVXmodel* model, int nnz, const int* ind, const double* val, double lb, double ub,
                      const char* name) {
  const int beg = 0;
  return QVXaddrangeconstrs(model, 1, nnz, &beg, ind, val, &lb, &ub, &name);
}

// Row k takes ind and val from beg[k] onward. Its bounds lb[k] and ub[k] hold a range, so a
// one-sided row uses -QVX_INFINITY or QVX_INFINITY on the free side.
int QVXaddrangeconstrs(QVXmodel* model, int n, int nnz, const int* beg, const int* ind, const double* val,
                       const double* lb, const double* ub, const char* const* names) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.addRows(RowBlock{n, nnz, beg, ind, val, lb, ub, names});
  });
}

// A quadratic row is stated by sense and rhs, not as a range. Its linear part and its (qrow, qcol,
// qval) triples are stored side by side.
int QVXaddqconstr(QVXmodel* model, int nlin, const int* lind, const double* lval, int nquad, const int* qrow,
                  const int* qcol, const double* qval, char sense, double rhs, const char* name) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.addQuadRow(nlin, lind, lval, nquad, qrow, qcol, qval, sense, rhs, name);
  });
}

int QVXaddrangepsdconstr(QVXmodel* model, int nlin, int nvar, int nent, const int* lind, const double* lval,
                         const int* varidx, const int* varbeg, const int* pos, const double* val, double lb,
                         double ub, const char* name) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.addPsdRow(nlin, nvar, nent, lind, lval, varidx, varbeg, pos, val, lb, ub, name);
  });
}

// types, beg, ind and weight describe nsos sets at once, with beg offsets into ind and weight as
// for rows.
int QVXaddsos(QVXmodel* model, int nsos, int nnz, const int* types, const int* beg, const int* ind,
              const double* weight) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.addSos(nsos, nnz, types, beg, ind, weight); });
}

int QVXaddgenconstrIndicator(QVXmodel* model, const char* name, int binvar, int binval, int nnz, const int* ind,
                             const double* val, char sense, double rhs) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.addIndicator(name, binvar, binval, nnz, ind, val, sense, rhs);
  });
}

// Adds terms to the objective. QVXdelq clears only the quadratic part.
int QVXaddqpterms(QVXmodel* model, int n, const int* qrow, const int* qcol, const double* qval) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.addObjectiveTerms(n, qrow, qcol, qval); });
}

int QVXdelq(QVXmodel* model) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.clearQuadObjective(); });
}

// Changes cnt coefficients given as parallel (row, col, value) triples.
int QVXchgcoeffs(QVXmodel* model, int cnt, const int* rows, const int* cols, const double* vals) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.changeCoeffs(cnt, rows, cols, vals); });
}

// Each delete call takes n indices into its own list: columns, rows, SOS or indicators.
int QVXdelvars(QVXmodel* model, int n, const int* ind) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.deleteColumns(n, ind); });
}

int QVXdelconstrs(QVXmodel* model, int n, const int* ind) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.deleteRows(n, ind); });
}

int QVXdelsos(QVXmodel* model, int n, const int* ind) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.deleteSos(n, ind); });
}

int QVXdelgenconstrs(QVXmodel* model, int n, const int* ind) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.store.deleteIndicators(n, ind); });
}

}  // extern "C"
