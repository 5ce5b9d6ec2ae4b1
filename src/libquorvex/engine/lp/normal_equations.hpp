// The normal equations of an interior point, M H^-1 M' + delta I, factorised by CHOLMOD's supernodal Cholesky: the
// pattern of M is ordered and analysed once, the values of H^-1 change at every factorisation.
#pragma once

#include <cholmod.h>

#include <vector>

namespace qvx::engine {

class NormalEquations {
 public:
  // M by columns: rows x cols, column j holds index[start[j] .. start[j+1]).
  NormalEquations(int rows, int cols, std::vector<int> start, std::vector<int> index, std::vector<double> value);
  ~NormalEquations();
  NormalEquations(const NormalEquations&) = delete;
  NormalEquations& operator=(const NormalEquations&) = delete;

  // Whether the pattern was analysed: false when CHOLMOD ran out of memory. Without rows there is nothing to factorise.
  bool ready() const { return rows_ == 0 || factor_ != nullptr; }
  // The floating-point operations and the nonzeros of one factorisation, as the analysis counts them.
  double flops() const { return flops_; }
  double factorNonzeros() const { return factorNonzeros_; }
  // Factorises M diag(hinv) M' + delta I; false when it is not numerically positive definite (or memory ran out).
  bool factorize(const double* hinv, double delta);
  // Overwrites rhs (size rows) with the solution of the last factorised system; false when CHOLMOD fails.
  bool solve(double* rhs);

 private:
  cholmod_common common_;
  int rows_;
  double flops_ = 0.0, factorNonzeros_ = 0.0;
  std::vector<int> start_, index_;
  std::vector<double> value_, scaled_;
  cholmod_sparse matrix_{};  // a header over start_, index_ and scaled_
  cholmod_factor* factor_ = nullptr;
  cholmod_dense* rhs_ = nullptr;
  cholmod_dense* solution_ = nullptr;
  cholmod_dense* workY_ = nullptr;
  cholmod_dense* workE_ = nullptr;
};

}  // namespace qvx::engine
