// Whether a model's rows and bounds admit a point, decided without an LP over the whole model where its structure
// shows it, else by an LP through HiGHS or Clp's simplex. The barrier's pre-check asks this of every QP, and on a
// large one the LP costs a third of the solve.
#pragma once

#include <ClpSimplex.hpp>
#include <memory>

namespace qvx::engine {

// A row holding a free column that no other remaining row holds is met by that column whatever the others are, so
// it is left out, and the same is asked again of what remains (the dynamics of a control model, the definitions of
// a portfolio's factor exposures, fall away so). What is left is met, or not, by the other columns alone.
class FeasibilityCore {
 public:
  explicit FeasibilityCore(const ClpSimplex& model);

  // The model is shown to admit a point: every bound range is nonempty and the rows left are met by each column at
  // its bound nearest to zero, or no row is left.
  bool shownFeasible() const { return shownFeasible_; }
  // Whether rows were left out: then lp() holds the question for the rest, else it is the model's own.
  bool reduced() const { return static_cast<bool>(rest_); }
  // The rows left and every column, with a zero objective. A point of it is completed to one of the model by the
  // free columns of the rows left out; infeasible, it proves nothing a caller reports (the proof is the model's).
  ClpSimplex& lp() { return *rest_; }

 private:
  bool shownFeasible_ = false;
  std::unique_ptr<ClpSimplex> rest_;
};

// Settles whether lp, of zero objective, has a point: status 0 if so, 1 with the simplex's proof if not, 3 or 5 where a
// limit or a stop came first. A point of Clp's must meet lp's rows and bounds to its tolerance on lp's own scale
// (worstViolation), as the barrier's is held to, or the simplex without scaling must prove that none does so; where its
// proof fails with every side moved out by the tolerance, lp holds a point that misses none by more than half of it,
// or, where the simplex finds none, its verdict of infeasible without that proof. HiGHS may answer "feasible"; any
// other answer of its is settled by the simplex. Without costs the dual simplex takes about an iteration per row, so on
// few rows it is asked alone: HiGHS's presolve alone then costs more, whatever the number of columns (seconds on 26
// rows over 1e5 columns).
void settleFeasibility(ClpSimplex& lp, const ClpSimplex& model);

}  // namespace qvx::engine
