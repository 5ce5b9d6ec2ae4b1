// What a solve may start from: values the user gave before it, for a MIP start or a simplex basis, or where the
// last solve of the model ended.
#pragma once

#include <vector>

#include "core/problem.hpp"

namespace qvx::engine {

// Which simplex suits a basis the last solve ended at, by what changed since.
enum class BasisFit {
  Unknown,         // given by the user, or changed in ways that may break either feasibility
  PrimalFeasible,  // only the objective changed or columns were added: the primal simplex goes on from it
  DualFeasible,    // only bounds changed or rows were added: the dual simplex goes on from it
};

struct WarmStart {                     // each member empty when not given
  std::vector<double> start;           // MIP start, per column, QVX_UNDEFINED = no value
  std::vector<int> colBasis, rowBasis; // basis statuses as the ColBasis/RowBasis attributes show them
  SimplexState simplex;                 // what the last solve left with that basis, for the next one
  std::vector<double> lastX, lastDual;  // the point and row multipliers of an optimum at that basis
  BasisFit fit = BasisFit::Unknown;
  bool startIsLastIncumbent = false;   // the start is the last solve's incumbent, not the user's
};

}  // namespace qvx::engine
