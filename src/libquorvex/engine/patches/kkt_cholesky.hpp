// The factorisation behind Clp's barrier on a quadratic objective: Clp's own KKT factorisation, filled without the
// check that makes it quadratic in the size.
//
// For a quadratic objective Clp always factorises the whole KKT system (columns, row slacks and rows) with a plain
// ClpCholeskyBase. The installed engine is built with its assertions on, and when the system is reordered (every
// model of more than six rows), the fill of each row of the KKT matrix ends by checking that the whole work vector
// is zero again: O(dimension) per row, O(dimension^2) per factorisation, most of the barrier's time on large QPs.
// This class fills the same values into the same places and finishes as Clp does, leaving the check out; every
// other case is Clp's own code. The interposer (set_cholesky.cpp) puts it in place of the plain one.
//
// Its ordering too: Clp's minimum-degree ordering of the KKT system takes time quadratic in the size when a row
// is dense (a budget row over every asset, factor rows y = F'x), minutes at 1e5 columns, and it cannot be stopped.
// A system with a dense row is ordered by AMD, which takes dense rows out, orders the rest and puts them last;
// others keep Clp's ordering, and so their pivots.
//
// Its factorisation stops when the solve must: Clp asks its event handler only between iterations, and one
// factorisation of a large system can take seconds. A stopped factorisation leaves no factor; the solves of that
// iteration then give a zero direction, the barrier's step is made zero (barrier_guard.cpp), and the handler ends
// the barrier at the top of the next iteration with its last iterate as it was.
#pragma once

#include <ClpCholeskyBase.hpp>

class CoinPackedMatrix;

namespace qvx::engine {

class KktCholesky : public ClpCholeskyBase {
 public:
  // Takes over the settings of fresh, a KKT factorisation that has not yet seen a model (Clp's copy constructor
  // cannot copy one).
  explicit KktCholesky(ClpCholeskyBase& fresh);

  int order(ClpInterior* model) override;
  int factorize(const CoinWorkDouble* diagonal, int* rowsDropped) override;
  void solve(CoinWorkDouble* region) override;
  ClpCholeskyBase* clone() const override { return new KktCholesky(*this); }

  // A factorisation was stopped: the barrier has no factor from then on and must take no step.
  bool stopped() const { return stopped_; }

 private:
  bool permuted() const;
  // Orders the lower-triangular pattern Clp's preOrder left in choleskyStart_/choleskyRow_ when it has a dense row,
  // as Clp's own ordering would leave it; returns false, the pattern untouched, when there is none.
  bool orderDense();
  // Fills the KKT matrix of a quadratic objective in its reordered form; returns the largest magnitude seen.
  CoinWorkDouble fillQuadratic(const CoinWorkDouble* diagonal, const CoinPackedMatrix& quadratic);
  // Factorises the filled matrix; returns the number of pivots it had to drop.
  int factorizeFilled(CoinWorkDouble largest);
  // Clp's factorizePart2 (kkt_factor.cpp); false when the solve must stop first.
  bool factorizeParts(int* rowsDropped);
  bool factorizeDense(CoinWorkDouble& largest, CoinWorkDouble& smallest, int* rowsDropped);
  // Whether the solve must stop now, as the solve's event handler tells it.
  bool stopDue() const;

  bool stopped_ = false;
};

}  // namespace qvx::engine
