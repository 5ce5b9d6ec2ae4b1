// Symmetric matrices given entry by entry as row-major positions in a dim x dim matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "core/problem.hpp"

namespace qvx {

// Checks dim (its square must fit an int) and every position and value, then builds the matrix: an entry
// (r, c) sets both (r, c) and (c, r), later entries overwrite earlier ones, zeros are not stored. Throws
// QVX_MODEL_INVALID_SYM_MAT_ROW_IDX for a position outside the matrix, QVX_MODEL_INPUT_ERROR for a bad dim
// or a value that is not finite.
SymMatrix symFromPositions(Index dim, std::int64_t nnz, const Index* pos, const double* val);

// All entries of m as row-major positions over the full square, both triangles, ascending.
void symToPositions(const SymMatrix& m, std::vector<Index>& pos, std::vector<double>& val);

}  // namespace qvx
