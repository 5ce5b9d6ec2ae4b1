// A proof that a MIP has no point, from one row alone: the values a row's integer terms can sum to lie on a grid,
// and a row whose sides leave no room for a grid point is met by no point whose integer columns are integral. A
// search cannot show it where those columns are open on a side: it branches without end, each node's LP feasible.
#pragma once

#include <OsiSolverInterface.hpp>
#include <optional>

#include "engine/shared/column_data.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// The row, the grid's step (the greatest common divisor of its integer columns' coefficients, taken over the
// fewest decimal places that make them whole) and the range the integer terms must sum to, less what the row's
// other columns can add.
struct RowWithoutIntegerPoint {
  int row = -1;
  double step = 0.0;
  double low = 0.0, high = 0.0;
};

// The first of d's rows (the user's, at the front of si, whose columns give the integrality and the bounds) with
// both sides finite that admits no grid point within them, widened by ten times what the tolerances in s allow;
// nothing where every row does. The other columns' ranges come from their bounds, tightened by the rows
// (propagateBounds) only where some such row needs a bound that a column lacks. O(nonzeros) but for that.
std::optional<RowWithoutIntegerPoint> rowWithoutIntegerPoint(const ColumnData& d, const OsiSolverInterface& si,
                                                             const Settings& s);

}  // namespace qvx::engine
