// What a Clp solve of a continuous model reports: its point with multipliers and basis, its rays, and what a limit or
// a stop leaves (the bound its multipliers proved, and whether it holds a point at all).
#pragma once

#include <ClpSimplex.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/problem.hpp"
#include "engine/lp/lp_duals.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// What a limit or a stop leaves besides the model's status: the best bound a solve's multipliers proved (NaN for
// none), and whether the model holds no point of the solve (the stop came in a presolved copy, whose point meets
// not its rows, or before the engine had one).
struct StopEnd {
  double bound = std::nan("");
  bool noPoint = false;
  void keepBound(double b, int sense) {
    if (std::isfinite(b) && !(sense * (bound - b) >= 0.0)) bound = b;
  }
};

// A simplex stopped between iterations holds basic values updated step by step and judged on Clp's scaled model:
// where Clp counts them feasible they can still miss the rows by a few times the tolerance (the primal simplex's
// phase 2 did). One factorisation of the basis it stopped at, with no iteration, recomputes them; the model keeps
// its status.
void refreshStoppedPoint(ClpSimplex& m, double tol);

// Clp's simplex updates its point pivot by pivot and can end an optimum with a nonbasic row off its side by what its
// checks count rounding, which a basis of small coefficients carries far into its basic columns: a row 1.8e-12 past
// its side of 0 moved a basic column of a coefficient of 2.5e-4 by 2.65e-7, and its multiplier of 5.8e5 priced the
// point's misses at 1.06e-6 of an objective's terms of 1, DualObjVal off ObjVal by as much. Where m's multipliers so
// price its point's distance from the sides they name beyond rounding, and its statuses are a basis of it, one
// factorisation of that basis, with no iteration, computes its point anew; m keeps its status and multipliers.
void refreshOptimalPoint(ClpSimplex& m);

// m's rows and bounds with no costs, logging nothing: a model whose solve asks only whether any point meets them.
ClpSimplex withoutCosts(const ClpSimplex& m);

// An optimum the simplex found on Clp's scaled model meets each bound and row there to the tolerance, but on badly
// scaled data a basic column can then miss a bound by far more on the model's own scale (5e-4 at a bound of 390,
// with an objective below the optimum). Where m's point misses its bounds or rows by more than tol, as
// worstMissOnOwnScale measures them, the primal simplex goes on from its basis without scaling, which judges
// feasibility on the data itself. Where that pass too ends off the sides or without an optimum, settleOnOwnScale
// decides whether any point meets them.
void meetSidesUnscaled(ClpSimplex& m, ClpWatch& watch, double tol);

// An optimum or an unbounded direction is an answer only where a point meets the rows and bounds, and Clp's simplex
// can end either on a point that misses them by twice its tolerance, with its scaled model (and from there its
// unscaled primal simplex) counting the miss within it. Where m's point (status 0 or 2) still misses them by more
// than tol on the model's own scale, the dual simplex without costs or scaling settles whether any point does; where
// its ray proves none does, m becomes that solve (status 1, with the proof).
void settleMissedSides(ClpSimplex& m, ClpWatch& watch, double tol);

// A model whose sides miss each other by less than the tolerance has no exact point but is met to the tolerance:
// the simplex then proves it infeasible only on the exact sides, or ends at a vertex where its sides cross, met
// within the tolerance but with multipliers that fit no optimum. With infeasible (status 1) whose proof fails with
// every side moved out by tol, or with multipliers that do not fit (dualsHold false, status 0), an LP finds the
// least widening t of every side by t times its size (at least 1) that some point meets. Where t is within tol and
// above rounding, the dual simplex solves m's copy with the sides widened by about t from m's basis. Its optimum
// answers for m on m's own sides where its basis gives a point that meets them to tol (else where another basis of
// its optimum does, reached by pushing the sides no multiplier presses on back to their own; else a point that holds
// the sides its multipliers press on; else its own point, with its sides) and its multipliers price the misses within
// tol of the objective's terms; its unbounded verdict answers for m. The copy has the costs (in direction sense)
// that a verdict of infeasible may have left m without. An optimum with multipliers that fit (dualsHold true, status
// 0) whose point misses sides that no point meets exactly, priced by them beyond tol, gives way to the exact proof of
// infeasibility, as one the widening answers would. Returns whether m was replaced.
bool settleAtTolerance(ClpSimplex& m, const double* cost, int sense, ClpWatch& watch, double tol, bool dualsHold);

// Whether no point meets m's sides exactly, as the bounds its rows imply show, proven by the dual simplex without costs
// or scaling at a tolerance below the miss of m's point (its ray proves it, provesInfeasible): m then becomes that
// solve (status 1, with the proof). Without a watch the solve stops under m's.
bool provenWithoutExactPoint(ClpSimplex& m, ClpWatch* watch);

// Whether m's verdict of infeasible (status 1) holds with every side moved out by tol: its ray proves it
// (provesInfeasible).
bool provenAtTolerance(ClpSimplex& m, double tol);

// Below this a widening of the sides, or a multiplier, is rounding.
constexpr double kRounding = 1e-9;

// A finite side of one of m's rows (at >= 0) or columns (at = -1 - its index): its value, and +1 for a lower side,
// -1 for an upper one. A miss is measured against its size, and against 1 below that; a side held is not widened.
struct Side {
  int at;
  double value, sign;
  bool held = false;
  double scale() const { return std::max(1.0, std::fabs(value)); }
};

// m's finite sides, none held.
std::vector<Side> finiteSides(const ClpSimplex& m);

// Moves each of sides but those held out by widening times its scale in lp, which has the rows and columns they were
// read of.
void widenSides(ClpSimplex& lp, const std::vector<Side>& sides, double widening);

// Marks held each of sides, read of a model as given, at which widened's point stands where a widening by widening
// moved it out, under a multiplier beyond rounding: the sides an optimum of the model with its sides so moved presses
// on.
void markPressedSides(const ClpSimplex& widened, std::vector<Side>& sides, double widening);

// The least t >= 0 for which a point meets every one of m's sides moved out by t times its scale (the sides held as
// they are): an LP of one row per side, its columns m's own left free and t. Infinite where its solve stops or no
// point meets the sides held to the rounding; point (may be null) gets its point. Without a watch its solves stop
// under m's.
double leastWideningOf(const ClpSimplex& m, const std::vector<Side>& sides, ClpWatch* watch, double* point = nullptr);

// The least t >= 0 for which a point meets every finite side of m's rows and bounds moved out by t times its size (at
// least 1): an LP of the sides alone, solved under m's watch (inheritWatch). Infinite where that LP stops or finds no
// point.
double leastWidening(const ClpSimplex& m);

// The widening of the sides that a model met only with its sides moved out by least, within tol, is solved on, as
// settleAtTolerance solves it: its point then meets the sides as given to tol.
double wideningToSolve(double least, double tol);

// Whether the basis of m's point (its basic solution on m's own sides, with the basis's own multipliers) answers for m
// at the tolerance as settleAtTolerance's optimum would: no point meets m's sides exactly (the bounds its rows imply on
// their columns exclude every one, or, for a point off the sides by a few tolerances, the LP of the least widening
// finds none), and the basis's point meets them to tol relative to their size, with its multipliers pricing the misses
// within tol. Where its own point misses them, another may meet them, m then holding it: its point with the sides
// moved out by the least widening its basis allows, those its multipliers press on held; else the point that puts the
// misses where those multipliers price them least, as settleAtTolerance's answer does where no widening holds them;
// else its point with every side moved out by the least widening it allows. A basis handed back from an answer at the
// tolerance so restarts at 0 iterations, by the measure that answer was held to, where its own point misses a bound by
// 1e-5 or a row of small coefficients by as much over the largest.
bool answersAtTolerance(ClpSimplex& m, double tol);

// Scales a ray to unit infinity norm, so its size says nothing about the engine's internal scaling.
std::vector<double> normalised(const double* ray, int n);

// m's point, multipliers and basis into out, with the user's objective and the bound the multipliers prove.
void takePoint(const ClpSimplex& m, const Problem& p, const LowerTriangle& q, Solution& out);

// m's proof of infeasibility (status 1; none where its ray proves nothing) or unbounded direction (status 2, where
// out has none yet), normalised.
void takeRays(ClpSimplex& m, Solution& out);

// b'y + bound'd - 1/2 x'Qx at the point x (activities act) with row multipliers y and reduced costs d: equals the
// primal objective at an optimum, and bounds it from the other side at any dual feasible point. The bound each
// multiplier pairs with is the one its sign says is binding.
double dualObjective(const LpView& lp, const Problem& p, const LowerTriangle& q, const double* x, const double* y,
                     const double* act, const double* d);

// Objective of the user's model at x: c'x + 1/2 x'Qx + constant.
double userObjective(const Problem& p, const LowerTriangle& q, const double* x);

}  // namespace qvx::engine
