// Queries of a model's content.
#include "api/entry.hpp"
#include "store/queries.hpp"

using namespace qvx;
using namespace qvx::api;

extern "C" {

// Returns columns start to start+len-1 in the same beg, ind and val layout that QVXaddvars takes.
// Under a Read lease, not the brief one used by attribute reads.
int QVXgetvars(QVXmodel* model, int* nnz, int* beg, int* ind, double* val, int start, int len) {
  return withModel(model, Access::Read,
                   [&](QVXmodel& m) { queries::columns(m.store, start, len, nnz, beg, ind, val); });
}

int QVXgetconstrs(QVXmodel* model, int* nnz, int* beg, int* ind, double* val, int start, int len) {
  return withModel(model, Access::Read, [&](QVXmodel& m) { queries::rows(m.store, start, len, nnz, beg, ind, val); });
}

// The row index is checked, then the column, then the output pointer. A bad index is reported even
// when value is null.
int QVXgetcoeff(QVXmodel* model, int row, int col, double* value) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    m.store.checkRow(row);
    m.store.checkCol(col);
    requireOut(value);
    *value = m.store.matrix().coeff(row, col);
  });
}

// Fills a quadratic row's linear part and its triples, in the layout QVXaddqconstr takes.
int QVXgetqconstr(QVXmodel* model, int qc, int* nlin, int* lind, double* lval, int* nquad, int* qrow, int* qcol,
                  double* qval) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    queries::quadRow(m.store, qc, nlin, lind, lval, nquad, qrow, qcol, qval);
  });
}

int QVXgetq(QVXmodel* model, int* nq, int* qrow, int* qcol, double* qval) {
  return withModel(model, Access::Read,
                   [&](QVXmodel& m) { queries::quadObjective(m.store, nq, qrow, qcol, qval); });
}

int QVXgetsos(QVXmodel* model, int* nnz, int* types, int* beg, int* ind, double* weight, int start, int len) {
  return withModel(model, Access::Read,
                   [&](QVXmodel& m) { queries::sos(m.store, start, len, nnz, types, beg, ind, weight); });
}

int QVXgetgenconstrIndicator(QVXmodel* model, int gc, int* binvar, int* binval, int* nnz, int* ind, double* val,
                             char* sense, double* rhs) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    queries::indicator(m.store, gc, binvar, binval, nnz, ind, val, sense, rhs);
  });
}

// Linear and quadratic rows are looked up separately by RowKind, so a name is searched only among
// the kind that was asked for.
int QVXgetconstrbyname(QVXmodel* model, const char* name, int* index) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    requireOut(index);
    *index = queries::rowByName(m.store, name, RowKind::Linear);
  });
}

int QVXgetqconstrbyname(QVXmodel* model, const char* name, int* index) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    requireOut(index);
    *index = queries::rowByName(m.store, name, RowKind::Quadratic);
  });
}

// Columns have one name list, so no kind is passed.
int QVXgetvarbyname(QVXmodel* model, const char* name, int* index) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    requireOut(index);
    *index = queries::columnByName(m.store, name);
  });
}

}  // extern "C"
