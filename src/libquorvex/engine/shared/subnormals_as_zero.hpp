// Near an interior point's optimum some pivots of its factorisations reach 1e20 and more, and the eliminations
// beneath them make entries of the factor so small that they fall below the normal range of doubles; arithmetic on
// such subnormal numbers is many times slower on x86, and the last factorisations of a barrier took seven times as
// long as the first. Within a factorisation they are taken as zero, far below anything its pivots or the barrier's
// tolerances can see; the thread's own mode is restored after it.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace qvx::engine {

class SubnormalsAsZero {
 public:
#if defined(__SSE__)
  SubnormalsAsZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~SubnormalsAsZero() { _mm_setcsr(saved_); }
  SubnormalsAsZero(const SubnormalsAsZero&) = delete;
  SubnormalsAsZero& operator=(const SubnormalsAsZero&) = delete;

 private:
  static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

}  // namespace qvx::engine
