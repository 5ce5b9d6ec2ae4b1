// The model Cbc branches on: the user's columns and rows first, then the auxiliary columns and rows that carry
// indicators and unbounded semi-continuous variables, plus the branching objects Cbc needs beside integrality.
#pragma once

#include <OsiClpSolverInterface.hpp>
#include <vector>

#include "core/problem.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

struct SosObject {
  int type = 1;
  std::vector<int> members;  // sorted by weight
  std::vector<double> weights;  // strictly increasing
};

struct LotsizeObject {
  int column = -1;
  std::vector<double> ranges;  // [lo0, hi0, lo1, hi1], ascending
};

struct MipModel {
  OsiClpSolverInterface solver;  // always a minimisation: the objective is sense * c
  int userColumns = 0, userRows = 0;
  std::vector<SosObject> sos;
  std::vector<LotsizeObject> lotsizes;
};

// Throws qvx::Error for what cannot be modelled (a non-binary indicator variable, a bad SOS type, ...).
void buildMipModel(const Problem& p, const ColumnData& d, const Settings& s, MipModel& m);

}  // namespace qvx::engine
