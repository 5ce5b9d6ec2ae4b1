#include "engine/mip/highs_mip.hpp"

#include <CoinPackedMatrix.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "engine/mip/mip_results.hpp"
#include "engine/patches/highs_search_stop.hpp"
#include "engine/shared/highs_model.hpp"
#include "engine/shared/infinity.hpp"

namespace qvx::engine {

namespace {

void passModel(void* h, const OsiSolverInterface& si) {
  std::vector<HighsInt> integrality(si.getNumCols());
  for (int j = 0; j < si.getNumCols(); ++j)
    integrality[j] = si.isInteger(j) ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
  passHighsModel(h, *si.getMatrixByCol(), si.getColLower(), si.getColUpper(), si.getObjCoefficients(),
                 si.getRowLower(), si.getRowUpper(), integrality.data());
}

HighsInt clampCount(long v) { return static_cast<HighsInt>(std::min<long>(v, std::numeric_limits<HighsInt>::max())); }

// HiGHS's heuristics that search a sub-MIP (RENS and the root's reduced-cost fixing, RINS in the tree) each set up
// a MIP of their own, with its presolve, clique table and nested sub-MIPs of the same kind. With few integer
// columns the whole search takes a few dozen nodes and those set-ups most of its time: measured on Benders masters
// of 15-20 binaries (2.5-7x faster without them), p0033, stein27, a generated knapsack of 40 items and a facility
// location with 20 (1.2-2x); bell5 (58 integer columns), lseu, enigma and gt2 (89 and more) are slower without them.
// An integer column without a bound on a side leaves the tree without an end: there RENS's sub-MIP, with its own
// presolve, is what proves an equation of such columns has no integer point (in 0.1 s, where the tree ran for a
// minute), so those heuristics stay.
constexpr int kSubMipFewestIntegers = 50;

bool fewBoundedIntegers(const OsiSolverInterface& si, const std::vector<int>& integers) {
  if (static_cast<int>(integers.size()) >= kSubMipFewestIntegers) return false;
  return std::all_of(integers.begin(), integers.end(), [&](int j) {
    return si.getColLower()[j] > -kClpInfinity && si.getColUpper()[j] < kClpInfinity;
  });
}

void skipSubMipHeuristics(void* h) {
  for (const char* name : {"mip_heuristic_run_rins", "mip_heuristic_run_rens", "mip_heuristic_run_root_reduced_cost"})
    Highs_setBoolOptionValue(h, name, false);
}

void setOptions(void* h, const Settings& s, int threads) {
  Highs_setBoolOptionValue(h, "output_flag", false);
  Highs_setIntOptionValue(h, "threads", threads);
  Highs_setStringOptionValue(h, "presolve", s.presolve ? "choose" : "off");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", s.primalTol);
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", s.dualTol);
  Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", s.intTol);
  Highs_setDoubleOptionValue(h, "mip_abs_gap", s.gapAbs);
  Highs_setDoubleOptionValue(h, "mip_rel_gap", s.gapRel);
  if (s.maxNodes >= 0) Highs_setIntOptionValue(h, "mip_max_nodes", clampCount(s.maxNodes));
  if (s.maxSols > 0) Highs_setIntOptionValue(h, "mip_max_improving_sols", clampCount(s.maxSols));
  if (s.levelHeurs == 0) {
    // The effort governs the heuristics inside the search; those run before it have switches of their own.
    Highs_setDoubleOptionValue(h, "mip_heuristic_effort", 0.0);
    skipSubMipHeuristics(h);
    for (const char* name :
         {"mip_heuristic_run_feasibility_jump", "mip_heuristic_run_zi_round", "mip_heuristic_run_shifting"})
      Highs_setBoolOptionValue(h, name, false);
  }
  if (s.levelCuts == 0) Highs_setBoolOptionValue(h, "mip_allow_cut_separation_at_nodes", false);
}

// The callback's context: the stop request, the progress table and what the search reports on its way.
struct Watch {
  // priorIterations, priorNodes: the work of an earlier search of the same run, which the counts go on from.
  Watch(Progress& p, bool report, int sense, HighsRival* rival, const Settings& s,
        std::int64_t priorIterations, std::int64_t priorNodes)
      : progress(p), table(p, false), report(report), sense(sense), rival(rival),
        maxStall(s.maxStallingNodes), maxIterations(s.spxMaxIterations), priorIterations(priorIterations),
        priorNodes(priorNodes) {}

  Progress& progress;
  MipProgressTable table;
  bool report;
  int sense;
  HighsRival* rival;
  std::atomic<bool> rivalStopped{false};  // the rival ended the search
  long maxStall, maxIterations;
  std::int64_t priorIterations, priorNodes;
  std::int64_t lpIterations = 0, lastImprovement = 0;
  const char* limitHit = nullptr;  // a limit of ours ended the search
  std::vector<std::vector<double>> improving;
  std::exception_ptr failure;  // thrown in a callback, rethrown once HiGHS has returned

  void onInterrupt(const HighsCallbackDataOut& out, HighsCallbackDataIn& in) {
    lpIterations = priorIterations + out.mip_total_lp_iterations;
    const std::int64_t nodes = priorNodes + out.mip_node_count;
    if (rival && rival->mustStop(lpIterations, nodes)) rivalStopped = true;
    if (rivalStopped || progress.mustStop()) in.user_interrupt = 1;
    // HiGHS's own stall limit counts differently; this one counts nodes since the last improvement, as Cbc's.
    if (maxStall > 0 && !improving.empty() && nodes - lastImprovement > maxStall)
      limitHit = "Stalling node limit reached";
    // HiGHS has no limit on the LP iterations of a whole search; checked as often as it asks, as Cbc's is.
    if (maxIterations >= 0 && lpIterations >= maxIterations) limitHit = "Iteration limit reached";
    if (limitHit) in.user_interrupt = 1;
    if (!report || !progress.due()) return;
    // HiGHS's bounds carry the model's constant (see search()).
    const bool hasIncumbent = std::fabs(out.mip_primal_bound) < kClpInfinity;
    table.row(nodes, 0, hasIncumbent, sense * out.mip_primal_bound, sense * out.mip_dual_bound);
  }

  // Asked inside the search, from any of its threads: the rival's verdict ends the search as its own check's does.
  bool lostInside(std::int64_t iterations, std::int64_t nodes) {
    if (!rival->lost(priorIterations + iterations, priorNodes + nodes)) return false;
    rivalStopped = true;
    return true;
  }

  void onImproving(const HighsCallbackDataOut& out) {
    if (!out.mip_solution) return;
    improving.emplace_back(out.mip_solution, out.mip_solution + out.mip_solution_size);
    lastImprovement = priorNodes + out.mip_node_count;
  }
};

// Nothing may unwind through HiGHS's frames (an improving solution's copy can run out of memory): the exception is
// kept, the search interrupted at its next check, and run() rethrows it.
void callback(int type, const char*, const HighsCallbackDataOut* out, HighsCallbackDataIn* in, void* data) {
  Watch& watch = *static_cast<Watch*>(data);
  try {
    if (type == kHighsCallbackMipInterrupt && !watch.failure) watch.onInterrupt(*out, *in);
    if (type == kHighsCallbackMipImprovingSolution && !watch.failure) watch.onImproving(*out);
  } catch (...) {
    watch.failure = std::current_exception();
  }
  if (type == kHighsCallbackMipInterrupt && watch.failure) in->user_interrupt = 1;
}

HighsMipOutcome::End endOf(HighsInt status, bool stopped) {
  switch (status) {
    case kHighsModelStatusOptimal: return HighsMipOutcome::End::Optimal;
    case kHighsModelStatusInfeasible: return HighsMipOutcome::End::Infeasible;
    case kHighsModelStatusUnboundedOrInfeasible: return HighsMipOutcome::End::InfOrUnbounded;
    case kHighsModelStatusUnbounded: return HighsMipOutcome::End::Unbounded;
    case kHighsModelStatusInterrupt: return stopped ? HighsMipOutcome::End::Stopped : HighsMipOutcome::End::Limit;
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusIterationLimit:
    case kHighsModelStatusSolutionLimit:
    case kHighsModelStatusObjectiveBound:
    case kHighsModelStatusObjectiveTarget: return HighsMipOutcome::End::Limit;
    default: return HighsMipOutcome::End::Failed;
  }
}

// Rounded, an integer column moves each of its rows by its distance to the whole number times its coefficient: a
// column at 2e-8 with a coefficient of 1000 that holds a row breaks it by 2e-5. The point is rounded only where the
// moves of all its columns together stay within the primal tolerance, and else reported as HiGHS found it.
void roundIntegers(std::vector<double>& x, const std::vector<int>& integers, const std::vector<double>& largest,
                   double primalTol) {
  double moves = 0.0;
  for (int j : integers)
    if (j < static_cast<int>(x.size())) moves += std::fabs(std::round(x[j]) - x[j]) * largest[j];
  if (moves > primalTol) return;
  for (int j : integers)
    if (j < static_cast<int>(x.size())) x[j] = std::round(x[j]);
}

// HiGHS takes the cutoff as a bound for pruning but still reports a solution above it; the user asked for none.
void dropAboveCutoff(HighsMipOutcome& r, double cutoff) {
  const double slack = 1e-9 * (1.0 + std::fabs(cutoff));
  if (!r.x.empty() && r.objective > cutoff - slack) {
    r.x.clear();
    r.saved.clear();
    if (r.end == HighsMipOutcome::End::Optimal) r.end = HighsMipOutcome::End::Infeasible;
  }
}

}  // namespace

int highsThreads(const OsiSolverInterface& model, const Settings& s) {
  if (s.numThreads >= 1) return s.numThreads;
  for (int j = 0; j < model.getNumCols(); ++j)
    if (model.isInteger(j) && (model.getColLower()[j] <= -kClpInfinity || model.getColUpper()[j] >= kClpInfinity))
      return 2;
  return 1;
}

void HighsMip::Destroy::operator()(void* h) const { Highs_destroy(h); }

HighsMip::HighsMip(const OsiSolverInterface& model, const Settings& s) : highs_(Highs_create()), s_(s) {
  if (!highs_) throw std::bad_alloc();
  threads_ = highsThreads(model, s);
  setOptions(highs_.get(), s, threads_);
  passModel(highs_.get(), model);
  cost_.assign(model.getObjCoefficients(), model.getObjCoefficients() + model.getNumCols());
  const CoinPackedMatrix& a = *model.getMatrixByCol();
  largest_.assign(model.getNumCols(), 0.0);
  for (int j = 0; j < model.getNumCols(); ++j) {
    if (model.isInteger(j)) integers_.push_back(j);
    for (CoinBigIndex k = a.getVectorFirst(j); k < a.getVectorLast(j); ++k)
      largest_[j] = std::max(largest_[j], std::fabs(a.getElements()[k]));
  }
  if (fewBoundedIntegers(model, integers_)) skipSubMipHeuristics(highs_.get());
}

HighsMip::~HighsMip() = default;

void HighsMip::setStart(const std::vector<double>& x) {
  Highs_setSolution(highs_.get(), x.data(), nullptr, nullptr, nullptr);
  startGiven_ = true;
}

HighsMipOutcome HighsMip::search(Progress& progress, bool report, int sense, double objConst, HighsRival* rival,
                                 const HighsMipOutcome* before) {
  void* h = highs_.get();
  // HiGHS measures its relative gap on the objective with its offset, and the MIP tolerances are the user's: with the
  // model's constant left out it stopped at a gap above them. Its objective values then carry the constant, which
  // the outcome leaves out again.
  const double offset = sense * objConst;
  Highs_changeObjectiveOffset(h, offset);
  if (s_.hasTimeLimit()) Highs_setDoubleOptionValue(h, "time_limit", std::max(0.0, s_.maxTime - progress.elapsed()));
  if (s_.hasCutoff()) Highs_setDoubleOptionValue(h, "objective_bound", sense * s_.cutoff);
  Watch watch(progress, report, sense, rival, s_, before ? before->iterations : 0, before ? before->nodes : 0);
  HighsSearchLost lost;
  if (rival)
    lost = [&watch](std::int64_t iterations, std::int64_t nodes) { return watch.lostInside(iterations, nodes); };
  const HighsSearchStop searchStop(&watch, progress, std::move(lost));
  Highs_setCallback(h, callback, &watch);
  Highs_startCallback(h, kHighsCallbackMipInterrupt);
  Highs_startCallback(h, kHighsCallbackMipImprovingSolution);
  runHighs(h, threads_);
  Highs_setCallback(h, nullptr, nullptr);
  if (watch.failure) std::rethrow_exception(watch.failure);

  HighsMipOutcome r;
  const HighsInt status = Highs_getModelStatus(h);
  r.end = endOf(status, watch.rivalStopped && !watch.limitHit);
  r.timeLimit = status == kHighsModelStatusTimeLimit;
  r.limitHit = watch.limitHit;
  if (progress.mustStop()) r.stopReason = progress.stopReason();
  HighsInt primalStatus = kHighsSolutionStatusNone;
  Highs_getIntInfoValue(h, "primal_solution_status", &primalStatus);
  if (primalStatus == kHighsSolutionStatusFeasible) {
    r.x.resize(Highs_getNumCol(h));
    Highs_getSolution(h, r.x.data(), nullptr, nullptr, nullptr);
    Highs_getDoubleInfoValue(h, "objective_function_value", &r.objective);
    r.objective -= offset;
  }
  Highs_getDoubleInfoValue(h, "mip_dual_bound", &r.bound);
  r.bound -= offset;
  int64_t nodes = 0;
  Highs_getInt64InfoValue(h, "mip_node_count", &nodes);
  // The interrupt callback sees only the iterations of the search proper; a model closed at the root (or in
  // presolve) never calls it, while the total counts every LP the search solved.
  HighsInt simplexIterations = 0;
  Highs_getIntInfoValue(h, "simplex_iteration_count", &simplexIterations);
  r.nodes = std::max<std::int64_t>(0, nodes);
  r.iterations = std::max<std::int64_t>(watch.lpIterations - watch.priorIterations, simplexIterations);
  r.solutions = static_cast<int>(watch.improving.size());
  r.saved = std::move(watch.improving);
  if (before) {
    r.nodes += before->nodes;
    r.iterations += before->iterations;
    r.solutions += before->solutions;
    r.saved.insert(r.saved.begin(), before->saved.begin(), before->saved.end());
  }
  return r;
}

double HighsMip::excessOverReported(const HighsMipOutcome& r) const {
  double objective = 0.0, size = 0.0;
  for (std::size_t j = 0; j < r.x.size() && j < cost_.size(); ++j) {
    objective += cost_[j] * r.x[j];
    size += std::fabs(cost_[j] * r.x[j]);
  }
  // Beyond the rounding of the two sums, the point is not the one whose objective HiGHS reports.
  const double excess = objective - r.objective;
  return excess > 1e-9 * (1.0 + size) ? excess : 0.0;
}

HighsMipOutcome HighsMip::run(Progress& progress, bool report, int sense, double objConst, HighsRival* rival) {
  HighsMipOutcome r = search(progress, report, sense, objConst, rival, nullptr);
  // HiGHS 1.16 takes a start in its presolved form, with the objective of that form; where presolve removed columns
  // whose values in the start it would set otherwise (a cost change makes another bound the better one), that
  // objective is the better one of the start postsolved, yet the solution it returns stays the start as given until
  // the search finds better. Ended there, it reports the start with an objective and a bound the start does not
  // reach. Its incumbent is then sought again without the start; where no search is left for that, the start
  // stands with its own objective.
  if (startGiven_ && !r.x.empty()) {
    const double excess = excessOverReported(r);
    if (excess > 0.0 && r.end == HighsMipOutcome::End::Optimal && !progress.mustStop()) {
      progress.print("HiGHS returned the MIP start, %.6g worse than the incumbent it reports; it searches again "
                     "without the start", excess);
      Highs_clearSolver(highs_.get());
      startGiven_ = false;
      const HighsMipOutcome first = std::move(r);
      r = search(progress, report, sense, objConst, rival, &first);
    } else if (excess > 0.0) {
      r.objective += excess;
    }
  }
  // HiGHS's presolve judges its reductions to the primal tolerance, and the point it postsolves can miss the rows by
  // far more: it took a column boxed 1e-6 wide at its cheaper side, which, with a coefficient of 1707 in a row, put
  // that row 8.8e-4 past what the other row allows. HiGHS then repairs the point by an LP over the continuous columns
  // and reports it optimal, with the incumbent and bound of the presolved model, 4.4e-4 below the point's objective (a
  // relative gap of 5e-4): a bound of no model the point belongs to. Where the gap is open beyond the MIP tolerances,
  // the search runs again on the model as given, from the repaired point.
  if (r.end == HighsMipOutcome::End::Optimal && !r.x.empty() && s_.presolve && !progress.mustStop() &&
      !gapWithinTolerances(sense * r.objective + objConst, sense * r.bound + objConst, s_)) {
    progress.print("HiGHS reported an optimum with a gap of %.6g to its bound, above the MIP tolerances; it searches "
                   "again without presolve", std::fabs(r.objective - r.bound));
    Highs_clearSolver(highs_.get());
    Highs_setStringOptionValue(highs_.get(), "presolve", "off");
    setStart(r.x);
    const HighsMipOutcome first = std::move(r);
    r = search(progress, report, sense, objConst, rival, &first);
  }
  // Integer columns come back within the integrality tolerance; Cbc rounds them, and so do we.
  roundIntegers(r.x, integers_, largest_, s_.primalTol);
  for (auto& x : r.saved) roundIntegers(x, integers_, largest_, s_.primalTol);
  if (s_.hasCutoff()) dropAboveCutoff(r, sense * (s_.cutoff - objConst));
  return r;
}

}  // namespace qvx::engine
