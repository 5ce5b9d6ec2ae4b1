// Reading a model's content back. Outputs that are NULL are skipped, so a first call with NULL arrays
// learns the sizes.
#pragma once

#include "store/model.hpp"

namespace qvx::queries {

// Columns (or rows) start .. start+len-1: *nnz entries, beg[len] their first positions, ind/val the entries.
void columns(const Model& m, Index start, Index len, int* nnz, int* beg, int* ind, double* val);
void rows(const Model& m, Index start, Index len, int* nnz, int* beg, int* ind, double* val);

void quadRow(const Model& m, Index row, int* nlin, int* lind, double* lval, int* nquad, int* qrow, int* qcol,
             double* qval);
void quadObjective(const Model& m, int* nq, int* qrow, int* qcol, double* qval);
void sos(const Model& m, Index start, Index len, int* nnz, int* types, int* beg, int* ind, double* weight);
void indicator(const Model& m, Index g, int* binvar, int* binval, int* nnz, int* ind, double* val, char* sense,
               double* rhs);

// The lowest index of that kind with that name, or -1.
Index columnByName(const Model& m, const char* name);
Index rowByName(const Model& m, const char* name, RowKind kind);

}  // namespace qvx::queries
