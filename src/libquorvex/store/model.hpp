// The content of one model and what solving it left behind.
//
// Every mutating member validates all of its input before it changes anything and copies what it keeps,
// so a thrown qvx::Error means the model is as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/problem.hpp"
#include "store/input_check.hpp"
#include "store/name_table.hpp"
#include "store/row_matrix.hpp"

namespace qvx {

// What the user gave to start the next solve from.
struct WarmStartData {
  std::vector<double> start;            // empty, or one per column (QVX_UNDEFINED = no value)
  std::vector<int> colBasis, rowBasis;  // empty, or one per column / row
};

// Where the last solve ended, kept across changes to start the next one: the basis (padded as rows and columns are
// added, dropped where a deletion leaves none) and a MIP's incumbent. Never read as a result: reported results
// end with the first change.
struct LastSolve {
  std::vector<int> colBasis, rowBasis;  // empty when the last solve left no basis
  // What else the solve left for the next one: the pricing weights of that basis (0 for added columns and rows) and
  // the scale factors, dropped with the basis and by any change of the matrix.
  SimplexState simplex;
  // The point and row multipliers of an optimum at that basis, kept with it and dropped by a change of the matrix's
  // coefficients: a re-solve reports them where they still hold. Added columns hold the bound their status names,
  // added rows a multiplier of 0.
  std::vector<double> x, dual;
  std::vector<double> incumbent;        // a MIP's last incumbent, one per column (QVX_UNDEFINED for added ones)
  // What the changes since left of the basis's feasibility: the objective alone keeps it primal feasible, bounds
  // and added rows keep it dual feasible.
  bool primalFeasible = false, dualFeasible = false;
};

// Results of the last solve and the last IIS computation.
struct Results {
  bool solved = false;  // a solve ran since the last change
  Solution sol;
  bool hasIIS = false;
  std::vector<int> iisCol, iisRow;
};

// A model's content as raw caller arrays, checked once before anything is appended.
struct ColumnBlock {
  Index n = 0;
  std::int64_t nnz = 0;
  const Index* beg = nullptr;  // n entries; NULL when nnz is 0
  const Index* ind = nullptr;
  const double* val = nullptr;
  const double* obj = nullptr;  // n entries or NULL for the default
  const double* lb = nullptr;
  const double* ub = nullptr;
  const char* vtype = nullptr;
  const char* const* names = nullptr;
};

struct RowBlock {
  Index n = 0;
  std::int64_t nnz = 0;
  const Index* beg = nullptr;
  const Index* ind = nullptr;
  const double* val = nullptr;
  const double* lb = nullptr;  // NULL: no lower bound on any row
  const double* ub = nullptr;
  const char* const* names = nullptr;
};

class Model {
 public:
  explicit Model(const char* name = nullptr);

  // Sizes.
  Index numCols() const { return static_cast<Index>(obj_.size()); }
  Index numRows() const { return static_cast<Index>(rowKind_.size()); }
  Index numQuadRows() const { return static_cast<Index>(quadRows_.size()); }
  Index numPsdRows() const { return static_cast<Index>(psdRows_.size()); }
  Index numSos() const { return static_cast<Index>(sos_.size()); }
  Index numIndicators() const { return static_cast<Index>(indicators_.size()); }
  Index numPsdVars() const { return static_cast<Index>(psdObj_.size()); }
  bool isMip() const;

  // Building.
  void addColumns(const ColumnBlock& b);
  void addRows(const RowBlock& b);
  void addQuadRow(Index nlin, const Index* lind, const double* lval, Index nquad, const Index* qrow,
                  const Index* qcol, const double* qval, char sense, double rhs, const char* name);
  void addPsdVar(Index dim, Index nnz, const Index* pos, const double* val, const char* name);
  void addPsdRow(Index nlin, Index nvar, Index nent, const Index* lind, const double* lval, const Index* varidx,
                 const Index* varbeg, const Index* pos, const double* val, double lb, double ub,
                 const char* name);
  void addSos(Index nsos, Index nnz, const int* types, const Index* beg, const Index* ind, const double* weight);
  void addIndicator(const char* name, Index binvar, int binval, Index nnz, const Index* ind, const double* val,
                    char sense, double rhs);
  void addObjectiveTerms(Index n, const Index* qrow, const Index* qcol, const double* qval);
  void clearQuadObjective();
  void changeCoeffs(Index cnt, const Index* rows, const Index* cols, const double* vals);

  // Deletion: ind holds n indices in any order, without repeats.
  void deleteColumns(Index n, const Index* ind);
  void deleteRows(Index n, const Index* ind);
  void deleteSos(Index n, const Index* ind);
  void deleteIndicators(Index n, const Index* ind);

  // Whole-model exchange.
  Problem toProblem() const;
  static Model fromProblem(Problem&& p);
  // The continuous model left when the discrete choices of x are fixed: integer, semi-continuous and SOS
  // columns, indicator variables and the columns of indicator rows that x switches on are fixed at their
  // values in x; the discrete parts are gone.
  Problem toFixedProblem(const std::vector<double>& x) const;

  // Index checks; each throws the kind's index error.
  void checkCol(Index j) const;
  void checkRow(Index i) const;
  void checkSos(Index s) const;
  void checkIndicator(Index g) const;
  void checkPsdVar(Index k) const;

  // Parts, read by queries and attributes.
  const std::string& name() const { return name_; }
  void setName(const char* name);
  int sense() const { return sense_; }
  void setSense(int sense);
  double objConst() const { return objConst_; }
  void setObjConst(double v);

  const std::vector<double>& obj() const { return obj_; }
  const std::vector<double>& colLb() const { return colLb_; }
  const std::vector<double>& colUb() const { return colUb_; }
  const std::vector<char>& vtype() const { return vtype_; }
  const NameTable& colNames() const { return colNames_; }
  void setObj(Index j, double v);
  void setColLb(Index j, double v);
  void setColUb(Index j, double v);
  void setVtype(Index j, char t);
  void setColName(Index j, const char* name);

  RowKind rowKind(Index i) const { return rowKind_[i]; }
  double rowLb(Index i) const { return rowLb_[i]; }
  double rowUb(Index i) const { return rowUb_[i]; }
  const NameTable& rowNames() const { return rowNames_; }
  void setRowLb(Index i, double v);
  void setRowUb(Index i, double v);
  void setRowName(Index i, const char* name);
  const RowMatrix& matrix() const { return matrix_; }
  // The quadratic part of row i, or nullptr for a linear or semidefinite row.
  const QuadRowPart* quadPart(Index i) const;
  const PsdRowPart* psdPart(Index i) const;

  const QuadTerms& quadObjective() const { return qobj_; }
  const std::vector<SosSet>& sos() const { return sos_; }
  const std::vector<Indicator>& indicators() const { return indicators_; }
  const NameTable& indicatorNames() const { return indicatorNames_; }
  void setIndicatorName(Index g, const char* name);

  const SymMatrix& psdObj(Index k) const { return psdObj_[k]; }
  const NameTable& psdVarNames() const { return psdVarNames_; }
  void setPsdObj(Index k, SymMatrix&& m);
  void setPsdVarName(Index k, const char* name);

  // Solve results and warm start data.
  const Results& results() const { return results_; }
  void setSolution(Solution&& sol);
  void setIIS(std::vector<int>&& cols, std::vector<int>&& rows);
  void dropResults();
  const WarmStartData& warm() const { return warm_; }
  WarmStartData& warm() { return warm_; }
  void dropWarmStart();
  const LastSolve& lastSolve() const { return last_; }
  void forgetLastSolve() { last_ = LastSolve(); }

 private:
  void appendRowHead(RowKind kind, double lb, double ub, const char* name);
  void growWarmStart();
  void keepBasisIf(bool stays);
  void dropScaling() {
    last_.simplex.colScale.clear();
    last_.simplex.rowScale.clear();
  }
  // What a change leaves of the last basis's primal and dual feasibility.
  enum class Keeps { Both, Primal, Dual, Neither };
  // Something the solution depends on changed.
  void changed(Keeps keeps);
  template <class T>
  void change(T& field, T value, Keeps keeps) {
    field = std::move(value);
    changed(keeps);
  }
  static void rename(NameTable& names, Index i, const char* name, int code);

  std::string name_;
  int sense_ = 1;
  double objConst_ = 0.0;

  std::vector<double> obj_, colLb_, colUb_;
  std::vector<char> vtype_;
  NameTable colNames_;

  std::vector<RowKind> rowKind_;
  std::vector<double> rowLb_, rowUb_;
  NameTable rowNames_;
  RowMatrix matrix_;
  std::vector<QuadRowPart> quadRows_;  // ascending row
  std::vector<PsdRowPart> psdRows_;    // ascending row

  QuadTerms qobj_;
  std::vector<SosSet> sos_;
  std::vector<Indicator> indicators_;  // names in indicatorNames_
  NameTable indicatorNames_;
  std::vector<SymMatrix> psdObj_;
  NameTable psdVarNames_;

  WarmStartData warm_;
  LastSolve last_;
  Results results_;

  mutable IndexMarks marks_;
};

}  // namespace qvx
