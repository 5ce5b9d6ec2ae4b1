#include "engine/sdp/sdp_solve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "engine/patches/csdp_probe.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/sdp/sdp_admm.hpp"
#include "engine/sdp/sdp_csdp.hpp"
#include "engine/sdp/sdp_dsdp.hpp"
#include "engine/sdp/sdp_form.hpp"
#include "engine/sdp/sdp_presolve.hpp"

namespace qvx::engine {

namespace {

bool hasKind(const Problem& p, RowKind kind) {
  return std::find(p.rowKind.begin(), p.rowKind.end(), kind) != p.rowKind.end();
}

bool semidefinite(const Problem& p) { return !p.psdVars.empty() || !p.psdRows.empty() || hasKind(p, RowKind::Psd); }

bool quadraticRows(const Problem& p) { return !p.quadRows.empty() || hasKind(p, RowKind::Quadratic); }

// DSDP keeps each block as dense matrices indexed by int (several copies of dim * dim doubles), so a large
// dimension overflows its index arithmetic (from 46341) long before memory runs out. Refused before anything of
// that size is allocated.
constexpr Index kMaxPsdDim = 16384;

void checkPsdDims(const Problem& p) {
  for (std::size_t k = 0; k < p.psdVars.size(); ++k) {
    const Index dim = p.psdVars[k].obj.dim;
    if (dim <= kMaxPsdDim) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Semidefinite variable %zu has dimension %d; the interior point method stores it densely and takes "
                  "dimensions up to %d",
                  k, dim, kMaxPsdDim);
    throw Error(QVX_NOMEMORY, text);
  }
}

// What keeps the model from the semidefinite engine, which solves continuous models only; empty when nothing.
std::string discreteParts(const Problem& p) {
  if (p.hasIntegers()) return "integer or semi-continuous variables";
  if (!p.sos.empty()) return "SOS constraints";
  if (!p.indicators.empty()) return "indicator constraints";
  return {};
}

SdpOptions sdpOptions(const Problem& p, const ParamView& params) {
  SdpOptions o;
  o.maxIterations = std::max(0, params.getInt("IPM/MaxIterations"));
  o.gapTol = params.getDbl("IPM/GapTolerance");
  o.primalTol = params.getDbl("IPM/PrimalTolerance");
  o.dualTol = params.getDbl("IPM/DualTolerance");
  o.sense = p.sense;
  return o;
}

// <M, X> for X dim x dim row-major.
double inner(const SymMatrix& m, const std::vector<double>& x) {
  double sum = 0.0;
  for (std::size_t k = 0; k < m.val.size(); ++k)
    sum += (m.row[k] == m.col[k] ? 1.0 : 2.0) * m.val[k] * x[static_cast<std::size_t>(m.row[k]) * m.dim + m.col[k]];
  return sum;
}

double quadValue(const QuadTerms& t, const std::vector<double>& x) {
  double sum = 0.0;
  for (std::size_t k = 0; k < t.size(); ++k) sum += t.val[k] * x[t.row[k]] * x[t.col[k]];
  return sum;
}

// grad += factor * gradient of sum c x_i x_j.
void addQuadGradient(const QuadTerms& t, const std::vector<double>& x, double factor, std::vector<double>& grad) {
  for (std::size_t k = 0; k < t.size(); ++k) {
    grad[t.row[k]] += factor * t.val[k] * x[t.col[k]];
    grad[t.col[k]] += factor * t.val[k] * x[t.row[k]];
  }
}

// False when the symmetric X (row-major) has an eigenvalue below -tol times its scale: Cholesky of X + shift I.
bool semidefiniteWithin(const std::vector<double>& x, int n, double tol) {
  double scale = 1.0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(i) * n + i]));
  std::vector<double> a(x);
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + i] += tol * scale;
  for (int c = 0; c < n; ++c) {
    double d = a[static_cast<std::size_t>(c) * n + c];
    for (int k = 0; k < c; ++k) d -= a[static_cast<std::size_t>(c) * n + k] * a[static_cast<std::size_t>(c) * n + k];
    if (d <= 0.0) return false;
    d = std::sqrt(d);
    a[static_cast<std::size_t>(c) * n + c] = d;
    for (int r = c + 1; r < n; ++r) {
      double v = a[static_cast<std::size_t>(r) * n + c];
      for (int k = 0; k < c; ++k) v -= a[static_cast<std::size_t>(r) * n + k] * a[static_cast<std::size_t>(c) * n + k];
      a[static_cast<std::size_t>(r) * n + c] = v / d;
    }
  }
  return true;
}

double violation(double v, double lb, double ub) {
  if (v < lb) return (lb - v) / (1.0 + std::fabs(lb));
  if (v > ub) return (v - ub) / (1.0 + std::fabs(ub));
  return 0.0;
}

// The model's point from the form's solution: x, PsdX, activities, duals, reduced costs, objective.
void takePoint(const Problem& p, const FormMap& map, const SdpResult& r, Solution& out) {
  out.hasSolution = true;
  out.x.resize(p.numCols());
  for (Index j = 0; j < p.numCols(); ++j) {
    const FormMap::Column& c = map.cols[j];
    out.x[j] = c.base + (c.pos >= 0 ? c.sign * r.x[c.pos] : 0.0);
  }
  out.psdX.resize(p.psdVars.size());
  for (std::size_t k = 0; k < p.psdVars.size(); ++k) {
    const int n = p.psdVars[k].obj.dim, b = map.block[k];
    std::vector<double>& x = out.psdX[k];
    x.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; b >= 0 && i < n; ++i)
      for (int j = 0; j <= i; ++j)
        x[static_cast<std::size_t>(i) * n + j] = x[static_cast<std::size_t>(j) * n + i] = r.blocks[b][i * (i + 1) / 2 + j];
  }

  out.activity.assign(p.numRows(), 0.0);
  out.dual.assign(p.numRows(), 0.0);
  std::vector<double> grad(p.obj);
  addQuadGradient(p.qobj, out.x, 1.0, grad);
  for (Index i = 0; i < p.numRows(); ++i) {
    double& a = out.activity[i];
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) a += p.rowVal[k] * out.x[p.rowInd[k]];
    if (map.row[i] >= 0) out.dual[i] = p.sense * map.rowSign[i] * r.y[map.row[i]];
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) grad[p.rowInd[k]] -= out.dual[i] * p.rowVal[k];
  }
  for (const QuadRowPart& q : p.quadRows) {
    out.activity[q.row] += quadValue(q.terms, out.x);
    addQuadGradient(q.terms, out.x, -out.dual[q.row], grad);
  }
  for (const PsdRowPart& q : p.psdRows)
    for (std::size_t k = 0; k < q.var.size(); ++k) out.activity[q.row] += inner(q.coef[k], out.psdX[q.var[k]]);
  out.reducedCost = std::move(grad);

  double obj = p.objConst + quadValue(p.qobj, out.x);
  for (Index j = 0; j < p.numCols(); ++j) obj += p.obj[j] * out.x[j];
  for (std::size_t k = 0; k < p.psdVars.size(); ++k) obj += inner(p.psdVars[k].obj, out.psdX[k]);
  out.objVal = obj;
  out.dualObjVal = p.sense * r.dualObj;
  out.gapAbs = std::fabs(out.objVal - out.dualObjVal);
  out.gapRel = relativeGap(out.objVal, out.dualObjVal);
  out.pool.assign(1, out.x);
}

// The largest relative violation of a bound or row at the point; semidefinite variables outside the cone count
// as infinitely violated.
double worstViolation(const Problem& p, const Solution& s, double tol) {
  double worst = 0.0;
  for (Index j = 0; j < p.numCols(); ++j) worst = std::max(worst, violation(s.x[j], p.lb[j], p.ub[j]));
  for (Index i = 0; i < p.numRows(); ++i) worst = std::max(worst, violation(s.activity[i], p.rowLb[i], p.rowUb[i]));
  for (std::size_t k = 0; k < p.psdVars.size(); ++k)
    if (!semidefiniteWithin(s.psdX[k], p.psdVars[k].obj.dim, tol)) worst = HUGE_VAL;
  return worst;
}

double feasibilityTol(const SdpOptions& o) { return std::max(1e-6, 100.0 * o.primalTol); }

// Whether the first-order method's point, taken into the model's own terms, meets its bounds and rows and keeps its
// semidefinite variables in the cone: the check the interior point's answer passes as well.
bool provenOptimal(const Problem& p, const FormMap& map, const SdpOptions& o, const SdpResult& r) {
  Solution point;
  takePoint(p, map, r, point);
  return worstViolation(p, point, feasibilityTol(o)) <= feasibilityTol(o);
}

void header(const Problem& p, const ConicForm& f, bool firstOrder, Progress& progress) {
  int largest = 0;
  for (int d : f.blockDim) largest = std::max(largest, d);
  progress.print("Optimizing a %s model with %d rows, %d columns, %zu semidefinite variables and %lld nonzeros",
                 semidefinite(p) ? "semidefinite" : "quadratically constrained", p.numRows(), p.numCols(),
                 p.psdVars.size(), static_cast<long long>(p.rowVal.size()));
  progress.print("%s on the primal form: %zu equality rows, %d nonnegative columns, %zu semidefinite blocks "
                 "(largest %d)",
                 firstOrder ? "First-order method" : "Interior point", f.rows.size(), f.numCols(),
                 f.blockDim.size(), largest);
}

// The interior point methods in turn. CSDP first where its iterations stay short: on graph programs, max-cut
// relaxations and eigenvalue models it took 1.5 to 8 times less time than DSDP (its Schur matrix comes from the
// rows' few entries, DSDP's from solves with the dual matrix for each row), and it finished the degenerate models on
// which DSDP stops short of the optimum. DSDP, with its restarts, solves the larger models and those on which CSDP
// stops short. It also gets the models CSDP finds infeasible or unbounded: CSDP's point there is no certificate the
// solve can use (an unbounded model ended without a feasible point), DSDP's usually is.
SdpResult runInteriorPoint(const ConicForm& form, const SdpOptions& options, bool csdpFirst, Progress& progress) {
  SdpResult r = csdpFirst ? runCsdp(form, options, progress) : runDsdp(form, options, progress);
  const bool noOptimum = r.stop == SdpResult::Stop::Converged && r.type != SdpResult::Type::Feasible;
  if (!csdpFirst || (r.stop != SdpResult::Stop::Numerical && !noOptimum)) return r;
  if (noOptimum)
    progress.print("The interior point method found no optimum; solving again with a second interior point method");
  else
    progress.print("The interior point method stopped on %s; solving again with a second interior point method",
                   r.why);
  SdpOptions left = options;
  left.maxIterations = std::max(0, options.maxIterations - r.iterations);
  SdpResult second = runDsdp(form, left, progress);
  second.iterations += r.iterations;
  // CSDP's verdict stands where DSDP reaches none.
  if (noOptimum && second.stop == SdpResult::Stop::Numerical)
    r.iterations = second.iterations;
  else
    r = std::move(second);
  return r;
}

}  // namespace

bool needsConicEngine(const Problem& p) { return semidefinite(p) || quadraticRows(p); }

int solveConic(const Problem& p, const ParamView& params, Progress& progress, Solution& out) {
  const std::string discrete = discreteParts(p);
  if (!discrete.empty())
    throw Error(QVX_ABORT_SOLVER_NOT_AVAILABLE, "No solver available for models with " + discrete + " and " +
                                                    (semidefinite(p) ? "semidefinite parts" : "quadratic constraints"));
  checkPsdDims(p);
  ConicForm form;
  FormMap map;
  if (!buildForm(p, form, map, &progress)) {
    progress.print("%s", progress.stopReason());
    return 0;  // Status stays unknown
  }
  const bool csdpFits = csdpTakes(form), admmFirst = admmTakes(form);
  const char* csdpBypassed = csdpFits ? csdpHookProblem() : nullptr;
  const bool csdpFirst = csdpFits && !csdpBypassed;
  progress.engines(admmFirst   ? "a first-order method, then CSDP and DSDP where it stops short, on 1 thread"
                   : csdpFirst ? "CSDP, and DSDP where CSDP stops short, on 1 thread"
                               : "DSDP on 1 thread");
  if (csdpBypassed) progress.print("%s: CSDP is not used", csdpBypassed);
  header(p, form, admmFirst, progress);
  if (const std::optional<CrossedSide> crossed = crossedSide(p, p.lb, p.ub)) {
    progress.print("%s", crossedSideLine(p, *crossed).c_str());
    out.status = QVX_INFEASIBLE;
    return 0;
  }
  const SdpOptions options = sdpOptions(p, params);
  const FreeColumns eliminated = eliminateFree(form);
  SdpResult r = admmFirst ? runAdmm(form, options, progress) : SdpResult{};
  if (admmFirst && r.stop == SdpResult::Stop::Converged && !provenOptimal(p, map, options, r)) {
    r.stop = SdpResult::Stop::Numerical;
    r.why = "a point the model's own check refuses";
  }
  if (admmFirst && r.stop == SdpResult::Stop::Numerical)
    progress.print("The first-order method stopped on %s after %d iterations; solving with the interior point method",
                   r.why, r.iterations);
  if (!admmFirst || r.stop == SdpResult::Stop::Numerical) r = runInteriorPoint(form, options, csdpFirst, progress);
  if (r.hasPoint) restoreFree(eliminated, r.blocks, r.x, r.y);
  out.ipmIters = r.iterations;
  using Stop = SdpResult::Stop;
  using Type = SdpResult::Type;
  if (r.stop == Stop::EmptyRowInfeasible || (r.stop == Stop::Converged && r.type == Type::Infeasible)) {
    out.status = QVX_INFEASIBLE;
    return 0;
  }
  const bool limit = r.stop == Stop::IterationLimit || r.stop == Stop::TimeLimit;
  if (limit) progress.endedBy(r.stop == Stop::IterationLimit ? "Iteration limit reached" : progress.stopReason());
  if (!r.hasPoint) {
    if (limit) return 0;  // Status stays unknown
    progress.print("The interior point method stopped on %s", r.why);
    return QVX_INTERIOR_NUMERIC;
  }
  Solution point;
  takePoint(p, map, r, point);
  const bool feasible = worstViolation(p, point, feasibilityTol(options)) <= feasibilityTol(options);
  if (r.stop == Stop::Converged && (r.type == Type::DualInfeasible || (eliminated.unbounded && feasible))) {
    out.status = feasible ? QVX_UNBOUNDED : QVX_INF_OR_UBD;
    return 0;
  }
  if (r.stop == Stop::Converged && r.type == Type::Feasible && feasible) {
    out = std::move(point);
    out.status = QVX_OPTIMAL;
  } else if (limit) {
    if (feasible) out = std::move(point);
    out.status = feasible ? QVX_SUB_OPTIMAL : QVX_UNKNOWN;
    // The engines' dual iterate is not shown feasible before they end (CSDP's and the first-order method's are
    // not), so its objective proves nothing.
    setStopBound(std::nan(""), p.sense, out);
  } else {
    progress.print("The interior point method stopped on %s", r.stop == Stop::Numerical ? r.why : "an unproven point");
    if (!feasible) return QVX_INTERIOR_NUMERIC;
    progress.print("Its last point is feasible; optimality is not proven");
    out = std::move(point);
    out.status = QVX_SUB_OPTIMAL;
  }
  out.ipmIters = r.iterations;
  return 0;
}

}  // namespace qvx::engine
