// The factorisation behind Clp's barrier on a quadratic objective: Clp's own KKT factorisation, filled without the
// check that makes it quadratic in the size.
//
// For a quadratic objective Clp always factorises the whole KKT system (columns, row slacks and rows) with a plain
// ClpCholeskyBase. The installed engine is built with its assertions on, and when the system is reordered (every
// model of more than six rows), the fill of each row of the KKT matrix ends by checking that the whole work vector
// is zero again: O(dimension) per row, O(dimension^2) per factorisation, most of the barrier's time on large QPs.
// This class fills the same values into the same places and finishes as Clp does, leaving the check out; every
// other case is Clp's own code. The interposer (set_cholesky.cpp) puts it in place of the plain one.
#pragma once

#include <ClpCholeskyBase.hpp>

class CoinPackedMatrix;

namespace qvx::engine {

class KktCholesky : public ClpCholeskyBase {
 public:
  // Takes over the settings of fresh, a KKT factorisation that has not yet seen a model (Clp's copy constructor
  // cannot copy one).
  explicit KktCholesky(ClpCholeskyBase& fresh);

  int factorize(const CoinWorkDouble* diagonal, int* rowsDropped) override;
  ClpCholeskyBase* clone() const override { return new KktCholesky(*this); }

 private:
  bool permuted() const;
  // Fills the KKT matrix of a quadratic objective in its reordered form; returns the largest magnitude seen.
  CoinWorkDouble fillQuadratic(const CoinWorkDouble* diagonal, const CoinPackedMatrix& quadratic);
  // Factorises the filled matrix; returns the number of pivots it had to drop.
  int factorizeFilled(CoinWorkDouble largest);
};

}  // namespace qvx::engine
