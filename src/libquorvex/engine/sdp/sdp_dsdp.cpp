#include "engine/sdp/sdp_dsdp.hpp"

extern "C" {
#include <dsdp5.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "core/error.hpp"
#include "core/sparse_merge.hpp"
#include "engine/patches/dsdp_setup_stop.hpp"

namespace qvx::engine {

namespace {

void check(int info, const char* call) {
  if (info != 0) throw Error(QVX_ERROR, std::string("The semidefinite engine failed in ") + call);
}

// DSDP keeps its event timers and some operation tables in static storage: two solves at once corrupt each other's
// timers and fail. Its runs are therefore serialised; the other engines still run in parallel.
std::mutex& dsdpLock() {
  static std::mutex lock;
  return lock;
}

class Solver {
 public:
  explicit Solver(int m) { check(DSDPCreate(m, &d_), "DSDPCreate"); }
  ~Solver() {
    if (d_) DSDPDestroy(d_);
  }
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;
  DSDP get() const { return d_; }

 private:
  DSDP d_ = nullptr;
};

// Up to this many rows DSDP gets a dense Schur matrix: its sparse one is no faster there, and choosing it makes
// DSDP print to the process's standard output. A column of cost 1 with explicit zeros in every row couples all
// rows in DSDP's sparsity analysis; its value goes to zero with the barrier parameter.
constexpr int kDenseSchurRows = 500;

// DSDP keeps pointers into these arrays until it is destroyed.
struct Data {
  int lpColumns = 0;
  std::vector<int> lpStart, lpIndex;
  std::vector<double> lpValue;
  struct Matrix {
    int block, var;
    std::size_t first, count;
  };
  std::vector<int> sdpPos;
  std::vector<double> sdpValue;
  std::vector<Matrix> matrices;
  bool stopped = false;  // the solve must stop: the data are incomplete
};

// DSDP's variable 0 is the objective, variable i + 1 the row i. Without an objective DSDP's dual has no interior
// and it misjudges infeasible models; any feasible point is optimal then, so the sum of all traces stands in.
Data dsdpData(const ConicForm& f, const KeptParts& k, bool traceObjective, Progress& progress) {
  Data d;
  std::vector<std::tuple<int, int, double>> lp;
  // Keyed (variable, block), position: the entries come variable by variable, so sorting each variable's on their
  // own leaves the whole list in order, at a fraction of the cost of one sort over millions of entries.
  using SdpEntry = std::tuple<std::pair<int, int>, int, double>;
  std::vector<SdpEntry> sdp;
  std::size_t varStart = 0;
  auto sortVar = [&] {
    std::stable_sort(sdp.begin() + static_cast<std::ptrdiff_t>(varStart), sdp.end(),
                     [](const SdpEntry& a, const SdpEntry& b) { return entryKey(a) < entryKey(b); });
    varStart = sdp.size();
  };
  auto add = [&](const ConicForm::Row& r, int var) {
    for (const auto& [c, v] : r.lp)
      if (k.col[c] >= 0) lp.emplace_back(var, k.col[c], v);
    for (const auto& e : r.sdp) sdp.emplace_back(std::make_pair(var, e.block), e.pos, e.val);
  };
  add(f.objective, 0);
  for (int j = 0; traceObjective && j < f.numCols(); ++j)
    if (k.col[j] >= 0) lp.emplace_back(0, k.col[j], 1.0);
  for (std::size_t b = 0; traceObjective && b < f.blockDim.size(); ++b)
    for (int r = 0; r < f.blockDim[b]; ++r) sdp.emplace_back(std::make_pair(0, static_cast<int>(b)), r * (r + 1) / 2 + r, 1.0);
  sortVar();
  for (std::size_t i = 0; i < f.rows.size(); ++i)
    if (k.row[i] >= 0) {
      // Dense rows over large blocks take seconds to gather.
      if (progress.mustStop()) {
        d.stopped = true;
        return d;
      }
      add(f.rows[i], k.row[i] + 1);
      sortVar();
    }
  sortAndMerge(lp, Repeats::sum, Zeros::drop);
  sortAndMerge(sdp, Repeats::sum, Zeros::drop);
  d.lpColumns = k.n;
  if (k.m <= kDenseSchurRows) {
    for (int v = 0; v <= k.m; ++v) lp.emplace_back(v, k.n, v == 0 ? 1.0 : 0.0);
    std::sort(lp.begin(), lp.end());
    ++d.lpColumns;
  }
  d.lpStart.assign(k.m + 2, 0);
  for (const auto& [var, col, val] : lp) {
    ++d.lpStart[var + 1];
    d.lpIndex.push_back(col);
    d.lpValue.push_back(val);
  }
  for (int v = 0; v <= k.m; ++v) d.lpStart[v + 1] += d.lpStart[v];
  for (const auto& [key, pos, val] : sdp) {
    if (d.matrices.empty() || d.matrices.back().var != key.first || d.matrices.back().block != key.second)
      d.matrices.push_back({key.second, key.first, d.sdpPos.size(), 0});
    ++d.matrices.back().count;
    d.sdpPos.push_back(pos);
    d.sdpValue.push_back(val);
  }
  return d;
}

struct Monitor {
  Progress& progress;
  const SdpOptions& options;
  double constant;
  bool timeLimitHit = false;
  bool headerShown = false;
};

int monitor(DSDP d, void* context) {
  auto& m = *static_cast<Monitor*>(context);
  if (m.progress.mustStop()) {
    m.timeLimitHit = true;
    DSDPSetConvergenceFlag(d, DSDP_USER_TERMINATION);
  }
  if (!m.progress.due()) return 0;
  int its = 0;
  double primal = 0.0, dual = 0.0, pinf = 0.0, r = 0.0;
  DSDPGetIts(d, &its);
  DSDPGetPPObjective(d, &primal);
  DSDPGetDDObjective(d, &dual);
  DSDPGetPInfeasibility(d, &pinf);
  DSDPGetR(d, &r);
  if (!m.headerShown) {
    m.progress.print("%10s  %20s  %20s  %12s  %12s  %8s", "Iteration", "Primal Obj.", "Dual Obj.", "Primal Inf.",
                     "Dual Inf.", "Time");
    m.headerShown = true;
  }
  const double s = m.options.sense;
  m.progress.print("%10d  %20.10e  %20.10e  %12.4e  %12.4e  %7.0fs", its, s * (primal + m.constant),
                   s * (dual + m.constant), pinf, std::fabs(r), m.progress.elapsed());
  return 0;
}

SdpResult::Stop stopKind(DSDPTerminationReason reason) {
  switch (reason) {
    case DSDP_CONVERGED:
    case DSDP_UPPERBOUND: return SdpResult::Stop::Converged;
    case DSDP_MAX_IT: return SdpResult::Stop::IterationLimit;
    case DSDP_USER_TERMINATION: return SdpResult::Stop::TimeLimit;
    default: return SdpResult::Stop::Numerical;
  }
}

SdpResult::Type typeOf(DSDPSolutionType type) {
  switch (type) {
    case DSDP_PDFEASIBLE: return SdpResult::Type::Feasible;
    case DSDP_UNBOUNDED: return SdpResult::Type::Infeasible;
    case DSDP_INFEASIBLE: return SdpResult::Type::DualInfeasible;
    default: return SdpResult::Type::Unknown;
  }
}

const char* numericalReason(DSDPTerminationReason reason) {
  switch (reason) {
    case DSDP_SMALL_STEPS: return "short steps";
    case DSDP_INFEASIBLE_START: return "an infeasible starting point";
    case DSDP_INDEFINITE_SCHUR_MATRIX: return "an indefinite Schur matrix";
    default: return "a numerical error";
  }
}

}  // namespace

namespace {

// How one run is steered. DSDP's defaults suit most models, but on some well-posed, degenerate ones (theta
// functions of about one graph in ten) it stops on short steps a few digits before the optimum. Measured over
// 300 theta programs and max-cut relaxations, runs that reuse the Schur matrix for extra corrector steps finish
// almost always, and a different potential or starting infeasibility finishes most of the rest. They serve the
// models too large for CSDP and those on which it stops short.
struct RunSettings {
  double potential;  // DSDP's rho, as a multiple of the cone dimension; <= 0 keeps its own
  double r0;         // the initial dual infeasibility; < 0 lets DSDP choose
  bool penalty;      // DSDP's penalty on the dual infeasibility
  int reuse;         // corrector steps with one Schur matrix; 0 lets DSDP choose
};
constexpr RunSettings kRuns[] = {{0.0, -1.0, false, 0}, {0.0, -1.0, false, 1}, {5.0, -1.0, false, 1},
                                 {0.0, 1e2, false, 1},  {2.0, -1.0, false, 1}, {0.0, -1.0, true, 1}};

struct Run {
  SdpResult res;
  DsdpSetupStop setupStop;  // outlives the solver, which points into it
  Solver solver;
  SDPCone sdp = nullptr;
  LPCone lp = nullptr;
  Run(int m, Progress& progress) : setupStop(progress), solver(m) {}
};

void attempt(const ConicForm& f, const KeptParts& k, const Data& data, const SdpOptions& o, const RunSettings& settings,
             Progress& progress, Run& run) {
  SdpResult& res = run.res;
  DSDP d = run.solver.get();
  for (std::size_t i = 0; i < f.rows.size(); ++i)
    if (k.row[i] >= 0) check(DSDPSetDualObjective(d, k.row[i] + 1, f.rows[i].rhs), "DSDPSetDualObjective");

  if (!f.blockDim.empty()) {
    check(DSDPCreateSDPCone(d, static_cast<int>(f.blockDim.size()), &run.sdp), "DSDPCreateSDPCone");
    for (std::size_t b = 0; b < f.blockDim.size(); ++b)
      check(SDPConeSetBlockSize(run.sdp, static_cast<int>(b), f.blockDim[b]), "SDPConeSetBlockSize");
    for (const Data::Matrix& mat : data.matrices)
      check(SDPConeSetASparseVecMat(run.sdp, mat.block, mat.var, f.blockDim[mat.block], 1.0, 0,
                                    &data.sdpPos[mat.first], &data.sdpValue[mat.first], static_cast<int>(mat.count)),
            "SDPConeSetASparseVecMat");
  }
  if (data.lpColumns > 0) {
    check(DSDPCreateLPCone(d, &run.lp), "DSDPCreateLPCone");
    check(LPConeSetData(run.lp, data.lpColumns, data.lpStart.data(), data.lpIndex.data(), data.lpValue.data()),
          "LPConeSetData");
  }
  check(DSDPSetGapTolerance(d, o.gapTol), "DSDPSetGapTolerance");
  check(DSDPSetPTolerance(d, o.primalTol), "DSDPSetPTolerance");
  check(DSDPSetRTolerance(d, o.dualTol), "DSDPSetRTolerance");
  check(DSDPSetMaxIts(d, o.maxIterations), "DSDPSetMaxIts");
  if (settings.potential > 0.0) check(DSDPSetPotentialParameter(d, settings.potential), "DSDPSetPotentialParameter");
  if (settings.r0 >= 0.0) check(DSDPSetR0(d, settings.r0), "DSDPSetR0");
  if (settings.penalty) check(DSDPUsePenalty(d, 1), "DSDPUsePenalty");
  if (settings.reuse > 0) check(DSDPReuseMatrix(d, settings.reuse), "DSDPReuseMatrix");
  Monitor watch{progress, o, f.constant};
  check(DSDPSetMonitor(d, monitor, &watch), "DSDPSetMonitor");
  if (run.sdp && !run.setupStop.wrap(run.sdp, f.blockDim))
    progress.print("Warning: a stop cannot end the interior point method's set-up on this DSDP build");
  check(DSDPSetup(d), "DSDPSetup");
  run.setupStop.setupEnded();
  if (run.setupStop.stopped()) {
    res.stop = SdpResult::Stop::TimeLimit;
    return;
  }

  const bool solved = DSDPSolve(d) == 0 && DSDPComputeX(d) == 0;

  DSDPTerminationReason reason = CONTINUE_ITERATING;
  DSDPSolutionType type = DSDP_PDUNKNOWN;
  DSDPStopReason(d, &reason);
  DSDPGetSolutionType(d, &type);
  DSDPGetIts(d, &res.iterations);
  res.type = typeOf(type);
  res.stop = solved ? stopKind(reason) : SdpResult::Stop::Numerical;
  res.why = numericalReason(reason);
  // DSDP may name a numerical error when it is stopped by the iteration limit early on.
  if (res.stop != SdpResult::Stop::Converged && res.iterations >= o.maxIterations)
    res.stop = SdpResult::Stop::IterationLimit;
  if (watch.timeLimitHit) res.stop = SdpResult::Stop::TimeLimit;
  res.hasPoint = solved;
}

}  // namespace

SdpResult runDsdp(const ConicForm& f, const SdpOptions& o, Progress& progress) {
  const KeptParts k = keptParts(f, o.primalTol);
  if (k.emptyRowInfeasible) {
    SdpResult res;
    res.stop = SdpResult::Stop::EmptyRowInfeasible;
    return res;
  }
  const bool feasibilityOnly = zeroObjective(f);
  const Data data = dsdpData(f, k, feasibilityOnly, progress);
  if (data.stopped) {
    SdpResult res;
    res.stop = SdpResult::Stop::TimeLimit;
    return res;
  }
  std::lock_guard<std::mutex> serial(dsdpLock());
  std::unique_ptr<Run> run;
  int iterations = 0;
  for (const RunSettings& settings : kRuns) {
    // The iteration limit covers all runs together.
    SdpOptions left = o;
    left.maxIterations = o.maxIterations - iterations;
    if (run && left.maxIterations <= 0) break;
    if (run) progress.print("The interior point method stopped on %s; restarting with other settings", run->res.why);
    run = std::make_unique<Run>(k.m, progress);
    attempt(f, k, data, left, settings, progress, *run);
    iterations += run->res.iterations;
    if (run->res.stop != SdpResult::Stop::Numerical) break;
  }
  SdpResult& res = run->res;
  res.feasibilityOnly = feasibilityOnly;
  res.iterations = iterations;
  if (!res.hasPoint) return std::move(res);
  DSDP d = run->solver.get();
  SDPCone sdp = run->sdp;
  LPCone lp = run->lp;

  DSDPGetPObjective(d, &res.primalObj);
  DSDPGetDObjective(d, &res.dualObj);
  if (res.feasibilityOnly) res.primalObj = res.dualObj = 0.0;
  res.primalObj += f.constant;
  res.dualObj += f.constant;
  std::vector<double> y(k.m);
  if (k.m > 0 && !res.feasibilityOnly) check(DSDPGetY(d, y.data(), k.m), "DSDPGetY");
  res.y.assign(f.rows.size(), 0.0);
  for (std::size_t i = 0; i < f.rows.size(); ++i)
    if (k.row[i] >= 0) res.y[i] = y[k.row[i]];
  res.x.assign(f.numCols(), 0.0);
  if (lp) {
    double* x = nullptr;
    int n = 0;
    check(LPConeGetXArray(lp, &x, &n), "LPConeGetXArray");
    for (int j = 0; j < f.numCols(); ++j)
      if (k.col[j] >= 0 && k.col[j] < n) res.x[j] = x[k.col[j]];
  }
  for (std::size_t b = 0; b < f.blockDim.size(); ++b) {
    double* z = nullptr;
    int len = 0;
    check(SDPConeGetXArray(sdp, static_cast<int>(b), &z, &len), "SDPConeGetXArray");
    res.blocks.emplace_back(z, z + len);
  }
  return std::move(res);
}

}  // namespace qvx::engine
