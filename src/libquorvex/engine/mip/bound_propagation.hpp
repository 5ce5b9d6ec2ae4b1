// Column bounds implied by the linear rows: the bounds a big-M needs when the model declares none.
#pragma once

#include <vector>

#include "engine/shared/column_data.hpp"

namespace qvx::engine {

// Tightens lb/ub (COIN_DBL_MAX for open sides) by propagating every row of d over the others' bounds, for a
// few passes or until nothing moves by much. Integer columns (integer[j] != 0) are rounded inwards. The result
// is valid for every point meeting the rows and the bounds given. Returns false, leaving lb/ub as they came,
// when the rows contradict the bounds.
bool propagateBounds(const ColumnData& d, const std::vector<char>& integer, std::vector<double>& lb,
                     std::vector<double>& ub);

}  // namespace qvx::engine
