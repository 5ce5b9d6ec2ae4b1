// Basis statuses between Clp and the user's convention (ColBasis/RowBasis: 0 free, 1 basic, 2 at upper,
// 3 at lower; rows in the slack convention, so a <= row at its right-hand side is "at lower"), and the dual
// simplex's pricing weights that go with a basis from one solve to the next.
#pragma once

#include <ClpDualRowSteepest.hpp>
#include <ClpSimplex.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/shared/clp_watch.hpp"

namespace qvx::engine {

int userColumnStatus(ClpSimplex::Status s);
int userRowStatus(ClpSimplex::Status s);

// The side at which a nonbasic status in the user's convention holds a column (columnSide) or a row's activity
// (rowSide), as installBasis hands it to Clp: a status at an infinite side moves to the other. NaN for a basic or
// free status, or a code outside 0..3, which fix no side.
double columnSide(int status, double lower, double upper);
double rowSide(int status, double lower, double upper);

// The user's code, for an entry coded status whose value (a row's activity) is value, that names the finite side the
// value stands nearest: a nonbasic code at a side the entry lacks or is away from is turned to the side it is at.
// Basic, free and unknown codes are kept.
int columnCodeAt(int status, double value, double lower, double upper);
int rowCodeAt(int status, double value, double lower, double upper);

// Whether value, the point's value of a nonbasic column (or a row's activity) with the given status in the user's
// convention, stands where the status puts it: at the side columnSide (rowSide) names, or at 0 for a free status of
// an entry without a finite side. To rounding, relative to the side and to termSize, the size of the terms an
// activity is summed from (0 for a column).
bool atColumnStatus(int status, double value, double lower, double upper);
bool atRowStatus(int status, double value, double lower, double upper, double termSize);

// Whether model's statuses are a basis of its point: as many basic variables as rows, every other one where
// atColumnStatus/atRowStatus ask, and no row moved beyond rounding by the nonbasic columns' own rounding off their
// sides. Clp's postsolve, its values pass and its barrier's crossover can leave more basic variables than rows,
// superbasic ones between their bounds, or a column 4e-11 off its bound beside a coefficient of 2.3e5.
bool formsBasis(const ClpSimplex& model);

// Turns each nonbasic status of model at a side (or fixed) to name the finite side its value (a row's activity)
// stands nearest, as readBasis reads them: a status copied from a model whose sides differ then names one
// of model's own.
void nameNearestSides(ClpSimplex& model);

// Makes model's statuses a basis of an optimum where they are not: superbasic variables go to a bound, surplus basic
// ones are pushed out of the basis to a vertex near the point, and the primal simplex goes on from there (most often
// without a pivot, the point then a vertex of the same optimum).
void settleBasis(ClpSimplex& model, ClpWatch& watch);

// model's statuses in the user's convention, each nonbasic one naming the side its value stands at.
void readBasis(const ClpSimplex& model, std::vector<int>& colBasis, std::vector<int>& rowBasis);

// Installs a basis given in the user's convention. False (and nothing changed) when it does not fit the model:
// wrong sizes, unknown codes, or a number of basic variables different from the number of rows.
bool installBasis(ClpSimplex& model, const std::vector<int>& colBasis, const std::vector<int>& rowBasis);

// The dual simplex's steepest-edge pricing with exact weights, which it takes from the weights a former solve of
// the model ended with where they cover nearly all of the starting basis: computing them anew costs a solve with
// the basis per row, often more than the few pivots a re-solve after a small change takes. A basic variable without
// a weight (the slack of an added row) starts at 1. The weights are heuristics only: any values give the same
// optimum, so stale ones (after a change of the matrix's scaling) cost pivots, never correctness.
class CarriedSteepest : public ClpDualRowSteepest {
 public:
  // The weights of last (as SimplexState holds them) for the model the solve runs on; ignored when their sizes do
  // not fit it.
  CarriedSteepest(const ClpSimplex& model, const SimplexState& last);
  ClpDualRowPivot* clone(bool copyData = true) const override;
  void saveWeights(ClpSimplex* model, int mode) override;

  // The weights of model's basic columns and rows as the last solve left them (0 for nonbasic ones).
  void readWeights(const ClpSimplex& model, std::vector<double>& colWeights, std::vector<double>& rowWeights) const;

 private:
  CarriedSteepest() : ClpDualRowSteepest(1) {}
  bool coversBasis(const ClpSimplex& model) const;

  std::vector<double> byVariable_;  // per column, then per row; 0 where unknown
};

// Hands model the scale factors a solve of the same matrix ended with, so that Clp does not compute them anew; any
// positive factors give the same optimum. Nothing changes where they do not fit model or its scaling is off.
void installScaling(ClpSimplex& model, const SimplexState& last);

// Keeps the sides of every column and row of model at least a few times the primal tolerance apart in its scaled
// model, where they are apart at all, by the factors model holds (carried from a former solve or Clp's own, computed
// here where it has none and a ranged row needs them): nearer, the simplex takes the entry as fixed at one side.
void keepScaledGaps(ClpSimplex& model);

// What a simplex solve of model leaves for the next one: the weights of its pricing where it was a CarriedSteepest
// and they hold (no primal simplex moved the basis far since the dual one priced by them), and its scale factors.
SimplexState simplexState(const ClpSimplex& model, bool weightsHold);

}  // namespace qvx::engine
