// Whether a quadratic objective is convex, checked before any engine sees it.
#pragma once

#include <string>

#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// Empty when sense * Q is positive semidefinite; otherwise a sentence saying why not. Throws Error(QVX_NOMEMORY)
// when a connected block of Q needs more memory to factorise than the check allows itself.
std::string convexityViolation(const LowerTriangle& q, int sense);

}  // namespace qvx::engine
