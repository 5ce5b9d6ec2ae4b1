// A Problem's linear part in the form every Coin engine loads: column-major matrix, bounds with COIN_DBL_MAX.
#pragma once

#include <CoinTypes.hpp>
#include <optional>
#include <string>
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

// A column or row whose lower side lies above its upper side: no point meets it, whatever the rest of the model.
struct CrossedSide {
  bool row = false;
  Index index = -1;
  double lower = 0.0, upper = 0.0;
};

// The first column of p whose sides (colLb, colUb: p's own or the engines') cross, else the first such row; nothing
// where none do. Any crossing counts: Clp's simplex met one narrower than its tolerance with an optimum
// and its barrier with "infeasible". A semi-continuous or semi-integer column's empty range leaves it zero, so it is
// not crossed. O(columns + rows), so every solve can ask it first.
std::optional<CrossedSide> crossedSide(const Problem& p, const std::vector<double>& colLb,
                                       const std::vector<double>& colUb);

// The log's line naming it and its sides.
std::string crossedSideLine(const Problem& p, const CrossedSide& c);

}  // namespace qvx::engine
