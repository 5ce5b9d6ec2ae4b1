#include "attrs/attr_values.hpp"

#include <climits>
#include <vector>

#include "attrs/attr_table.hpp"
#include "store/input_check.hpp"
#include "store/sym_matrix.hpp"

namespace qvx::attrs {
namespace {

// The "invalid attribute" code of each type, for a name used with the wrong call.
int typeCode(AttrType t) {
  // Picks the refusal code of the type the call serves, not the type of the named attribute.
  switch (t) {
    case AttrType::Char: return QVX_MODEL_INVALID_CHAR_ATTR;
    case AttrType::Int: return QVX_MODEL_INVALID_INT_ATTR;
    case AttrType::Dbl: return QVX_MODEL_INVALID_REAL_ATTR;
    case AttrType::Str: return QVX_MODEL_INVALID_STR_ATTR;
    case AttrType::Mat: return QVX_MODEL_INVALID_MAT_ATTR;
  }
  // Reached only by a value outside the five enumerators.
  return QVX_ERROR;
}

// An unknown name is refused with QVX_MODEL_INVALID_ATTR_NAME; a NULL name is reported as an empty
// one.
const AttrDef& lookup(const char* name) {
  const AttrDef* a = findAttr(name);
  if (!a) throw Error(QVX_MODEL_INVALID_ATTR_NAME, std::string("Unknown attribute '") + (name ? name : "") + "'");
  return *a;
}

// Level separates the model-wide calls (one value) from the list calls (one value per object
// index).
enum class Level { Model, Objects };
enum class Use { Read, Write };

// The attribute named name, if it has type t, belongs to the level the call serves and, for writes, can be set.
const AttrDef& resolve(const char* name, AttrType t, Level level, Use use) {
  // For example, getDbl with "NumVars" is refused with QVX_MODEL_INVALID_REAL_ATTR, because that
  // attribute's type is Int. getDbl with "LB" gets the same code, because LB is a per-variable
  // attribute and getDbl serves the model level.
  const AttrDef& a = lookup(name);
  bool modelLevel = a.kind == AttrKind::Model;
  if (a.type != t || modelLevel != (level == Level::Model) || (use == Use::Write && !a.settable))
    throw Error(typeCode(t), std::string("Attribute ") + a.name + " cannot be used this way");
  return a;
}

// ind is checked as an array before any element is read. Each index is then checked against the
// object kind: linear, quadratic and semidefinite constraints are all checked by checkRow against
// one row index space, and model attributes need no check.
void checkObjects(const Model& m, AttrKind kind, Index n, const Index* ind) {
  checkArray(ind, n);
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    switch (kind) {
      case AttrKind::Var: m.checkCol(i); break;
      case AttrKind::Lin:
      case AttrKind::Quad:
      case AttrKind::PsdRow: m.checkRow(i); break;
      case AttrKind::Sos: m.checkSos(i); break;
      case AttrKind::Gen: m.checkIndicator(i); break;
      case AttrKind::PsdVar: m.checkPsdVar(i); break;
      case AttrKind::Model: break;
    }
  }
}

// Bounds and the basis status belong to one row type; names, duals, activities and IIS membership to any row
// (false).
bool requiredRowKind(const AttrDef& a, RowKind* want) {
  // Because checkObjects accepts any row for the three constraint kinds, this names the row kind
  // that bounds and basis status must also match. For example, RHS on a quadratic row is refused.
  switch (a.id) {
    case AttrId::LHS:
    case AttrId::RHS:
    case AttrId::RowBasis: *want = RowKind::Linear; return true;
    case AttrId::QCLHS:
    case AttrId::QCRHS: *want = RowKind::Quadratic; return true;
    case AttrId::PsdCLHS:
    case AttrId::PsdCRHS: *want = RowKind::Psd; return true;
    default: return false;
  }
}

// An object attribute of type t, after checking every object (index and row type) and the values array.
const AttrDef& objectAttr(const Model& m, const char* name, AttrType t, Use use, Index n, const Index* ind,
                          const void* values) {
  // The checks run in this order (name, indices, values array, row kinds), and each can throw
  // before any output or model value is touched.
  const AttrDef& a = resolve(name, t, Level::Objects, use);
  checkObjects(m, a.kind, n, ind);
  checkArray(values, n);
  RowKind want;
  if (requiredRowKind(a, &want))
    for (Index k = 0; k < n; ++k)
      if (m.rowKind(ind[k]) != want)
        throw Error(QVX_DATA_NOT_AVAILABLE, std::string("Attribute ") + a.name + " does not apply to this constraint");
  return a;
}

// Why a model has no solution to read, as far as the store knows it.
const char* noSolutionReason(const Results& r) {
  if (!r.solved) return "No solve has run since the model was built, changed or reset";
  // Statuses 2, 3 and 4 get the wording shown; any other status means the solve stopped without a
  // solution.
  switch (r.sol.status) {
    case 2: return "The last solve ended INFEASIBLE";
    case 3: return "The last solve ended UNBOUNDED";
    case 4: return "The last solve ended INFEASIBLE or UNBOUNDED";
    default: return "The last solve stopped before it found a solution";
  }
}

// Both conditions are required: a solve that found only a bound, or none, is refused with the
// reason from noSolutionReason.
const Solution& solution(const Model& m) {
  const Results& r = m.results();
  if (!r.solved || !r.sol.hasSolution) throw Error(QVX_NO_SOLN, noSolutionReason(r));
  return r.sol;
}

// The index was already checked against the model, so a vector shorter than i means the solve
// produced none of these values. Only an empty dual or reduced-cost vector on a MIP gets its own
// message.
double solValue(const Model& m, const std::vector<double> Solution::*part, Index i) {
  const std::vector<double>& v = solution(m).*part;
  if (static_cast<std::size_t>(i) < v.size()) return v[i];
  const bool dual = part == &Solution::dual || part == &Solution::reducedCost;
  if (v.empty() && dual && m.isMip()) throw Error(QVX_NO_SOLN, "A MIP has no duals or reduced costs");
  throw Error(QVX_NO_SOLN, "No such solution values available");
}

// Membership is read only once an IIS has been computed; otherwise the call is refused with
// QVX_IIS_NO_SOLN.
const std::vector<int>& iisPart(const Model& m, const std::vector<int> Results::*part) {
  if (!m.results().hasIIS) throw Error(QVX_IIS_NO_SOLN, "No IIS available");
  return m.results().*part;
}

// The basis a warm start would use: the user's, else the last solve's.
const std::vector<int>& basis(const Model& m, const std::vector<int> WarmStartData::*user,
                              const std::vector<int> Solution::*solved) {
  // A basis the user has written takes precedence over the one the last solve left.
  if (!(m.warm().*user).empty()) return m.warm().*user;
  const Results& r = m.results();
  if (r.solved && !(r.sol.*solved).empty()) return r.sol.*solved;
  throw Error(QVX_NO_SOLN, "No basis available");
}

// Writes to a basis start from what reading it shows, or from the slack basis.
std::vector<int>& userBasis(Model& m, std::vector<int> WarmStartData::*user, const std::vector<int> Solution::*solved,
                            std::size_t size, int fill) {
  // On the first write, the last solve's basis is copied only if it still has one entry per
  // object. For example, with 4 columns and a solved basis of size 4 it is copied; if a column was
  // added since, 4 entries of fill are used instead.
  std::vector<int>& b = m.warm().*user;
  if (b.empty()) {
    const Results& r = m.results();
    if (r.solved && (r.sol.*solved).size() == size)
      b = r.sol.*solved;
    else
      b.assign(size, fill);
  }
  return b;
}

const std::vector<double>& poolSolution(const Model& m, const Params& params) {
  const Solution& s = solution(m);
  // With no pool, number 0 means the one solution kept in x, and any higher number is refused.
  // With a pool of 3, numbers 0 to 2 select pool entries and 3 is refused.
  int k = params.getInt("MIP/SolutionNumber");
  if (s.pool.empty() && k == 0) return s.x;
  if (k >= static_cast<int>(s.pool.size())) throw Error(QVX_INVALID_SOL_IDX, "No solution with that number");
  return s.pool[k];
}

int solCount(const Model& m) {
  const Results& r = m.results();
  if (!r.solved || !r.sol.hasSolution) return 0;
  // A solution without a pool counts as 1; a pool of 5 counts as 5.
  return r.sol.pool.empty() ? 1 : static_cast<int>(r.sol.pool.size());
}

// Names of linear, quadratic and semidefinite constraints share the one row-name store.
const char* rowName(const Model& m, Index i) { return m.rowNames().get(i); }

}  // namespace

// Each output pointer is optional; type and kind come out as the integer values of their enums.
void info(const char* name, int* type, int* kind, int* settable) {
  const AttrDef& a = lookup(name);
  if (type) *type = static_cast<int>(a.type);
  if (kind) *kind = static_cast<int>(a.kind);
  if (settable) *settable = a.settable ? 1 : 0;
}

int getInt(const Model& m, const char* name) {
  const AttrDef& a = resolve(name, AttrType::Int, Level::Model, Use::Read);
  const Results& r = m.results();
  switch (a.id) {
    case AttrId::ModelSense: return m.sense();
    // Derived from solCount, so it reads 1 exactly when a solution can be read.
    case AttrId::HasSolution: return solCount(m) > 0;
    case AttrId::HasPrimalRay: return r.solved && !r.sol.primalRay.empty();
    case AttrId::HasDualRay: return r.solved && !r.sol.dualRay.empty();
    case AttrId::NumVars: return m.numCols();
    case AttrId::NumConss: return m.numRows();
    case AttrId::NumQConstrs: return m.numQuadRows();
    case AttrId::NumSOS: return m.numSos();
    case AttrId::NumGenConstrs: return m.numIndicators();
    case AttrId::NumEnts: {
      std::int64_t nz = m.matrix().numNonzeros();
      // The count is 64-bit but the result is an int, so for example 3,000,000,000 nonzeros reads
      // as INT_MAX instead of wrapping.
      return nz > INT_MAX ? INT_MAX : static_cast<int>(nz);
    }
    // Iteration counts are clamped to INT_MAX the same way, and read as 0 before any solve.
    case AttrId::SpxIters: return r.solved ? static_cast<int>(std::min<std::int64_t>(r.sol.spxIters, INT_MAX)) : 0;
    case AttrId::IpmIters: return r.solved ? static_cast<int>(std::min<std::int64_t>(r.sol.ipmIters, INT_MAX)) : 0;
    case AttrId::IsInteger: return m.isMip();
    // QVX_UNKNOWN until a solve has run.
    case AttrId::Status: return r.solved ? r.sol.status : QVX_UNKNOWN;
    case AttrId::NumPsdVars: return m.numPsdVars();
    case AttrId::NumPsdConstrs: return m.numPsdRows();
    case AttrId::SolCount: return solCount(m);
    // The default catches an id that the table types as a model-level Int but that this switch
    // does not serve.
    default: throw Error(QVX_MODEL_INVALID_INT_ATTR, a.name);
  }
}

double getDbl(const Model& m, const char* name) {
  const AttrDef& a = resolve(name, AttrType::Dbl, Level::Model, Use::Read);
  const Results& r = m.results();
  switch (a.id) {
    case AttrId::ObjConst: return m.objConst();
    case AttrId::ObjVal: return solution(m).objVal;
    case AttrId::DualObjVal:
      // A solve that found a bound but no solution still reports that bound; otherwise the value
      // requires a solution.
      return r.solved && r.sol.hasBound && !r.sol.hasSolution ? r.sol.dualObjVal : solution(m).dualObjVal;
    case AttrId::GapAbs: return solution(m).gapAbs;
    case AttrId::GapRel: return solution(m).gapRel;
    // The three times read as 0 until a solve has run.
    case AttrId::PresolverTime: return r.solved ? r.sol.presolveTime : 0.0;
    case AttrId::SolverTime: return r.solved ? r.sol.solverTime : 0.0;
    case AttrId::SolutionTime: return r.solved ? r.sol.totalTime : 0.0;
    default: throw Error(QVX_MODEL_INVALID_REAL_ATTR, a.name);
  }
}

const char* getStr(const Model& m, const char* name) {
  // ProbName, under either of its names, is the only model-level string in the table, so once
  // resolve accepts the name, the model name is the answer.
  resolve(name, AttrType::Str, Level::Model, Use::Read);
  return m.name().c_str();
}

void setInt(Model& m, const char* name, int value) {
  // ModelSense, under either of its names, is the only settable model-level Int, so the value goes
  // to setSense; no range is checked here.
  resolve(name, AttrType::Int, Level::Model, Use::Write);
  m.setSense(value);
}

void setDbl(Model& m, const char* name, double value) {
  // ObjConst, under either of its names, is the only settable model-level Double.
  resolve(name, AttrType::Dbl, Level::Model, Use::Write);
  m.setObjConst(value);
}

void setStr(Model& m, const char* name, const char* value) {
  resolve(name, AttrType::Str, Level::Model, Use::Write);
  // The name is checked before the model changes, so a refused name leaves the old one in place.
  checkName(value, QVX_MODEL_INPUT_ERROR);
  m.setName(value);
}

void getIntList(const Model& m, const char* name, Index n, const Index* ind, int* out) {
  const AttrDef& a = objectAttr(m, name, AttrType::Int, Use::Read, n, ind, out);
  // Values are filled in order, so a refusal part-way, for example a missing IIS, leaves the
  // earlier entries of out already written.
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    switch (a.id) {
      // at() bounds-checks the IIS vector, which may be shorter than the model.
      case AttrId::IISVar: out[k] = iisPart(m, &Results::iisCol).at(i); break;
      case AttrId::IISConstr: out[k] = iisPart(m, &Results::iisRow).at(i); break;
      case AttrId::ColBasis: out[k] = basis(m, &WarmStartData::colBasis, &Solution::colBasis).at(i); break;
      case AttrId::RowBasis: out[k] = basis(m, &WarmStartData::rowBasis, &Solution::rowBasis).at(i); break;
      // Indicators are the only general constraints served here, so every index reads as one.
      case AttrId::GenConstrType: out[k] = QVX_GENCONSTR_INDICATOR; break;
      case AttrId::Dim: out[k] = m.psdObj(i).dim; break;
      default: throw Error(QVX_MODEL_INVALID_INT_ATTR, a.name);
    }
  }
}

void getDblList(const Model& m, const Params& params, const char* name, Index n, const Index* ind, double* out) {
  const AttrDef& a = objectAttr(m, name, AttrType::Dbl, Use::Read, n, ind, out);
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    switch (a.id) {
      case AttrId::LB: out[k] = m.colLb()[i]; break;
      case AttrId::UB: out[k] = m.colUb()[i]; break;
      case AttrId::Obj: out[k] = m.obj()[i]; break;
      // With no start written, every column reads QVX_UNDEFINED.
      case AttrId::Start: out[k] = m.warm().start.empty() ? QVX_UNDEFINED : m.warm().start[i]; break;
      case AttrId::X: out[k] = solValue(m, &Solution::x, i); break;
      case AttrId::Xn: out[k] = poolSolution(m, params).at(i); break;
      case AttrId::RC: out[k] = solValue(m, &Solution::reducedCost, i); break;
      case AttrId::DualSoln: out[k] = solValue(m, &Solution::dual, i); break;
      case AttrId::Activity: out[k] = solValue(m, &Solution::activity, i); break;
      case AttrId::LHS:
      case AttrId::QCLHS:
      // The bounds of all three row kinds come from the same row bound store; objectAttr has
      // already matched each attribute to its row kind.
      case AttrId::PsdCLHS: out[k] = m.rowLb(i); break;
      case AttrId::RHS:
      case AttrId::QCRHS:
      case AttrId::PsdCRHS: out[k] = m.rowUb(i); break;
      default: throw Error(QVX_MODEL_INVALID_REAL_ATTR, a.name);
    }
  }
}

void getCharList(const Model& m, const char* name, Index n, const Index* ind, char* out) {
  objectAttr(m, name, AttrType::Char, Use::Read, n, ind, out);
  // VType is the only Char attribute in the table, so no switch is needed.
  for (Index k = 0; k < n; ++k) out[k] = m.vtype()[ind[k]];
}

void getStrList(const Model& m, const char* name, Index n, const Index* ind, char** out) {
  const AttrDef& a = objectAttr(m, name, AttrType::Str, Use::Read, n, ind, out);
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    const char* s = nullptr;
    switch (a.id) {
      case AttrId::ColName: s = m.colNames().get(i); break;
      case AttrId::RowName:
      case AttrId::QCName:
      case AttrId::PsdCName: s = rowName(m, i); break;
      case AttrId::GenConstrName: s = m.indicatorNames().get(i); break;
      case AttrId::PsdVarName: s = m.psdVarNames().get(i); break;
      default: throw Error(QVX_MODEL_INVALID_STR_ATTR, a.name);
    }
    // The C interface takes char*, so the const is cast away.
    out[k] = const_cast<char*>(s);
  }
}

void setIntList(Model& m, const char* name, Index n, const Index* ind, const int* values) {
  const AttrDef& a = objectAttr(m, name, AttrType::Int, Use::Write, n, ind, values);
  for (Index k = 0; k < n; ++k) {
    // Every status is checked before the basis is created or changed, so one bad value leaves the
    // warm start untouched.
    if (values[k] < 0 || values[k] > 3) throw Error(QVX_INVALID_BASIS_STATUS, "Basis status must be 0 to 3");
  }
  // ColBasis and RowBasis are the only settable object-level Int attributes, so the ternary covers
  // every accepted name. An unwritten column basis fills with 3 and a row basis with 1.
  std::vector<int>& b = a.id == AttrId::ColBasis
                            ? userBasis(m, &WarmStartData::colBasis, &Solution::colBasis, m.numCols(), 3)
                            : userBasis(m, &WarmStartData::rowBasis, &Solution::rowBasis, m.numRows(), 1);
  // b has one entry per column or per row, and every index was checked against that count.
  for (Index k = 0; k < n; ++k) b[ind[k]] = values[k];
}

namespace {

// Checks a value written to a column's or a row's double attribute; a refusal names the attribute and the object,
// as the caller may have written a whole array at once.
void checkWrittenValue(const Model& m, const AttrDef& a, Index i, double v) {
  // Obj and Start are checked as coefficients, LB and all left-hand sides as lower bounds, and the
  // rest (UB and all right-hand sides) as upper bounds.
  double (*check)(double) = a.id == AttrId::Obj || a.id == AttrId::Start ? checkedCoeff
                            : a.id == AttrId::LB || a.id == AttrId::LHS || a.id == AttrId::QCLHS ||
                                    a.id == AttrId::PsdCLHS
                                ? checkedLower
                                : checkedUpper;
  // QVX_UNDEFINED in Start clears a column's start and skips the coefficient check.
  if (a.id == AttrId::Start && v == QVX_UNDEFINED) return;
  try {
    check(v);
  } catch (const Error& e) {
    const bool column = a.kind == AttrKind::Var;
    const char* own = column ? m.colNames().get(i) : rowName(m, i);
    std::string object = (column ? "variable " : "constraint ") + std::to_string(i);
    // The message names the attribute and the object, for example "LB of variable 7 'x': "
    // followed by the check's own text; an empty name adds nothing.
    if (*own) object += std::string(" '") + own + "'";
    throw Error(e.code(), std::string(a.name) + " of " + object + ": " + e.what());
  }
}

}  // namespace

void setDblList(Model& m, const char* name, Index n, const Index* ind, const double* values) {
  const AttrDef& a = objectAttr(m, name, AttrType::Dbl, Use::Write, n, ind, values);
  // All values are checked before any is written, so a refused array changes nothing.
  for (Index k = 0; k < n; ++k) checkWrittenValue(m, a, ind[k], values[k]);
  // The start array is created only after the checks pass, with every other column left at
  // QVX_UNDEFINED.
  if (a.id == AttrId::Start && m.warm().start.empty()) m.warm().start.assign(m.numCols(), QVX_UNDEFINED);
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    double v = values[k];
    switch (a.id) {
      case AttrId::LB: m.setColLb(i, v); break;
      case AttrId::UB: m.setColUb(i, v); break;
      case AttrId::Obj: m.setObj(i, v); break;
      case AttrId::Start: m.warm().start[i] = v; break;
      case AttrId::LHS:
      case AttrId::QCLHS:
      case AttrId::PsdCLHS: m.setRowLb(i, v); break;
      // The default covers RHS, QCRHS and PsdCRHS, the remaining settable Double object
      // attributes.
      default: m.setRowUb(i, v); break;
    }
  }
}

void setCharList(Model& m, const char* name, Index n, const Index* ind, const char* values) {
  objectAttr(m, name, AttrType::Char, Use::Write, n, ind, values);
  // Every type is checked before any column changes.
  for (Index k = 0; k < n; ++k) checkedVtype(values[k]);
  for (Index k = 0; k < n; ++k) m.setVtype(ind[k], values[k]);
}

void setStrList(Model& m, const char* name, Index n, const Index* ind, const char* const* values) {
  const AttrDef& a = objectAttr(m, name, AttrType::Str, Use::Write, n, ind, values);
  // Column names are refused with their own code, indicator and semidefinite variable names with
  // the input-error code, and all constraint names with the row-name code.
  int code = a.id == AttrId::ColName ? QVX_MODEL_INVALID_COL_NAME
             : a.kind == AttrKind::Gen || a.kind == AttrKind::PsdVar ? QVX_MODEL_INPUT_ERROR
                                                                     : QVX_MODEL_INVALID_ROW_NAME;
  for (Index k = 0; k < n; ++k) checkName(values[k], code);
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k];
    switch (a.id) {
      case AttrId::ColName: m.setColName(i, values[k]); break;
      case AttrId::GenConstrName: m.setIndicatorName(i, values[k]); break;
      case AttrId::PsdVarName: m.setPsdVarName(i, values[k]); break;
      // The default covers RowName, QCName and PsdCName, which share the row-name store.
      default: m.setRowName(i, values[k]); break;
    }
  }
}

// Supports two calls: one with begin, rows, cols, flat and val all NULL only sets total, so the
// caller can size flat and val; a second call fills them. Matrix k's entries take flat and val
// from begin[k] up to the next begin, and each entry is a position within a dim-by-dim matrix.
void getMatList(const Model& m, const char* name, Index n, const Index* ind, int* total, int* begin, int* rows,
                int* cols, int* flat, double* val) {
  const AttrDef& a = resolve(name, AttrType::Mat, Level::Objects, Use::Read);
  checkObjects(m, a.kind, n, ind);
  if (!total) throw Error(QVX_INVALID_ARGUMENT, "NULL total");
  // flat and val may be NULL in a filling call when there are no entries: callers size them by total.
  bool sizing = !begin && !rows && !cols && !flat && !val;
  // A filling call needs all three per-matrix arrays; flat and val are checked per matrix below.
  if (!sizing && (!begin || !rows || !cols))
    throw Error(QVX_INVALID_ARGUMENT, "begin, rows and cols are all given or all NULL");
  // The running count is 64-bit so the overflow test below cannot itself wrap.
  std::int64_t count = 0;
  std::vector<Index> pos;
  std::vector<double> v;
  for (Index k = 0; k < n; ++k) {
    Index i = ind[k], dim = m.psdObj(i).dim;
    if (a.id == AttrId::PsdObj) {
      // The objective is stored sparse and yields only its stored positions.
      symToPositions(m.psdObj(i), pos, v);
    } else {
      const std::vector<std::vector<double>>& x = solution(m).psdX;
      if (static_cast<std::size_t>(i) >= x.size()) throw Error(QVX_NO_SOLN, "No semidefinite solution available");
      v = x[i];
      pos.resize(v.size());
      // A solution matrix is returned dense: position p for each of its values.
      for (std::size_t p = 0; p < pos.size(); ++p) pos[p] = static_cast<Index>(p);
    }
    // The total must fit the int outputs. The test runs before anything of this matrix is written,
    // so the arrays are never indexed past INT_MAX.
    if (count + static_cast<std::int64_t>(pos.size()) > INT_MAX)
      throw Error(QVX_NOMEMORY, "Matrix data too large for one call");
    if (!sizing) {
      // NULL flat or val is accepted only for a matrix with no entries.
      if (!pos.empty() && (!flat || !val)) throw Error(QVX_INVALID_ARGUMENT, "NULL flat or val for matrix entries");
      begin[k] = static_cast<int>(count);
      rows[k] = cols[k] = dim;
      for (std::size_t p = 0; p < pos.size(); ++p) {
        flat[count + p] = pos[p];
        val[count + p] = v[p];
      }
    }
    // In a sizing call only this running count advances.
    count += static_cast<std::int64_t>(pos.size());
  }
  *total = static_cast<int>(count);
}

// PsdObj is the only settable matrix attribute, and it belongs to semidefinite variables, so the
// indices are checked as those.
void setMatList(Model& m, const char* name, Index n, const Index* ind, int total, const int* begin,
                const int* rows, const int* cols, const int* flat, const double* val) {
  resolve(name, AttrType::Mat, Level::Objects, Use::Write);
  checkObjects(m, AttrKind::PsdVar, n, ind);
  checkArray(begin, n);
  checkArray(rows, n);
  checkArray(cols, n);
  checkArray(flat, total);
  checkArray(val, total);
  // The starts must suit total before any are used as offsets below.
  checkStarts(n, begin, total);
  // Every matrix is built and checked before the first is stored, so a bad shape or entry leaves
  // all objectives unchanged.
  std::vector<SymMatrix> made;
  made.reserve(n);
  for (Index k = 0; k < n; ++k) {
    Index dim = m.psdObj(ind[k]).dim;
    if (rows[k] != dim || cols[k] != dim)
      throw Error(QVX_MODEL_INVALID_MAT_ATTR, "Matrix shape differs from the variable's dimension");
    // The last matrix ends at total. For example, with n = 2, begin {0, 3} and total 5, matrix 0
    // takes entries 0 to 2 and matrix 1 takes entries 3 and 4.
    std::int64_t first = begin[k], last = k + 1 < n ? begin[k + 1] : total;
    made.push_back(symFromPositions(dim, last - first, flat + first, val + first));
  }
  // The built matrices are moved in, in index order.
  for (Index k = 0; k < n; ++k) m.setPsdObj(ind[k], std::move(made[k]));
}

}  // namespace qvx::attrs
