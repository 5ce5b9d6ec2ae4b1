#include "engine/sdp/anderson.hpp"

#include <algorithm>
#include <cmath>

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
}

namespace qvx::engine {

namespace {

constexpr int kOne = 1;

// A step whose coefficients exceed this leans on differences that nearly cancel: the model is not trusted there.
constexpr double kMaxCoefficient = 1e3;
// Tikhonov term relative to the Gram matrix's mean diagonal, for differences that are nearly dependent.
constexpr double kRidge = 1e-10;

double dot(const double* a, const double* b, std::size_t n) {
  const int len = static_cast<int>(n);
  return ddot_(&len, a, &kOne, b, &kOne);
}

// Solves the k x k symmetric positive definite system a x = b in place (Cholesky, row-major); false when a is not
// positive definite in working precision.
bool choleskySolve(std::vector<double> a, int k, std::vector<double>& b) {
  for (int c = 0; c < k; ++c) {
    double d = a[c * k + c];
    for (int t = 0; t < c; ++t) d -= a[c * k + t] * a[c * k + t];
    if (!(d > 0.0)) return false;
    d = std::sqrt(d);
    a[c * k + c] = d;
    for (int r = c + 1; r < k; ++r) {
      double v = a[r * k + c];
      for (int t = 0; t < c; ++t) v -= a[r * k + t] * a[c * k + t];
      a[r * k + c] = v / d;
    }
  }
  for (int r = 0; r < k; ++r) {
    for (int t = 0; t < r; ++t) b[r] -= a[r * k + t] * b[t];
    b[r] /= a[r * k + r];
  }
  for (int r = k - 1; r >= 0; --r) {
    for (int t = r + 1; t < k; ++t) b[r] -= a[t * k + r] * b[t];
    b[r] /= a[r * k + r];
  }
  return true;
}

}  // namespace

Anderson::Anderson(int memory, std::size_t size)
    : memory_(memory),
      size_(size),
      f_(size),
      lastF_(size),
      lastG_(size),
      dF_(size * memory),
      dG_(size * memory),
      gram_(static_cast<std::size_t>(memory) * memory) {}

void Anderson::step(const std::vector<double>& z, std::vector<double>& g) {
  std::vector<double>& f = f_;
  for (std::size_t i = 0; i < size_; ++i) f[i] = g[i] - z[i];
  const double residual = std::sqrt(dot(f.data(), f.data(), size_));
  // An extrapolated point whose residual grew is dropped for the plain step it replaced: near the solution the
  // differences are rounding noise, and extrapolating from them would hold the residual there.
  if (extrapolated_ && !(residual <= lastResidual_)) {
    g = lastG_;
    reset();
    return;
  }
  lastResidual_ = residual;
  extrapolated_ = false;
  if (hasLast_) {
    const int col = next_;
    double* df = &dF_[col * size_];
    double* dg = &dG_[col * size_];
    for (std::size_t i = 0; i < size_; ++i) {
      df[i] = f[i] - lastF_[i];
      dg[i] = g[i] - lastG_[i];
    }
    count_ = std::min(count_ + 1, memory_);
    next_ = (next_ + 1) % memory_;
    for (int j = 0; j < count_; ++j)
      gram_[col * memory_ + j] = gram_[j * memory_ + col] = dot(df, &dF_[j * size_], size_);
  }
  lastF_ = f;
  lastG_ = g;
  hasLast_ = true;
  if (count_ == 0) return;

  const int k = count_;
  std::vector<double> a(static_cast<std::size_t>(k) * k), gamma(k);
  double trace = 0.0;
  const int len = static_cast<int>(size_);
  const double one = 1.0, zero = 0.0, minusOne = -1.0;
  // dF' f: the columns are contiguous, dF_ a size_ x memory column-major matrix.
  dgemv_("T", &len, &k, &one, dF_.data(), &len, f.data(), &kOne, &zero, gamma.data(), &kOne, 1);
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) a[r * k + c] = gram_[r * memory_ + c];
    trace += a[r * k + r];
  }
  if (!(trace > 0.0)) return;
  for (int r = 0; r < k; ++r) a[r * k + r] += kRidge * trace / k;
  if (!choleskySolve(std::move(a), k, gamma)) return;
  for (double c : gamma)
    if (!(std::fabs(c) <= kMaxCoefficient)) return;
  dgemv_("N", &len, &k, &minusOne, dG_.data(), &len, gamma.data(), &kOne, &one, g.data(), &kOne, 1);
  extrapolated_ = true;
}

}  // namespace qvx::engine
