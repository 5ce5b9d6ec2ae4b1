// Bounds the crossover Clp runs after a QP barrier: its nonlinear primal, started from the barrier point (right
// after the barrier, or as the cleanup of the postsolved point). Its inner loop counts no iteration and raises no
// event, and on badly scaled QPs it can spin there for ever, each pass proposing a move of length zero; then neither
// its iteration limit, nor its clock, nor the watch's stop reaches it. It can also pivot for ever between bases at a
// point that never moves, where only a stop or its iteration limit would end it. The guard
// polls from inside that loop through the objective, the one part of the model Clp calls at every pass, ends the
// crossover on a stop, when it makes no progress or when a value leaves what Clp can hold, and puts the barrier point
// back. After a presolved copy's postsolve it keeps Clp's cleanup of a QP point to the primal simplex. The library
// also defines the crossover's choice of an entering column in Clp's place (crossover_guard.cpp).
#pragma once

#include <ClpSimplex.hpp>
#include <cstdint>
#include <vector>

namespace qvx::engine {

class CrossoverGuard {
 public:
  enum class Outcome {
    NotRun,   // Clp ran no crossover: the model holds the barrier point
    Done,     // the crossover ended by itself
    Stalled,  // the crossover made no progress (no iteration, or only back to points it held), or used up its
              // iterations, and was ended: the model holds the barrier point again
    Stopped,  // a stop or a limit ended the crossover: the model holds the barrier point again
    Looped,   // Clp's loop check was about to give up, which it cannot do here: ended at the point it reached
    Diverged,  // the crossover's iterate or gradient ran off past Clp's limits: the model holds the barrier point again
  };

  // Puts the guard on model (a convex QP): its objective, and that of the copy Clp's presolve makes, is replaced by
  // one that reports here; its event handler (the watch, which decides on stops) is wrapped by one that sees the
  // copy made. The guard must outlive every solve of model.
  explicit CrossoverGuard(ClpSimplex& model);
  CrossoverGuard(const CrossoverGuard&) = delete;
  CrossoverGuard& operator=(const CrossoverGuard&) = delete;

  // After the solve: restores the barrier point where the crossover was stalled, stopped or diverged, and says how it
  // went.
  // A stalled or looped crossover leaves status 0 with secondary status 4 (optimal only as far as the barrier's own
  // tolerances go), which callers check; a stopped one leaves status 5, or 3 on the model's own limits. The statuses
  // then say where the restored point lies: at a bound, or between its bounds (basic).
  Outcome finish(ClpSimplex& model);

 private:
  class Objective;
  class Handler;
  // Gives model (the guarded one, or the copy Clp's presolve makes of it) an objective that reports here, unless it
  // has one already.
  void guard(ClpSimplex& model);
  // A simplex on model starts (Clp asks for reduced costs first): model holds the point it starts from, the
  // barrier's, kept here. Clp may run one in its presolved copy and then one in model itself.
  void arm(const ClpSimplex& model);
  // At every pass of the crossover's inner loop (and wherever else Clp asks the objective for reduced costs, given
  // in gradient). False once the crossover is to end.
  bool poll(ClpSimplex& model, const double* gradient);
  bool end(ClpSimplex& model, Outcome why, int status);
  // At a pass: whether the simplex iterated since the last pass, to a point it had not held at its last iterations,
  // in a search of no more than kLongSearch passes.
  bool progressed(const ClpSimplex& model);

  // The model the guard was put on; Clp's presolved copy is another.
  const ClpSimplex* top_;
  const ClpSimplex* armed_ = nullptr;
  Outcome outcome_ = Outcome::NotRun;
  int endStatus_ = 0;
  int firstIterations_ = 0;  // Clp's count when the crossover started
  int lastIterations_ = 0;
  long passesWithoutProgress_ = 0;
  long passesSinceIteration_ = 0;
  // Hashes of the points of the last iterations that progressed, the oldest replaced first, and their count.
  std::vector<std::uint64_t> pointsHeld_;
  std::size_t newPoints_ = 0;
  // The barrier point, and the same in the simplex's own units (its working solution, columns then rows).
  std::vector<double> x_, activity_, dual_, reducedCost_, working_;
};

}  // namespace qvx::engine
