// The dense trailing block of the barrier's KKT factorisation, factorised in panels with BLAS.
//
// Clp eliminates the sparse part of a KKT system itself and hands the block that is left, dense, to its own
// recursive LDL' on 16 x 16 blocks, whose inner products run far below what the processor does with BLAS; on large
// QPs that block is most of the barrier's time, and nothing could stop it once begun. This one accepts and drops
// pivots by Clp's rules, leaves its result where and as Clp's dense solve reads it, and asks between panels whether
// it must stop.
#pragma once

#include <functional>

namespace qvx::engine {

// Clp's rules for the block's pivots: pivot i must be at most -dropValue below firstPositive and at least dropValue
// from there on; any other is dropped (its inverse is stored as 0 and its column of L is zero).
struct PivotRules {
  double dropValue;
  int firstPositive;
};

struct DenseLdlOutcome {
  bool stopped = false;  // stopDue said so: the block holds no factor
  int dropped = 0;
  double largestPivot = 0.0;  // in magnitude, over the pivots kept
  double smallestPivot = 0.0;
};

// Entries of ClpCholeskyDense's storage for a block of order n: its stripe for the copy in, then the blocks.
long denseLdlSpace(int n);

// Factorises the symmetric block of order n that Clp leaves in `region` after its sparse part: the strict lower
// triangle column by column (n (n - 1) / 2 entries), with the diagonal in `diagonal`. On return `region`
// (denseLdlSpace(n) entries) holds L as ClpCholeskyDense lays it out and `diagonal` the inverse pivots; dropped[i]
// is set to 2 for each dropped pivot i. stopDue is asked every few tens of milliseconds of work. Throws
// std::bad_alloc before it changes anything when its working copy of the block does not fit in memory.
DenseLdlOutcome factorDenseLdl(double* region, double* diagonal, int n, const PivotRules& rules, int* dropped,
                               const std::function<bool()>& stopDue);

}  // namespace qvx::engine
