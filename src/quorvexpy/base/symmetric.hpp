// Square coefficient matrices as the solver library stores them: one triangle, an entry (r, c) standing for (c, r)
// too. A matrix handed over as given would lose half of itself when it is not symmetric.
#pragma once

#include "py/error.hpp"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace qvx {

// Row-major (position, value) entries of a square matrix of dimension `dim`, in any order and with positions
// repeated or not, become the entries the library stores: each lower-triangle position once, in ascending order,
// repeated positions summed (scipy's meaning of them). A matrix whose off-diagonal entries all lie in one triangle
// stands for the symmetric matrix that triangle mirrors, the usual way of giving a symmetric coefficient; one with
// entries in both triangles is sent as (C + C')/2, which has the same inner product with every symmetric X.
// OverflowError for a position past the library's int.
inline void append_lower_triangle(long long dim, std::vector<std::pair<long long, double>>& entries,
                                  std::vector<int>& positions, std::vector<double>& values) {
    bool upper = false, lower = false;
    for (const auto& [position, value] : entries) {
        if (value == 0.0) continue;
        long long r = position / dim, c = position % dim;
        upper = upper || r < c;
        lower = lower || r > c;
    }
    const double share = upper && lower ? 0.5 : 1.0;
    for (auto& [position, value] : entries) {
        long long r = position / dim, c = position % dim;
        if (r == c) continue;
        if (r < c) std::swap(r, c);
        position = r * dim + c;
        value *= share;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < entries.size(); ++k) {
        double sum = entries[k].second;
        while (k + 1 < entries.size() && entries[k + 1].first == entries[k].first) sum += entries[++k].second;
        if (sum == 0.0) continue;
        if (entries[k].first > INT_MAX) py::raise(PyExc_OverflowError, "matrix entry position out of range");
        positions.push_back(static_cast<int>(entries[k].first));
        values.push_back(sum);
    }
}

}  // namespace qvx
