#include "engine/lp/normal_equations.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/shared/subnormals_as_zero.hpp"

namespace qvx::engine {

namespace {

// Runs call on the calling thread alone. CHOLMOD spreads parts of its supernodal factorisation over OpenMP threads of
// its own, four whatever thread count the solve was given; within a teams region of one team limited to one thread
// they run on the caller. Nor is a thread pool left behind, which would hang a child process forked from this one at
// its first factorisation: the OpenMP runtime's pool does not survive a fork.
template <class Call>
auto onCallingThread(Call&& call) {
  decltype(call()) result{};
#if defined(_OPENMP)
#pragma omp teams num_teams(1) thread_limit(1)
#endif
  result = call();
  return result;
}

}  // namespace

NormalEquations::NormalEquations(int rows, int cols, std::vector<int> start, std::vector<int> index,
                                 std::vector<double> value)
    : rows_(rows), start_(std::move(start)), index_(std::move(index)), value_(std::move(value)), scaled_(value_) {
  cholmod_start(&common_);
  // Errors come back as statuses; CHOLMOD's own printing would go to the process's standard output.
  common_.print = 0;
  common_.error_handler = nullptr;
  matrix_.nrow = rows;
  matrix_.ncol = cols;
  matrix_.nzmax = value_.size();
  matrix_.p = start_.data();
  matrix_.i = index_.data();
  matrix_.x = scaled_.data();
  matrix_.stype = 0;  // unsymmetric: CHOLMOD orders and factorises M M'
  matrix_.itype = CHOLMOD_INT;
  matrix_.xtype = CHOLMOD_REAL;
  matrix_.dtype = CHOLMOD_DOUBLE;
  matrix_.sorted = 1;
  matrix_.packed = 1;
  if (rows == 0) return;
  factor_ = onCallingThread([this] { return cholmod_analyze(&matrix_, &common_); });
  flops_ = common_.fl;
  factorNonzeros_ = common_.lnz;
  rhs_ = cholmod_allocate_dense(rows, 1, rows, CHOLMOD_REAL, &common_);
  if (!rhs_ && factor_) cholmod_free_factor(&factor_, &common_);
}

NormalEquations::~NormalEquations() {
  cholmod_free_factor(&factor_, &common_);
  cholmod_free_dense(&rhs_, &common_);
  cholmod_free_dense(&solution_, &common_);
  cholmod_free_dense(&workY_, &common_);
  cholmod_free_dense(&workE_, &common_);
  cholmod_finish(&common_);
}

bool NormalEquations::factorize(const double* hinv, double delta) {
  if (rows_ == 0) return true;
  for (std::size_t j = 0; j + 1 < start_.size(); ++j) {
    const double root = std::sqrt(hinv[j]);
    for (int k = start_[j]; k < start_[j + 1]; ++k) scaled_[k] = value_[k] * root;
  }
  double beta[2] = {delta, 0.0};
  const SubnormalsAsZero flush;
  if (!onCallingThread([&] { return cholmod_factorize_p(&matrix_, beta, nullptr, 0, factor_, &common_); }))
    return false;
  return common_.status == CHOLMOD_OK && factor_->minor == factor_->n;
}

bool NormalEquations::solve(double* rhs) {
  if (rows_ == 0) return true;
  const std::size_t rows = factor_->n;
  std::memcpy(rhs_->x, rhs, rows * sizeof(double));
  if (!onCallingThread([this] {
        return cholmod_solve2(CHOLMOD_A, factor_, rhs_, nullptr, &solution_, nullptr, &workY_, &workE_, &common_);
      }))
    return false;
  std::memcpy(rhs, solution_->x, rows * sizeof(double));
  return true;
}

}  // namespace qvx::engine
