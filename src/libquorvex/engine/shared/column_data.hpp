// A Problem's linear part in the form every Coin engine loads: column-major matrix, bounds with COIN_DBL_MAX.
#pragma once

#include <CoinTypes.hpp>
#include <vector>

#include "core/problem.hpp"

namespace qvx::engine {

struct ColumnData {
  int numCols = 0, numRows = 0;
  std::vector<CoinBigIndex> start;  // numCols + 1
  std::vector<int> index;
  std::vector<double> value;
  std::vector<double> colLb, colUb, obj, rowLb, rowUb;
};

double toCoinBound(double v);

// Binary columns get [0,1] intersected with their bounds; everything else is copied as the model holds it.
ColumnData columnData(const Problem& p);

}  // namespace qvx::engine
