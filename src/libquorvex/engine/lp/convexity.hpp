// Whether a quadratic objective is convex, checked before any engine sees it.
#pragma once

#include <optional>
#include <string>

#include "engine/lp/dense_newton.hpp"
#include "engine/shared/quadratic.hpp"

namespace qvx::engine {

// Empty when sense * Q is positive semidefinite; otherwise a sentence saying why not. Throws Error(QVX_NOMEMORY)
// when a connected block of Q needs more memory to factorise than the check allows itself. Where Q is dense over the
// columns it has entries in and splits there into a non-negative diagonal plus a product of low rank, which shows it
// convex, that split goes to split (where given).
std::string convexityViolation(const LowerTriangle& q, int sense, std::optional<ColumnSplit>* split = nullptr);

}  // namespace qvx::engine
