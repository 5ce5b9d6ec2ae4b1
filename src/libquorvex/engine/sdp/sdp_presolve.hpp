// Free columns out of the form before the solve. DSDP's primal cone holds nonnegative columns only, and a free
// column split into a difference of two leaves the dual without an interior: the method then stalls far from the
// optimum. Each free column is instead solved for from one of its rows and substituted into the others.
#pragma once

#include <utility>
#include <vector>

#include "engine/sdp/sdp_form.hpp"

namespace qvx::engine {

struct Elimination {
  int col = -1, row = -1;
  double pivot = 0.0;                          // the column's coefficient in its row
  double cost = 0.0;                           // the column's cost when it was eliminated
  ConicForm::Row saved;                        // the row as it was
  std::vector<std::pair<int, double>> others;  // (row, coefficient) of the column in the remaining rows
};

struct FreeColumns {
  std::vector<Elimination> steps;
  bool unbounded = false;  // a free column with a cost and no row: the model is unbounded if it is feasible
};

FreeColumns eliminateFree(ConicForm& f);

// The eliminated columns' values and rows' multipliers, from the solution of the reduced form (blocks packed).
void restoreFree(const FreeColumns& e, const std::vector<std::vector<double>>& blocks, std::vector<double>& x,
                 std::vector<double>& y);

}  // namespace qvx::engine
