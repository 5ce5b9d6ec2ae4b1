// Square coefficient matrices as the solver library stores them: one triangle, an entry (r, c) standing for (c, r)
// too. A matrix handed over as given would lose half of itself when it is not symmetric.
#pragma once

#include <utility>
#include <vector>

namespace qvx {

// Row-major (position, value) entries of a square matrix of dimension `dim`, in any order and with positions
// repeated or not, become the entries the library stores: each lower-triangle position once, in ascending order,
// repeated positions summed (scipy's meaning of them) and (r, c) and (c, r) averaged, so the matrix sent is
// (C + C')/2, which has the same inner product with every symmetric X. OverflowError for a position past the
// library's int.
void append_lower_triangle(long long dim, std::vector<std::pair<long long, double>>& entries,
                           std::vector<int>& positions, std::vector<double>& values);

}  // namespace qvx
