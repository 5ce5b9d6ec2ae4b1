// A proof that a MIP has no point, from one row alone: the values a row's integer terms can sum to lie on a grid,
// and a row whose sides leave no room for a grid point is met by no point whose integer columns are integral. A
// search cannot show it where those columns are open on a side: it branches without end, each node's LP feasible.
#pragma once

#include <OsiSolverInterface.hpp>
#include <optional>
#include <vector>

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

// An equation whose columns are all integer, with coefficients and side whole at the fewest decimal places, holds
// one column to a residue class: with g the greatest common divisor of the others' coefficients, a_k x_k = b modulo
// g, so x_k = residue + modulus * t for a whole t. A search cannot see it: where the class has no member near the
// relaxation's optimum it walks the values between, a node each (x0 = 1 modulo 1000 took a thousand nodes and half
// a minute). Columns fixed by their bounds or by an equation of their own count as part of the side, and a
// continuous column that an equation of integer columns pins is taken out of another equation through that one.
// The class is exact where the rounding the tolerances allow moves the scaled row by less than a unit: every point
// the engines accept then keeps it. Otherwise only the model's exact points keep it, and points within the
// tolerances may lie off it.
struct IntegerCongruence {
  int column = -1;
  double modulus = 0.0, residue = 0.0;
  bool exact = false;
};

// The classes of si's first `rows` rows, over columns with integer[j] set (one entry per column the user gave),
// with a modulus above one; at most one per column and exactness, the largest. O(nonzeros), the pinning rows read
// again counted against them, and a sort of each equation's terms.
std::vector<IntegerCongruence> integerCongruences(const OsiSolverInterface& si, int rows,
                                                  const std::vector<char>& integer, const Settings& s);

// Holds si to the classes: each column's finite bounds move in to its class's nearest members, and a column left
// with more than one member is tied to a new integer column t by x - modulus t = residue. Returns false, adding
// nothing, where a class has no member within its column's bounds: the model then has no point.
bool addIntegerCongruences(OsiSolverInterface& si, const std::vector<IntegerCongruence>& classes);

}  // namespace qvx::engine
