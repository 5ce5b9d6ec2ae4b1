#include "engine/lp/basis.hpp"

namespace qvx::engine {

int userColumnStatus(ClpSimplex::Status s) {
  switch (s) {
    case ClpSimplex::basic: return 1;
    case ClpSimplex::atUpperBound: return 2;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 3;
    default: return 0;
  }
}

int userRowStatus(ClpSimplex::Status s) {
  // Clp describes the row activity; the slack sits at the opposite bound.
  switch (s) {
    case ClpSimplex::basic: return 1;
    case ClpSimplex::atUpperBound: return 3;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 2;
    default: return 0;
  }
}

namespace {

// A nonbasic status at a bound that is infinite (one changed since the basis was taken, or a column added at its
// lower bound that has none) moves to the other bound, or to free.
ClpSimplex::Status atFiniteBound(ClpSimplex::Status s, double lower, double upper) {
  const bool hasLower = lower > -1e30, hasUpper = upper < 1e30;
  if ((s == ClpSimplex::atLowerBound && !hasLower) || (s == ClpSimplex::atUpperBound && !hasUpper))
    return hasLower ? ClpSimplex::atLowerBound : hasUpper ? ClpSimplex::atUpperBound : ClpSimplex::isFree;
  return s;
}

}  // namespace

void readBasis(const ClpSimplex& model, std::vector<int>& colBasis, std::vector<int>& rowBasis) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  colBasis.resize(ncol);
  rowBasis.resize(nrow);
  for (int j = 0; j < ncol; ++j) colBasis[j] = userColumnStatus(model.getColumnStatus(j));
  for (int i = 0; i < nrow; ++i) rowBasis[i] = userRowStatus(model.getRowStatus(i));
}

bool installBasis(ClpSimplex& model, const std::vector<int>& colBasis, const std::vector<int>& rowBasis) {
  const int ncol = model.numberColumns(), nrow = model.numberRows();
  if (static_cast<int>(colBasis.size()) != ncol || static_cast<int>(rowBasis.size()) != nrow) return false;
  int basics = 0;
  for (int v : colBasis) {
    if (v < 0 || v > 3) return false;
    basics += v == 1;
  }
  for (int v : rowBasis) {
    if (v < 0 || v > 3) return false;
    basics += v == 1;
  }
  if (basics != nrow) return false;

  static const ClpSimplex::Status column[] = {ClpSimplex::isFree, ClpSimplex::basic, ClpSimplex::atUpperBound,
                                              ClpSimplex::atLowerBound};
  static const ClpSimplex::Status row[] = {ClpSimplex::isFree, ClpSimplex::basic, ClpSimplex::atLowerBound,
                                           ClpSimplex::atUpperBound};
  model.createStatus();
  for (int j = 0; j < ncol; ++j)
    model.setColumnStatus(j, atFiniteBound(column[colBasis[j]], model.columnLower()[j], model.columnUpper()[j]));
  for (int i = 0; i < nrow; ++i)
    model.setRowStatus(i, atFiniteBound(row[rowBasis[i]], model.rowLower()[i], model.rowUpper()[i]));
  return true;
}

}  // namespace qvx::engine
