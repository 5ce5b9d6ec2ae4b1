#include "engine/mip_solve.hpp"

#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <CbcTree.hpp>
#include <CoinFinite.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "engine/cbc_hooks.hpp"
#include "engine/cbc_setup.hpp"
#include "engine/clp_solve.hpp"
#include "engine/clp_watch.hpp"
#include "engine/mip_default.hpp"
#include "engine/mip_model.hpp"
#include "engine/miqp.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// The internal model always minimises sense * objective without the constant.
struct UserScale {
  int sense;
  double objConst;
  double toUser(double internal) const { return sense * internal + objConst; }
};

// Progress lines and the stalling-node limit, from Cbc's node events of the main search.
class MipWatch : public CbcEventHandler {
 public:
  // limitHit receives the reason when a limit of ours (stalling nodes, simplex iterations) ends the search.
  MipWatch(Progress& progress, const Settings& s, UserScale scale, const char** limitHit, CallbackSession* session)
      : progress_(&progress), maxStall_(s.maxStallingNodes), maxIterations_(s.spxMaxIterations), scale_(scale),
        limitHit_(limitHit), session_(session) {}

  CbcAction event(CbcEvent e) override {
    if (progress_->mustStop()) return stop;  // a heuristic's sub-search too: it would hold the stop up
    if (model_->parentModel()) return noAction;  // a heuristic's sub-search
    if (session_) {
      const CbcAction action = callbackEvent(*session_, *model_, e);
      if (action != noAction) return action;
    }
    if (e != node) return noAction;
    const int nodes = model_->getNodeCount();
    if (model_->getSolutionCount() != solutions_) {
      solutions_ = model_->getSolutionCount();
      lastImprovement_ = nodes;
    }
    if (progress_->due()) report();
    if (maxStall_ > 0 && solutions_ > 0 && nodes - lastImprovement_ > maxStall_) {
      *limitHit_ = "Stalling node limit reached";
      return stop;
    }
    // Cbc has no limit on the simplex iterations of a whole search; checked between nodes.
    if (maxIterations_ >= 0 && model_->getIterationCount() >= maxIterations_) {
      *limitHit_ = "Iteration limit reached";
      return stop;
    }
    return noAction;
  }

  CbcEventHandler* clone() const override { return new MipWatch(*this); }

 private:
  void report() {
    if (!headerShown_) {
      progress_->print("%10s %10s  %20s  %20s  %9s  %8s", "Nodes", "Open", "Incumbent", "Best Bound", "Gap", "Time");
      headerShown_ = true;
    }
    const bool hasIncumbent = model_->bestSolution() != nullptr;
    const double bound = scale_.toUser(model_->getBestPossibleObjValue());
    const double incumbent = hasIncumbent ? scale_.toUser(model_->getObjValue()) : COIN_DBL_MAX;
    const double gap = relativeGap(incumbent, bound);
    char incumbentText[32] = "-", gapText[16] = "-";
    if (hasIncumbent) {
      std::snprintf(incumbentText, sizeof incumbentText, "%.10e", incumbent);
      std::snprintf(gapText, sizeof gapText, "%.2f%%", 100.0 * gap);
    }
    // Subtrees finished inside Clp count as extra nodes; the total is what the summary line reports.
    progress_->print("%10d %10d  %20s  %20.10e  %9s  %7.0fs", model_->getNodeCount() + model_->getExtraNodeCount(),
                     model_->tree() ? model_->tree()->size() : 0, incumbentText, bound, gapText,
                     progress_->elapsed());
  }

  Progress* progress_;
  long maxStall_;
  long maxIterations_;
  UserScale scale_;
  const char** limitHit_;
  CallbackSession* session_;
  int solutions_ = 0;
  int lastImprovement_ = 0;
  bool headerShown_ = false;
};

// A start with some values left undefined is completed the way a user would: the given values are fixed and a
// short search finds the rest. Returns the full vector over the model's columns, or empty.
std::vector<double> completeStart(const MipModel& m, const OsiSolverInterface& base, const std::vector<double>& start,
                                  const Settings& s, Progress& progress) {
  std::unique_ptr<OsiSolverInterface> fixed(base.clone());
  const int n = std::min<int>(static_cast<int>(start.size()), m.userColumns);
  int given = 0;
  for (int j = 0; j < n; ++j) {
    double v = start[j];
    if (v == QVX_UNDEFINED || !std::isfinite(v)) continue;
    if (fixed->isInteger(j)) v = std::round(v);
    if (v < fixed->getColLower()[j] - s.primalTol || v > fixed->getColUpper()[j] + s.primalTol) {
      progress.print("The start value of column %d lies outside its bounds; the start is ignored", j);
      return {};
    }
    // A semi-continuous value of zero is only reachable once the relaxed range is kept.
    fixed->setColLower(j, v);
    fixed->setColUpper(j, v);
    ++given;
  }
  if (!given) return {};
  SilentHandler quiet;
  CbcModel sub(*fixed);
  silence(sub, quiet);
  addBranchingObjects(sub, m);
  sub.setMaximumNodes(1000);
  sub.setMaximumSolutions(1);
  sub.setUseElapsedTime(true);
  sub.setMaximumSeconds(std::max(1.0, s.hasTimeLimit() ? 0.1 * (s.maxTime - progress.elapsed()) : 10.0));
  sub.branchAndBound();
  if (!sub.bestSolution()) {
    progress.print("The MIP start is infeasible and is ignored");
    return {};
  }
  progress.print("MIP start %s with objective %.10e", given == n ? "accepted" : "completed", sub.getObjValue());
  return std::vector<double>(sub.bestSolution(), sub.bestSolution() + sub.getNumCols());
}

std::vector<double> rowActivity(const Problem& p, const std::vector<double>& x) {
  std::vector<double> act(p.numRows(), 0.0);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) act[i] += p.rowVal[k] * x[p.rowInd[k]];
  return act;
}

void takePool(const CbcModel& model, const Problem& p, const LowerTriangle& q, const Settings& s, Solution& out) {
  struct Entry {
    double obj;
    std::vector<double> x;
  };
  std::vector<Entry> pool;
  for (int k = 0; k < model.numberSavedSolutions(); ++k) {
    const double* sol = model.savedSolution(k);
    if (!sol) break;
    std::vector<double> x(sol, sol + p.numCols());
    pool.push_back({userObjective(p, q, x.data()), std::move(x)});
  }
  std::stable_sort(pool.begin(), pool.end(),
                   [&](const Entry& a, const Entry& b) { return p.sense * a.obj < p.sense * b.obj; });
  out.pool.assign(1, out.x);
  for (Entry& e : pool) {
    if (static_cast<int>(out.pool.size()) >= s.poolSize) break;
    if (e.x != out.x && (out.pool.size() < 2 || e.x != out.pool.back())) out.pool.push_back(std::move(e.x));
  }
}

bool relaxationUnbounded(const OsiSolverInterface& base) {
  std::unique_ptr<OsiSolverInterface> lp(base.clone());
  lp->initialSolve();
  return lp->isProvenDualInfeasible();
}

void takeResults(CbcModel& model, const OsiSolverInterface& base, const Problem& p, const LowerTriangle& q,
                 const Settings& s, const char* limitHit, bool interrupted, Progress& progress, Solution& out) {
  const UserScale scale{p.sense, p.objConst};
  const double* best = model.bestSolution();
  if (best) {
    out.hasSolution = true;
    out.x.assign(best, best + p.numCols());
    out.objVal = userObjective(p, q, out.x.data());
    out.activity = rowActivity(p, out.x);
    takePool(model, p, q, s, out);
  }
  out.spxIters = model.getIterationCount();
  const double bound = scale.toUser(model.getBestPossibleObjValue());

  // A search cut short may have stopped its LPs mid-way, after which Cbc's infeasibility verdicts do not hold.
  const bool cutShort = progress.mustStop() && !(model.isProvenOptimal() && best);
  if (model.isProvenOptimal() && best) {
    out.status = QVX_OPTIMAL;
  } else if (cutShort) {
    out.status = best ? QVX_SUB_OPTIMAL : QVX_UNKNOWN;
    progress.print("%s", interrupted ? "Stopped at the callback's request" : progress.stopReason());
  } else if (model.isContinuousUnbounded() || (model.isProvenInfeasible() && relaxationUnbounded(base))) {
    // Cbc reports an unbounded root LP as infeasible; without a solution the model may be either.
    out.status = QVX_INF_OR_UBD;
  } else if (model.isProvenInfeasible()) {
    out.status = s.hasCutoff() ? QVX_UNKNOWN : QVX_INFEASIBLE;
    if (s.hasCutoff()) progress.print("No solution better than the cutoff exists");
  } else if (model.isProvenOptimal()) {
    // Finished without an incumbent: only a cutoff can cause that.
    out.status = s.hasCutoff() ? QVX_UNKNOWN : QVX_INFEASIBLE;
  } else {
    out.status = best ? QVX_SUB_OPTIMAL : QVX_UNKNOWN;
    const char* why = interrupted ? "Stopped at the callback's request"
                      : limitHit ? limitHit : model.isNodeLimitReached() ? "Node limit reached"
                      : model.isSecondsLimitReached() ? "Time limit reached"
                      : model.isSolutionLimitReached() ? "Solution limit reached" : "Search stopped early";
    progress.print("%s", why);
  }
  if (best) {
    // At a proven optimum Cbc's bound may lag the incumbent by the gap it was allowed to stop at.
    out.dualObjVal = std::isfinite(bound) && std::fabs(bound) < 1e40 ? bound : out.objVal;
    if (p.sense * (out.dualObjVal - out.objVal) > 0) out.dualObjVal = out.objVal;
    out.gapAbs = std::fabs(out.objVal - out.dualObjVal);
    out.gapRel = relativeGap(out.objVal, out.dualObjVal);
  }
  progress.print("Explored %d nodes (%d simplex iterations); %d solutions found", model.getNodeCount(),
                 model.getIterationCount(), model.getSolutionCount());
}

}  // namespace

int solveMip(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
             const Settings& settings, const UserCallback& callback, Progress& progress, Solution& out) {
  // The first LP would already exceed it; Cbc given a zero LP limit would take the unsolved root as infeasible.
  if (settings.spxMaxIterations == 0) {
    progress.print("Iteration limit reached before the solve began");
    out.status = QVX_UNKNOWN;
    return 0;
  }
  std::unique_ptr<CallbackSession> session;
  Settings s = settings;
  if (callback) {
    session = std::make_unique<CallbackSession>(callback, p, q, s);
    s.numThreads = 1;  // callbacks run on the solving thread, one at a time
  }
  MipModel m;
  buildMipModel(p, data, s, m);
  // Cbc checks its time limit between nodes and cut passes only; the watch also stops a long LP inside them.
  ClpWatch lpWatch(progress, false);
  lpWatch.attach(*m.solver.getModelPtr());
  m.solver.setSolveOptions(withoutSigintHandler());
  const bool quadratic = !q.empty();
  SilentHandler quiet;  // declared before the model, which keeps a pointer to it
  std::unique_ptr<CbcModel> model;
  if (quadratic) {
    int decided = -1;
    model = outerApproximationModel(m, p, q, s, progress, decided);
    if (!model) {
      out.status = decided;
      return 0;
    }
  } else {
    model = std::make_unique<CbcModel>(m.solver);
  }
  silence(*model, quiet);
  addBranchingObjects(*model, m);
  // The turn is taken before the model is set up: the default strategy brings its own generators. It copies
  // and preprocesses the model, so a search with callbacks stays on the plain route.
  std::optional<DefaultStrategyTurn> turn;
  if (!session && defaultStrategyFits(m, quadratic)) turn.emplace();
  const bool withDefaults = turn && turn->held();
  if (!withDefaults) addGeneratorsAndHeuristics(*model, s, quadratic);
  applyLimits(*model, s, progress.elapsed(), p.sense, p.objConst);
  if (session) attachCallbacks(*model, m, *session);

  if (!warm.start.empty()) {
    const std::vector<double> start = completeStart(m, *model->solver(), warm.start, s, progress);
    if (!start.empty() && session && session->lazyConstraints())
      session->queue(start);  // lazy rows judge it first
    else if (!start.empty() && session)
      session->install(start.data(), COIN_DBL_MAX, true);
    else if (!start.empty())
      model->setBestSolution(start.data(), static_cast<int>(start.size()), COIN_DBL_MAX, true);
  }
  const char* limitHit = nullptr;
  MipWatch watch(progress, s, UserScale{p.sense, p.objConst}, &limitHit, session.get());
  model->passInEventHandler(&watch);
  if (session) session->atStart();
  if (withDefaults)
    branchAndBoundWithDefaults(*model, s, progress.elapsed(), p.sense * (s.cutoff - p.objConst));
  else if (!session || !session->stopRequested())
    model->branchAndBound();
  const bool interrupted = session && session->stopRequested();
  takeResults(*model, m.solver, p, q, s, limitHit, interrupted, progress, out);
  return interrupted ? QVX_ABORT_INTERRUPTED : 0;
}

}  // namespace qvx::engine
