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
  for (int j = 0; j < ncol; ++j) model.setColumnStatus(j, column[colBasis[j]]);
  for (int i = 0; i < nrow; ++i) model.setRowStatus(i, row[rowBasis[i]]);
  return true;
}

}  // namespace qvx::engine
