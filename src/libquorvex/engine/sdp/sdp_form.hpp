// A model in the semidefinite engine's primal standard form, and how the user's model maps onto it:
//   min  c'x + sum_b <C_b, Z_b> + constant   s.t.  a_i'x + sum_b <A_ib, Z_b> = rhs_i,  x >= 0,  Z_b psd.
#pragma once

#include <utility>
#include <vector>

#include "core/problem.hpp"
#include "engine/shared/progress.hpp"

namespace qvx::engine {

struct ConicForm {
  struct SdpEntry {
    int block;
    int pos;     // packed lower triangle by rows: (r, c), r >= c -> r*(r+1)/2 + c
    double val;  // the matrix entry; an off-diagonal one counts twice in <A, Z>
  };
  struct Row {
    double rhs = 0.0;
    std::vector<std::pair<int, double>> lp;  // (column, coefficient), at most one entry per column
    std::vector<SdpEntry> sdp;
    bool removed = false;  // eliminated with a free column
  };
  std::vector<Row> rows;
  Row objective;             // its lp part holds the costs
  std::vector<char> free;    // per column: free in sign (eliminated before the solve)
  std::vector<int> blockDim;
  double constant = 0.0;
  int numCols() const { return static_cast<int>(free.size()); }
};

struct FormMap {
  // Model column j is base + sign * x[pos]; a fixed column has pos -1.
  struct Column {
    double base = 0.0;
    int pos = -1;
    double sign = 1.0;
  };
  std::vector<Column> cols;
  std::vector<int> row;         // the form's row of each model row, -1 for a row without finite sides
  std::vector<double> rowSign;  // -1 where a '>' quadratic row was negated into a '<' one
  std::vector<int> block;       // the block of each semidefinite variable, -1 for dimension 0
};

// Builds the form of a continuous model whose objective is minimised after multiplying it by p.sense. Throws
// Error(QVX_ABORT_SOLVER_NOT_AVAILABLE) naming the row when a quadratic part is not convex. With a stop given,
// returns false, the form incomplete, when the solve must stop first.
bool buildForm(const Problem& p, ConicForm& form, FormMap& map, const Progress* stop = nullptr);

// The rows and columns an engine gets: an empty row would make its Schur matrix singular, an empty column without
// cost would leave the dual without an interior; free columns are eliminated beforehand.
struct KeptParts {
  std::vector<int> row, col;  // index in the engine, -1 when left out
  int m = 0, n = 0;
  bool emptyRowInfeasible = false;  // a left-out row asks for a nonzero right-hand side (beyond tol)
};
KeptParts keptParts(const ConicForm& f, double tol);

bool zeroObjective(const ConicForm& f);

// (row, column) of a position in a lower triangle packed by rows (SdpEntry::pos).
std::pair<int, int> packedEntry(int pos);

}  // namespace qvx::engine
