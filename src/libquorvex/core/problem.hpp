// A complete, self-contained copy of one model's content, in flat arrays.
//
// The store turns itself into a Problem when a solve, a file write or an IIS run needs the whole model at
// once, and builds itself from one after a file read. Engines and file formats see only this type, never
// the store, so each can be written and tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

using Index = std::int32_t;

// A bound whose magnitude is at least this is an open side.
constexpr double kInfinity = 1e20;

inline bool isInfinite(double v) { return v >= kInfinity || v <= -kInfinity; }

enum class RowKind : std::uint8_t { Linear = 0, Quadratic = 1, Psd = 2 };

// Sparse terms c * x_i * x_j, kept exactly as the caller gave them (no halving, no doubling,
// both (i,j) and (j,i) and repeats possible).
struct QuadTerms {
  std::vector<Index> row, col;
  std::vector<double> val;
  std::size_t size() const { return val.size(); }
  bool empty() const { return val.empty(); }
};

// A symmetric matrix by its lower triangle (i >= j), one entry per position, in column-major order.
struct SymMatrix {
  Index dim = 0;
  std::vector<Index> row, col;  // row[k] >= col[k]
  std::vector<double> val;
};

struct SosSet {
  int type = 1;  // 1 or 2
  std::vector<Index> ind;
  std::vector<double> weight;
};

// binvar == binval implies  sum(val * x[ind]) sense rhs.
struct Indicator {
  std::string name;
  Index binvar = -1;
  int binval = 1;
  std::vector<Index> ind;
  std::vector<double> val;
  char sense = '<';  // '<', '>' or '='
  double rhs = 0.0;
};

struct PsdVariable {
  std::string name;
  SymMatrix obj;  // objective coefficient matrix, <C, X>
};

// The semidefinite part of one row: sum over k of <coef[k], X_{var[k]}>.
struct PsdRowPart {
  Index row = -1;
  std::vector<Index> var;
  std::vector<SymMatrix> coef;
};

struct QuadRowPart {
  Index row = -1;
  QuadTerms terms;  // with i <= j as stored by the caller
};

struct Problem {
  std::string name;
  int sense = 1;  // 1 minimise, -1 maximise
  double objConst = 0.0;

  // Columns. Bounds use +-kInfinity for open sides; vtype is one of C B I S N.
  std::vector<double> obj, lb, ub;
  std::vector<char> vtype;
  std::vector<std::string> colNames;

  // Rows, one index space for linear, quadratic and semidefinite rows. Each row is lb <= a'x (+ ...) <= ub;
  // a quadratic row's sense '<' is [-inf, rhs], '>' [rhs, inf], '=' [rhs, rhs].
  // The linear parts are in compressed row form: row i owns rowStart[i] .. rowStart[i+1].
  std::vector<RowKind> rowKind;
  std::vector<double> rowLb, rowUb;
  std::vector<std::int64_t> rowStart{0};
  std::vector<Index> rowInd;
  std::vector<double> rowVal;
  std::vector<std::string> rowNames;

  std::vector<QuadRowPart> quadRows;  // ascending row
  std::vector<PsdRowPart> psdRows;    // ascending row

  QuadTerms qobj;  // objective += sum val * x_row * x_col

  std::vector<SosSet> sos;
  std::vector<Indicator> indicators;
  std::vector<PsdVariable> psdVars;

  Index numCols() const { return static_cast<Index>(obj.size()); }
  Index numRows() const { return static_cast<Index>(rowLb.size()); }
  bool hasIntegers() const {
    for (char t : vtype)
      if (t != 'C') return true;
    return false;
  }
};

// What a simplex solve leaves beside its basis for a re-solve from it to skip computing anew, each part empty when
// the solve left none: the dual simplex's pricing weights of the basic columns and rows (0 for the others and where
// none is known), in the engine's scaling, and the scale factors of the rows and columns of the matrix.
struct SimplexState {
  std::vector<double> colWeights, rowWeights;
  std::vector<double> colScale, rowScale;
};

// What a solve or a file of solution data leaves behind. Sizes follow the problem it belongs to.
struct Solution {
  int status = 0;  // 0 unknown, 1 optimal, 2 infeasible, 3 unbounded, 4 infeasible or unbounded, 5 sub-optimal
  bool hasSolution = false;
  // A stopped solve proved dualObjVal, which is then readable without a point too; one that proved none reports
  // the infinite bound (-inf when minimising) beside its point.
  bool hasBound = false;
  double objVal = 0.0, dualObjVal = 0.0;
  double gapAbs = 0.0, gapRel = 0.0;
  std::vector<double> x, dual, reducedCost, activity;
  std::vector<int> colBasis, rowBasis;            // 0 basic-free, 1 basic, 2 at upper, 3 at lower (slack convention)
  SimplexState simplex;                           // not a result: it starts the next solve
  std::vector<std::vector<double>> pool;          // MIP solutions, best first; pool[0] == x
  std::vector<double> primalRay, dualRay;         // empty when absent
  std::vector<std::vector<double>> psdX;          // per semidefinite variable, dim*dim row-major
  std::int64_t spxIters = 0, ipmIters = 0;
  double presolveTime = 0.0, solverTime = 0.0, totalTime = 0.0;
};

}  // namespace qvx
