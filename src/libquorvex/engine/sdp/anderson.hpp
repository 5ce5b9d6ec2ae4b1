// Anderson acceleration of a fixed-point iteration z <- g(z): from the last few steps it extrapolates the point
// whose residual g(z) - z a linear model of them makes smallest. The first-order semidefinite method takes about a
// third fewer iterations with it.
#pragma once

#include <cstddef>
#include <vector>

namespace qvx::engine {

class Anderson {
 public:
  // memory: the number of past steps kept; size: the length of z.
  Anderson(int memory, std::size_t size);

  // Takes z and g = g(z); leaves in g the next point, the extrapolated one or g itself where the extrapolation
  // is not trusted (too few steps, a nearly singular model, coefficients out of scale). Where the last point
  // handed back was extrapolated and its residual is larger than the one before, it hands back the plain step of
  // the previous call instead and starts over.
  void step(const std::vector<double>& z, std::vector<double>& g);

  // Forgets the past steps, as when the map changes.
  void reset() { count_ = 0, hasLast_ = false, extrapolated_ = false; }

 private:
  int memory_;
  std::size_t size_;
  int count_ = 0, next_ = 0;  // columns held, and the one to write next (a ring)
  bool hasLast_ = false;
  bool extrapolated_ = false;  // the last point handed back was extrapolated
  double lastResidual_ = 0.0;  // |g(z) - z| of the last step taken
  std::vector<double> f_;              // this step's g - z
  std::vector<double> lastF_, lastG_;  // f and g of the previous step
  std::vector<double> dF_, dG_;        // memory columns of size_ each: differences of f and g between steps
  std::vector<double> gram_;           // dF' dF, memory x memory
};

}  // namespace qvx::engine
