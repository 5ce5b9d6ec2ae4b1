/*
 * Translates a Problem into the ConicForm of equalities over nonnegative columns and semidefinite
 * blocks, and records in a FormMap where each model column and row went. Builder shifts or mirrors
 * bounded columns, adds slack columns for inequalities, gives each semidefinite variable a block,
 * and turns convex quadratic parts into 2x2 blocks. keptParts, zeroObjective and packedEntry then
 * serve the engines on the finished form.
 */
#include "engine/sdp/sdp_form.hpp"

#include <cmath>

#include "core/error.hpp"
#include "engine/sdp/sdp_squares.hpp"

namespace qvx::engine {

namespace {

// Returns a copy with every value times factor, used for a row's sign and the objective's sense.
QuadTerms scaled(const QuadTerms& t, double factor) {
  QuadTerms s = t;
  for (double& v : s.val) v *= factor;
  return s;
}

class Builder {
 public:
  Builder(const Problem& p, ConicForm& f, FormMap& m, const Progress* stop) : p_(p), f_(f), m_(m), stop_(stop) {}

  // columns() and blocks() must run first, since addVar reads m_.cols and addMatrix reads
  // m_.block; when rows() stops early the objective is never added.
  bool build() {
    columns();
    blocks();
    if (!rows()) return false;
    objective();
    return true;
  }

 private:
  int newRow(double rhs) {
    f_.rows.emplace_back();
    f_.rows.back().rhs = rhs;
    return static_cast<int>(f_.rows.size()) - 1;
  }
  int newCol(bool free = false) {
    f_.free.push_back(free);
    return f_.numCols() - 1;
  }
  // row -1 is the objective.
  ConicForm::Row& rowAt(int row) { return row < 0 ? f_.objective : f_.rows[row]; }
  void put(int row, int col, double v) { rowAt(row).lp.emplace_back(col, v); }
  void putSdp(int row, int block, int pos, double v) { rowAt(row).sdp.push_back({block, pos, v}); }
  // Substitutes model column j = base + sign * x[pos]; the base term moves to the right-hand side,
  // or to the constant for the objective. E.g. coef 2 and base 3 lower a row's rhs by 6 but raise
  // the constant by 6.
  void addVar(int row, Index j, double coef) {
    const FormMap::Column& c = m_.cols[j];
    (row < 0 ? f_.constant : f_.rows[row].rhs) += (row < 0 ? coef : -coef) * c.base;
    if (c.pos >= 0) put(row, c.pos, coef * c.sign);
  }
  void addVars(int row, const SparseVec& v, double factor) {
    for (std::size_t k = 0; k < v.ind.size(); ++k) addVar(row, v.ind[k], factor * v.val[k]);
  }
  // Packs each entry by row, e.g. entry (2,1) lands at 3 + 1 = 4; a block of -1 marks a
  // dimension-0 variable and adds nothing.
  void addMatrix(int row, int block, const SymMatrix& m, double factor) {
    if (block < 0) return;
    for (std::size_t k = 0; k < m.val.size(); ++k)
      putSdp(row, block, m.row[k] * (m.row[k] + 1) / 2 + m.col[k], factor * m.val[k]);
  }
  int newBlock(int dim) {
    f_.blockDim.push_back(dim);
    return static_cast<int>(f_.blockDim.size()) - 1;
  }
  // A nonnegative column at most width, through one more row col + s = width.
  int boundedCol(double width) {
    // E.g. width 3: col + s = 3 with both nonnegative keeps col in [0, 3].
    const int col = newCol(), r = newRow(width);
    put(r, col, 1.0);
    put(r, newCol(), 1.0);
    return col;
  }

  void columns() {
    m_.cols.resize(p_.numCols());
    for (Index j = 0; j < p_.numCols(); ++j) {
      FormMap::Column& c = m_.cols[j];
      const double lb = p_.lb[j], ub = p_.ub[j];
      // A fixed column keeps only its base; a lower bound shifts the column, an upper-only bound
      // mirrors it with sign -1, and a column without bounds stays free for the presolve.
      if (!isInfinite(lb) && lb == ub) {
        c.base = lb;
      } else if (!isInfinite(lb)) {
        c.base = lb;
        c.pos = isInfinite(ub) ? newCol() : boundedCol(ub - lb);
      } else if (!isInfinite(ub)) {
        c.base = ub;
        c.pos = newCol();
        c.sign = -1.0;
      } else {
        c.pos = newCol(true);
      }
    }
  }

  void blocks() {
    for (const PsdVariable& v : p_.psdVars) m_.block.push_back(v.obj.dim > 0 ? newBlock(v.obj.dim) : -1);
  }

  // The equality row for lb <= expression <= ub, with a slack for an inequality.
  int rowFor(double lb, double ub) {
    // Upper side only gives expr + s = ub; a finite lower side gives expr - s = lb, with s at most
    // ub - lb when ub is finite.
    if (lb == ub) return newRow(lb);
    if (isInfinite(lb)) {
      const int r = newRow(ub);
      put(r, newCol(), 1.0);
      return r;
    }
    const int r = newRow(lb);
    put(r, isInfinite(ub) ? newCol() : boundedCol(ub - lb), -1.0);
    return r;
  }

  // Each square (f'x)^2 / d(x) becomes a 2x2 block Z with Z00 = d(x), Z10 = f'x; its Z11 enters the owner row.
  void addSquares(int owner, const SquareSum& s) {
    // Z psd gives Z00 * Z11 >= Z10^2, so Z11 bounds (f'x)^2 / d(x) from above; row r0 sets Z00 =
    // divisorConst + divisor'x.
    for (const SparseVec& f : s.squares) {
      const int b = newBlock(2);
      const int r0 = newRow(s.divisorConst);
      putSdp(r0, b, 0, 1.0);
      addVars(r0, s.divisor, -1.0);
      const int r1 = newRow(0.0);
      // Position 1 is off-diagonal and counts twice, so 0.5 yields Z10 = f'x.
      putSdp(r1, b, 1, 0.5);
      addVars(r1, f, -1.0);
      putSdp(owner, b, 2, 1.0);
    }
    addVars(owner, s.extra, 1.0);
  }

  [[noreturn]] void refuse(Index i, const std::string& why) {
    throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE,
                "No solver available: quadratic constraint '" + p_.rowNames[i] + "' " + why);
  }

  // The row's quadratic part as squares, with sign -1 when the row is negated to make it a '<' row.
  SquareSum quadraticPart(Index i, const QuadTerms& terms, double& sign) {
    SquareSum s;
    const double lb = p_.rowLb[i], ub = p_.rowUb[i];
    if (!isInfinite(lb) && !isInfinite(ub)) {
      if (convexSquares(terms, s).empty() && s.squares.empty()) return s;  // the terms cancel out
      refuse(i, lb == ub ? "is an equality with quadratic terms" : "has two sides and quadratic terms");
    }
    // Only one side is finite here; a lower-only row is negated so that its quadratic part is
    // bounded above.
    sign = isInfinite(lb) ? 1.0 : -1.0;
    const QuadTerms q = scaled(terms, sign);
    bool linearPart = false;
    for (auto k = p_.rowStart[i]; k < p_.rowStart[i + 1]; ++k) linearPart = linearPart || p_.rowVal[k] != 0.0;
    // Only a row with no nonzero linear coefficient and a zero finite side goes to coneSquares,
    // which also receives the column bounds.
    const std::string why = linearPart || (sign > 0 ? ub : lb) != 0.0 ? convexSquares(q, s)
                                                                      : coneSquares(q, p_.lb, p_.ub, s);
    if (!why.empty()) refuse(i, why);
    return s;
  }

  // False when the solve must stop before all rows are in: dense rows over large blocks take seconds.
  bool rows() {
    m_.row.assign(p_.numRows(), -1);
    m_.rowSign.assign(p_.numRows(), 1.0);
    auto quad = p_.quadRows.begin();
    auto psd = p_.psdRows.begin();
    for (Index i = 0; i < p_.numRows(); ++i) {
      if (stop_ && stop_->mustStop()) return false;
      // quadRows and psdRows are walked in step with i, so each must be sorted by row with at most
      // one entry per row; skipped rows still advance them.
      const bool hasQuad = quad != p_.quadRows.end() && quad->row == i;
      const bool hasPsd = psd != p_.psdRows.end() && psd->row == i;
      double lb = p_.rowLb[i], ub = p_.rowUb[i], sign = 1.0;
      if (isInfinite(lb) && isInfinite(ub)) {
        quad += hasQuad;
        psd += hasPsd;
        continue;
      }
      SquareSum squares;
      if (hasQuad) squares = quadraticPart(i, (quad++)->terms, sign);
      // E.g. [3, inf) becomes (-inf, -3]; the linear coefficients below take the same sign.
      if (sign < 0) {
        const double low = lb;
        lb = -ub;
        ub = -low;
      }
      const int r = m_.row[i] = rowFor(lb, ub);
      m_.rowSign[i] = sign;
      for (auto k = p_.rowStart[i]; k < p_.rowStart[i + 1]; ++k) addVar(r, p_.rowInd[k], sign * p_.rowVal[k]);
      if (hasPsd) {
        for (std::size_t k = 0; k < psd->var.size(); ++k) addMatrix(r, m_.block[psd->var[k]], psd->coef[k], 1.0);
        ++psd;
      }
      addSquares(r, squares);
    }
    return true;
  }

  void objective() {
    const double sense = p_.sense;
    // Scaling by sense makes the form always minimise, so the quadratic objective must be convex
    // after that scaling.
    f_.constant += sense * p_.objConst;
    for (Index j = 0; j < p_.numCols(); ++j)
      if (p_.obj[j] != 0.0) addVar(-1, j, sense * p_.obj[j]);
    for (std::size_t k = 0; k < p_.psdVars.size(); ++k) addMatrix(-1, m_.block[k], p_.psdVars[k].obj, sense);
    if (p_.qobj.empty()) return;
    SquareSum s;
    const std::string why = convexSquares(scaled(p_.qobj, sense), s);
    if (!why.empty())
      throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE,
                  std::string("No solver available: the quadratic objective ") +
                      (sense > 0 ? "is not convex" : "is not concave, as maximisation needs"));
    addSquares(-1, s);
  }

  const Problem& p_;
  ConicForm& f_;
  FormMap& m_;
  const Progress* stop_;
};

}  // namespace

bool buildForm(const Problem& p, ConicForm& form, FormMap& map, const Progress* stop) {
  return Builder(p, form, map, stop).build();
}

KeptParts keptParts(const ConicForm& f, double tol) {
  std::vector<char> colUsed(f.numCols(), 0);
  // A column is used when the objective or any row has a nonzero coefficient on it, so a column
  // with only a cost is still kept.
  for (const auto& [c, v] : f.objective.lp)
    if (v != 0.0) colUsed[c] = 1;
  KeptParts k;
  for (const ConicForm::Row& r : f.rows) {
    bool used = false;
    for (const auto& [c, v] : r.lp)
      if (v != 0.0) used = (colUsed[c] = 1);
    for (const auto& e : r.sdp) used = used || e.val != 0.0;
    // Kept rows are numbered densely in order; an all-zero row makes the model infeasible only if
    // its |rhs| exceeds tol.
    k.row.push_back(used && !r.removed ? k.m++ : -1);
    if (!used && !r.removed && std::fabs(r.rhs) > tol) k.emptyRowInfeasible = true;
  }
  for (int j = 0; j < f.numCols(); ++j) k.col.push_back(colUsed[j] && !f.free[j] ? k.n++ : -1);
  return k;
}

bool zeroObjective(const ConicForm& f) {
  for (const auto& [c, v] : f.objective.lp)
    if (v != 0.0) return false;
  for (const auto& e : f.objective.sdp)
    if (e.val != 0.0) return false;
  return true;
}

std::pair<int, int> packedEntry(int pos) {
  // The square root inverts r*(r+1)/2 and the loops correct rounding; e.g. pos 4: (sqrt(33) - 1) /
  // 2 = 2.37, so r = 2 and the column is 4 - 3 = 1.
  int r = static_cast<int>((std::sqrt(8.0 * pos + 1.0) - 1.0) / 2.0);
  while (r * (r + 1) / 2 > pos) --r;
  while ((r + 1) * (r + 2) / 2 <= pos) ++r;
  return {r, pos - r * (r + 1) / 2};
}

}  // namespace qvx::engine
