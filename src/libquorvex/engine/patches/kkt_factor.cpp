// KktCholesky's numeric factorisation: Clp's own elimination of the sparse part (ClpCholeskyBase::factorizePart2,
// the same arithmetic in the same order), asking between stretches of work whether the solve must stop, and the
// dense block that is left through factorDenseLdl when it is large enough for BLAS to pay.
// ClpCholeskyDense.hpp uses COIN_RESTRICT without the header that defines it.
#include <CoinHelperFunctions.hpp>
#include <ClpCholeskyDense.hpp>
#include <ClpEventHandler.hpp>
#include <ClpInterior.hpp>
#include <new>
#include <type_traits>
#include <vector>

#include "engine/shared/clp_watch.hpp"
#include "engine/patches/dense_ldl.hpp"
#include "engine/patches/kkt_cholesky.hpp"

namespace qvx::engine {

namespace {

static_assert(std::is_same_v<longDouble, double> && std::is_same_v<CoinWorkDouble, double>,
              "the dense block is handed to BLAS as doubles");

// Below this order Clp's own dense factorisation is as fast, and keeps the barrier's path to the last bit.
constexpr int kDenseForBlas = 256;
// Entries of the factor touched between two questions whether the solve must stop: about a millisecond.
constexpr long kWorkBetweenChecks = 1L << 20;

// Clp's test of a pivot: kept (and counted in the range of pivots) or dropped.
struct PivotCheck {
  double dropValue;
  int firstPositive;
  CoinWorkDouble largest = 0.0;
  CoinWorkDouble smallest = COIN_DBL_MAX;
  int dropped = 0;

  // value: the pivot; d: where the pivot goes; returns its inverse, 0 when it is dropped.
  CoinWorkDouble apply(int originalRow, CoinWorkDouble value, longDouble& d, int* rowsDropped) {
    const bool negative = originalRow < firstPositive;
    if (negative ? value <= -dropValue : value >= dropValue) {
      smallest = CoinMin(smallest, CoinAbs(value));
      largest = CoinMax(largest, CoinAbs(value));
      d = value;
      return 1.0 / value;
    }
    rowsDropped[originalRow] = 2;
    d = negative ? -1.0e100 : 1.0e100;
    ++dropped;
    return 0.0;
  }
};

}  // namespace

bool KktCholesky::stopDue() const {
  const auto* query = dynamic_cast<const StopQuery*>(model_->eventHandler());
  return query && query->stopDue();
}

// ClpCholeskyBase::factorizePart2, with clique_, link_ and first as Clp keeps them.
bool KktCholesky::factorizeParts(int* rowsDropped) {
  PivotCheck check{doubleParameters_[10], integerParameters_[34]};
  std::vector<longDouble> d(diagonal_, diagonal_ + numberRows_);
  longDouble* work = workDouble_;
  int* first = workInteger_;
  for (int iRow = 0; iRow < numberRows_; ++iRow) {
    link_[iRow] = -1;
    work[iRow] = 0.0;
    first[iRow] = choleskyStart_[iRow];
  }
  constexpr int kMinClique = 3;
  long workDone = 0;
  int lastClique = -1;
  bool inClique = false, newClique = false, endClique = false;
  int lastRow = 0, nextRow2 = -1;
  for (int iRow = 0; iRow < firstDense_ + 1; ++iRow) {
    if (workDone > kWorkBetweenChecks) {
      if (stopDue()) return false;
      workDone = 0;
    }
    if (iRow < firstDense_) {
      endClique = false;
      if (clique_[iRow] > 0) {
        inClique = true;
        newClique = clique_[iRow] > lastClique;
        endClique = newClique && lastClique > 0;
      } else {
        inClique = false;
        newClique = false;
        endClique = lastClique > 0;
      }
      lastClique = clique_[iRow];
    } else if (inClique) {
      endClique = true;
    } else {
      break;
    }
    if (endClique) {
      // The clique just updated: its block pivot.
      for (int jRow = lastRow; jRow < iRow; ++jRow) {
        int jCount = jRow - lastRow;
        CoinWorkDouble diagonalValue = diagonal_[jRow];
        const CoinBigIndex start = choleskyStart_[jRow];
        const CoinBigIndex end = choleskyStart_[jRow + 1];
        for (int kRow = lastRow; kRow < jRow; ++kRow) {
          --jCount;
          CoinBigIndex get = choleskyStart_[kRow] + jCount;
          const CoinWorkDouble a_jk = sparseFactor_[get];
          const CoinWorkDouble value1 = d[kRow] * a_jk;
          diagonalValue -= a_jk * value1;
          for (CoinBigIndex j = start; j < end; ++j) sparseFactor_[j] -= value1 * sparseFactor_[++get];
          workDone += end - start;
        }
        diagonalValue = check.apply(permute_[jRow], diagonalValue, d[jRow], rowsDropped);
        diagonal_[jRow] = diagonalValue;
        for (CoinBigIndex j = start; j < end; ++j) sparseFactor_[j] *= diagonalValue;
      }
      if (nextRow2 >= 0) {
        for (int jRow = lastRow; jRow < iRow - 1; ++jRow) link_[jRow] = jRow + 1;
        link_[iRow - 1] = link_[nextRow2];
        link_[nextRow2] = lastRow;
      }
    }
    if (iRow == firstDense_) break;
    if (newClique) lastRow = iRow;
    // Every column L[*, kRow] that touches L[*, iRow].
    CoinWorkDouble diagonalValue = diagonal_[iRow];
    int nextRow = link_[iRow];
    while (nextRow >= 0) {
      const int kRow = nextRow;
      nextRow = link_[kRow];
      int k = first[kRow];
      const int end = choleskyStart_[kRow + 1];
      const CoinWorkDouble a_ik = sparseFactor_[k++];
      const CoinWorkDouble value1 = d[kRow] * a_ik;
      first[kRow] = k;
      diagonalValue -= value1 * a_ik;
      const int offset = indexStart_[kRow] - choleskyStart_[kRow];
      workDone += end - k;
      if (k >= end) continue;
      const int jRow = choleskyRow_[k + offset];
      if (clique_[kRow] < kMinClique) {
        link_[kRow] = link_[jRow];
        link_[jRow] = kRow;
        for (; k < end; ++k) work[choleskyRow_[k + offset]] += sparseFactor_[k] * value1;
      } else {
        CoinBigIndex currentIndex = k + offset;
        const int linkSave = link_[jRow];
        link_[jRow] = kRow;
        work[kRow] = value1;
        const int last = kRow + clique_[kRow];
        for (int kkRow = kRow + 1; kkRow < last; ++kkRow) {
          const CoinBigIndex j = first[kkRow];
          const CoinWorkDouble a = sparseFactor_[j];
          const CoinWorkDouble dValue = d[kkRow] * a;
          diagonalValue -= a * dValue;
          work[kkRow] = dValue;
          ++first[kkRow];
          link_[kkRow - 1] = kkRow;
        }
        nextRow = link_[last - 1];
        link_[last - 1] = linkSave;
        const int length = end - k;
        for (int i = 0; i < length; ++i) {
          const int lRow = choleskyRow_[currentIndex++];
          CoinWorkDouble t0 = work[lRow];
          for (int kkRow = kRow; kkRow < last; ++kkRow) t0 += work[kkRow] * sparseFactor_[first[kkRow] + i];
          work[lRow] = t0;
        }
        workDone += static_cast<long>(length) * (last - kRow);
      }
    }
    const int start = choleskyStart_[iRow];
    const int end = choleskyStart_[iRow + 1];
    int currentIndex = indexStart_[iRow];
    if (inClique) {
      diagonal_[iRow] = diagonalValue;
      nextRow2 = -1;
      const int get = start + clique_[iRow] - 1;
      if (get < end) {
        nextRow2 = choleskyRow_[currentIndex + get - start];
        first[iRow] = get;
      }
      for (int j = start; j < end; ++j) {
        const int kRow = choleskyRow_[currentIndex++];
        sparseFactor_[j] -= work[kRow];
        work[kRow] = 0.0;
      }
    } else {
      diagonalValue = check.apply(permute_[iRow], diagonalValue, d[iRow], rowsDropped);
      diagonal_[iRow] = diagonalValue;
      if (start < end) {
        const int nextRow = choleskyRow_[currentIndex];
        link_[iRow] = link_[nextRow];
        link_[nextRow] = iRow;
        for (int j = start; j < end; ++j) {
          const int jRow = choleskyRow_[currentIndex++];
          const CoinWorkDouble value = sparseFactor_[j] - work[jRow];
          work[jRow] = 0.0;
          sparseFactor_[j] = diagonalValue * value;
        }
      }
    }
    workDone += end - start;
  }
  integerParameters_[20] += check.dropped;
  if (firstDense_ < numberRows_) {
    updateDense(d.data(), first);
    if (stopDue()) return false;
    if (!factorizeDense(check.largest, check.smallest, rowsDropped)) return false;
  }
  doubleParameters_[3] = check.largest;
  doubleParameters_[4] = check.smallest;
  return true;
}

// The end of ClpCholeskyBase::factorizePart2: the block left after the sparse part, with the rows of the KKT system
// (positive pivots) after its columns and slacks.
bool KktCholesky::factorizeDense(CoinWorkDouble& largest, CoinWorkDouble& smallest, int* rowsDropped) {
  const int nDense = numberRows_ - firstDense_;
  int firstPositive = integerParameters_[34];
  for (int iRow = firstDense_; iRow < numberRows_; ++iRow)
    if (permute_[iRow] >= firstPositive) {
      firstPositive = iRow - firstDense_;
      break;
    }
  std::vector<int> dropped(nDense, 0);
  bool done = false;
  if (nDense >= kDenseForBlas) {
    try {
      const DenseLdlOutcome out =
          factorDenseLdl(sparseFactor_ + (sizeFactor_ - denseLdlSpace(nDense)), diagonal_ + firstDense_, nDense,
                         {doubleParameters_[10], firstPositive}, dropped.data(), [this] { return stopDue(); });
      if (out.stopped) return false;
      largest = CoinMax(largest, out.largestPivot);
      smallest = CoinMin(smallest, out.smallestPivot);
      integerParameters_[20] += out.dropped;
      done = true;
    } catch (const std::bad_alloc&) {
      // No room for the working copy: Clp's own factorisation works in place.
    }
  }
  if (!done) {
    ClpCholeskyDense dense;
    dense.reserveSpace(this, nDense);
    dense.setDoubleParameter(3, largest);
    dense.setDoubleParameter(4, smallest);
    dense.setDoubleParameter(10, doubleParameters_[10]);
    dense.setIntegerParameter(20, 0);
    dense.setIntegerParameter(34, firstPositive);
    dense.factorizePart2(dropped.data());
    largest = dense.getDoubleParameter(3);
    smallest = dense.getDoubleParameter(4);
    integerParameters_[20] += dense.getIntegerParameter(20);
  }
  for (int iRow = firstDense_; iRow < numberRows_; ++iRow) rowsDropped[permute_[iRow]] = dropped[iRow - firstDense_];
  return true;
}

}  // namespace qvx::engine
