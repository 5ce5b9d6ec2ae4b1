// What a solve may start from: values the user gave before it, for a MIP start or a simplex basis.
#pragma once

#include <vector>

namespace qvx::engine {

struct WarmStart {                     // each member empty when not given
  std::vector<double> start;           // MIP start, per column, QVX_UNDEFINED = no value
  std::vector<int> colBasis, rowBasis; // basis statuses as the ColBasis/RowBasis attributes show them
};

}  // namespace qvx::engine
