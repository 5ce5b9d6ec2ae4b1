// The least-squares solution of least norm of a small dense square system, through LAPACK's SVD: a KKT system whose
// Hessian is singular on its free columns, or whose rows depend on each other, is singular but consistent, and still
// has one answer of its own to give.
#pragma once

#include <vector>

namespace qvx::engine {

// Solves k z = rhs (k of order dim, column-major; both are overwritten) for the z of least norm after equilibrating
// k's rows and then its columns to a largest entry of 1, so that singular values below 1e-12 of the largest, taken
// as zero, are those of the system's structure rather than of its units. z replaces rhs. False where LAPACK fails.
bool leastNormSolve(int dim, std::vector<double>& k, std::vector<double>& rhs);

}  // namespace qvx::engine
