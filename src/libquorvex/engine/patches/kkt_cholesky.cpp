#include "engine/patches/kkt_cholesky.hpp"

#include <ClpInterior.hpp>
#include <amd.h>
#include <ClpQuadraticObjective.hpp>
#include <CoinHelperFunctions.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/shared/subnormals_as_zero.hpp"

namespace qvx::engine {

KktCholesky::KktCholesky(ClpCholeskyBase& fresh) {
  setKKT(true);
  setGoDense(fresh.goDense());
  for (int i = 0; i < static_cast<int>(std::size(integerParameters_)); ++i)
    setIntegerParameter(i, fresh.getIntegerParameter(i));
  for (int i = 0; i < static_cast<int>(std::size(doubleParameters_)); ++i)
    setDoubleParameter(i, fresh.getDoubleParameter(i));
}

// Clp's order() for a KKT system of more than six rows: preOrder's pattern, then the ordering; the one change is
// the ordering of a pattern with a dense row.
int KktCholesky::order(ClpInterior* model) {
  if (!doKKT_ || model->numberRows() <= 6) return ClpCholeskyBase::order(model);
  model_ = model;
  if (preOrder(true, true, true)) return -1;
  numberRowsDropped_ = 0;
  std::memset(rowsDropped_, 0, numberRows_);
  if (orderDense()) return 0;
  // Clp's order() would run preOrder again: hand it a clean slate rather than leak the first pattern.
  delete[] choleskyRow_;
  choleskyRow_ = nullptr;
  delete[] choleskyStart_;
  choleskyStart_ = nullptr;
  delete[] rowsDropped_;
  rowsDropped_ = nullptr;
  return ClpCholeskyBase::order(model);
}

bool KktCholesky::orderDense() {
  const int n = numberRows_;
  std::vector<int> degree(n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = choleskyStart_[i] + 1; j < choleskyStart_[i + 1]; ++j) {
      ++degree[i];
      ++degree[choleskyRow_[j]];
    }
  double control[AMD_CONTROL];
  amd_defaults(control);
  // AMD's own test of a dense row.
  const double dense = std::max(16.0, control[AMD_DENSE] * std::sqrt(static_cast<double>(n)));
  if (*std::max_element(degree.begin(), degree.end()) <= dense) return false;
  std::vector<int> permute(n);
  double info[AMD_INFO];
  // AMD orders the pattern of A + A' and skips the diagonal, so the lower triangle serves as it is.
  const int status = amd_order(n, choleskyStart_, choleskyRow_, permute.data(), control, info);
  if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED) return false;
  permute_ = new int[n];
  permuteInverse_ = new int[n];
  std::copy(permute.begin(), permute.end(), permute_);
  for (int k = 0; k < n; ++k) permuteInverse_[permute_[k]] = k;
  delete[] choleskyRow_;
  choleskyRow_ = nullptr;
  delete[] choleskyStart_;
  choleskyStart_ = nullptr;
  return true;
}

// The layout is Clp's: KKT index j < columns is column j, columns + i the slack of row i, columns + rows + i row i.
// Values, the order they are written in, the limits on tiny diagonals and the tail after the fill follow Clp's
// ClpCholeskyBase::factorize, so the factorisation and the barrier's path are the same to the last bit, up to the
// dense block of 256 rows or more, which BLAS factorises in another order (kkt_factor.cpp), and to subnormal
// numbers, which are taken as zero.
int KktCholesky::factorize(const CoinWorkDouble* diagonal, int* rowsDropped) {
  const auto* objective = dynamic_cast<const ClpQuadraticObjective*>(model_->objectiveAsObject());
  const CoinPackedMatrix* quadratic = objective ? objective->quadraticObjective() : nullptr;
  // Without the reordering Clp's fill has no check; linear objectives take the branch that has none either.
  if (!doKKT_ || !quadratic || !permuted()) return ClpCholeskyBase::factorize(diagonal, rowsDropped);
  if (stopped_) return 0;
  CoinZeroN(workDouble_, numberRows_);
  const SubnormalsAsZero flush;
  return factorizeFilled(fillQuadratic(diagonal, *quadratic));
}

void KktCholesky::solve(CoinWorkDouble* region) {
  if (stopped_)
    CoinZeroN(region, numberRows_);
  else
    ClpCholeskyBase::solve(region);
}

bool KktCholesky::permuted() const {
  for (int i = 0; i < numberRows_; ++i)
    if (permute_[i] != i) return true;
  return false;
}

CoinWorkDouble KktCholesky::fillQuadratic(const CoinWorkDouble* diagonal, const CoinPackedMatrix& quadratic) {
  const ClpMatrixBase& a = *model_->clpMatrix();
  const CoinBigIndex* colStart = a.getVectorStarts();
  const int* colLength = a.getVectorLengths();
  const int* colRow = a.getIndices();
  const double* colValue = a.getElements();
  const CoinBigIndex* rowStart = rowCopy_->getVectorStarts();
  const int* rowLength = rowCopy_->getVectorLengths();
  const int* rowColumn = rowCopy_->getIndices();
  const double* rowValue = rowCopy_->getElements();
  const CoinBigIndex* qStart = quadratic.getVectorStarts();
  const int* qLength = quadratic.getVectorLengths();
  const int* qIndex = quadratic.getIndices();
  const double* qValue = quadratic.getElements();
  const int rows = model_->numberRows();
  const int columns = model_->numberColumns();
  const int total = columns + rows;
  const CoinWorkDouble delta = model_->delta();
  const CoinWorkDouble delta2 = delta * delta;
  longDouble* work = workDouble_;
  CoinWorkDouble largest = 1.0;

  for (int k = 0; k < numberRows_; ++k) {
    const int original = permute_[k];
    // Entries below the diagonal go to work first, then into the factor's pattern for this row, which covers them.
    auto below = [&](int target, double value) {
      const int at = permuteInverse_[target];
      if (at > k) work[at] = value;
      return at > k;
    };
    if (original < columns) {
      CoinWorkDouble value = diagonal[original];
      if (CoinAbs(value) > 1.0e-100) {
        value = 1.0 / value;
        for (CoinBigIndex j = qStart[original]; j < qStart[original] + qLength[original]; ++j) {
          const int other = qIndex[j];
          if (!below(other, -qValue[j]) && other == original) value += qValue[j];
        }
        largest = CoinMax(largest, CoinAbs(value));
        diagonal_[k] = -value;
        for (CoinBigIndex j = colStart[original]; j < colStart[original] + colLength[original]; ++j)
          if (below(colRow[j] + total, colValue[j])) largest = CoinMax<CoinWorkDouble>(largest, CoinAbs(colValue[j]));
      } else {
        diagonal_[k] = -value;
      }
    } else if (original < total) {
      CoinWorkDouble value = diagonal[original];
      if (CoinAbs(value) > 1.0e-100) {
        value = 1.0 / value;
        largest = CoinMax(largest, CoinAbs(value));
      } else {
        value = 1.0e100;
      }
      diagonal_[k] = -value;
      below(original + rows, -1.0);
    } else {
      diagonal_[k] = delta2;
      const int row = original - total;
      for (CoinBigIndex j = rowStart[row]; j < rowStart[row] + rowLength[row]; ++j)
        if (below(rowColumn[j], rowValue[j])) largest = CoinMax<CoinWorkDouble>(largest, CoinAbs(rowValue[j]));
      below(row + columns, -1.0);
    }
    longDouble* put = sparseFactor_ + choleskyStart_[k];
    const int* which = choleskyRow_ + indexStart_[k];
    const int count = choleskyStart_[k + 1] - choleskyStart_[k];
    for (int j = 0; j < count; ++j) {
      put[j] = work[which[j]];
      work[which[j]] = 0.0;
    }
  }
  return largest;
}

int KktCholesky::factorizeFilled(CoinWorkDouble largest) {
  const int total = model_->numberColumns() + model_->numberRows();
  doubleParameters_[10] = CoinMax<CoinWorkDouble>(1.0e-20, CoinMin<CoinWorkDouble>(largest * 1.0e-20, CHOL_SMALL_VALUE));
  integerParameters_[20] = 0;
  doubleParameters_[3] = 0.0;
  doubleParameters_[4] = COIN_DBL_MAX;
  // Pivots of the first `total` rows (columns and slacks) are negative, those of the rows positive.
  integerParameters_[34] = total;
  std::vector<int> dropped(numberRows_, 0);
  if (!factorizeParts(dropped.data())) {
    stopped_ = true;
    return 0;
  }
  choleskyCondition_ = doubleParameters_[3] / doubleParameters_[4];
  // A dropped pivot is regularised in the next solve: primal side for columns and slacks, dual side for rows.
  CoinWorkDouble* primalR = model_->primalR();
  CoinWorkDouble* dualR = model_->dualR();
  for (int i = 0; i < numberRows_; ++i) {
    rowsDropped_[i] = 0;
    if (i < total)
      primalR[i] = dropped[i] ? doubleParameters_[20] : 0.0;
    else
      dualR[i - total] = dropped[i] ? doubleParameters_[34] : 0.0;
  }
  status_ = 0;
  return integerParameters_[20];
}

}  // namespace qvx::engine
