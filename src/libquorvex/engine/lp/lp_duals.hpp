// The multipliers an LP optimum reports (row duals and reduced costs) checked against the model's own data, and
// settled by a warm simplex pass where they do not hold: postsolve can hand back multipliers that no longer fit
// the full model's point.
#pragma once

#include <ClpSimplex.hpp>
#include <vector>

#include "engine/shared/clp_watch.hpp"
#include "engine/shared/column_data.hpp"

namespace qvx::engine {

// An LP's data as the arrays it is held in: the matrix by columns (lengths null where the columns are packed), the
// objective in the user's sense, bounds open at or beyond kClpInfinity, and the direction (1 minimise, -1 maximise).
struct LpView {
  int numCols, numRows;
  double dir;
  const CoinBigIndex* start;
  const int* length;
  const int* index;
  const double* value;
  const double *obj, *colLb, *colUb, *rowLb, *rowUb;
  CoinBigIndex end(int j) const { return length ? start[j] + length[j] : start[j + 1]; }
};

LpView viewOf(const ClpSimplex& m);
LpView viewOf(const ColumnData& d, int sense);

// Multipliers whose fault (below) stays within this are exact.
constexpr double kExactMultipliers = 1e-9;

// The largest fault of the multipliers y (rows) and rc (reduced costs) at the point x, each relative to the size of
// the terms it is made of: a reduced cost that is not c - A'y, a sign that asks for an infinite side, or a nonzero
// multiplier on a row or column away from the side its sign names; with basic (numCols + numRows flags, columns
// first; may be null) also a nonzero multiplier on a basic column or row, which the basis's own multipliers never
// have. Zero for exact multipliers.
double multiplierFault(const LpView& lp, const double* x, const double* y, const double* rc,
                       const char* basic = nullptr);

// multiplierFault of m's multipliers at its point and basis, with its reduced costs summed anew as c - A'y.
double dualFault(ClpSimplex& m);

// Whether m's optimum (status 0, linear objective) carries multipliers that fit it: its reduced costs are summed anew
// as c - A'y, and multiplierFault (with m's basis) is within kExactMultipliers. When not, the primal simplex goes on
// from m's basis at a hundredth of m's dual tolerance, then without scaling at a hundred-thousandth, and failing both
// solves again from a slack basis; after a pass, a fault within the dual tolerance is the optimum's own, where the point
// still meets its rows and bounds to m's primal tolerance on the model's own scale. A pass that ends unbounded, with
// a point on the model's own scale and a ray that proves it (provesUnbounded), settles m as unbounded, as does a
// direction of unboundedDirection where no pass made them fit; ray gets that direction. Returns false when no pass
// made them fit, or a stop or that verdict ended the passes (m's status then says so).
bool settleDuals(ClpSimplex& m, ClpWatch& watch, std::vector<double>& ray);

}  // namespace qvx::engine
