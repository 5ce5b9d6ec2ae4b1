// Basis statuses between Clp and the user's convention (ColBasis/RowBasis: 0 free, 1 basic, 2 at upper,
// 3 at lower; rows in the slack convention, so a <= row at its right-hand side is "at lower").
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

namespace qvx::engine {

int userColumnStatus(ClpSimplex::Status s);
int userRowStatus(ClpSimplex::Status s);

void readBasis(const ClpSimplex& model, std::vector<int>& colBasis, std::vector<int>& rowBasis);

// Installs a basis given in the user's convention. False (and nothing changed) when it does not fit the model:
// wrong sizes, unknown codes, or a number of basic variables different from the number of rows.
bool installBasis(ClpSimplex& model, const std::vector<int>& colBasis, const std::vector<int>& rowBasis);

}  // namespace qvx::engine
