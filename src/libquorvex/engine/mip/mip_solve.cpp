#include "engine/mip/mip_solve.hpp"

#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <CbcNode.hpp>
#include <CbcTree.hpp>
#include <CoinFinite.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include "core/error.hpp"

#include "engine/mip/cbc_hooks.hpp"
#include "engine/mip/cbc_setup.hpp"
#include "engine/lp/basis.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/lp/clp_solve.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/mip/highs_mip.hpp"
#include "engine/mip/integer_rows.hpp"
#include "engine/shared/highs_model.hpp"
#include "engine/shared/highs_release.hpp"
#include "engine/shared/infinity.hpp"
#include "engine/mip/mip_default.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/mip/mip_race.hpp"
#include "engine/mip/mip_results.hpp"
#include "engine/mip/miqp.hpp"
#include "engine/mip/point_polish.hpp"
#include "engine/mip/stop_answer.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// The internal model always minimises sense * objective without the constant.
struct UserScale {
  int sense;
  double objConst;
  double toUser(double internal) const { return sense * internal + objConst; }
};

// Cbc checks a point whose integer columns lie within IntFeasTol of whole numbers, a node's LP point among them, by
// solving the LP again with those columns fixed at the whole numbers, and drops the point, and with a node's its
// subtree, where that LP is infeasible: an integer column at 2e-8 with a coefficient of 1000 holds a row that its
// rounding to 0 breaks by 2e-5. No point of the subtree does better than the node's LP value, which its point
// reaches within the tolerances, so a dropped point that meets the model as it stands becomes an incumbent (as HiGHS
// takes it) at the next node or the search's end.
class DroppedPoints {
 public:
  // At Cbc's event after its check, with the point held as its best and the check's objective (1e50 where the LP
  // with the integers fixed is infeasible).
  void checked(const CbcModel& model, const Settings& s) {
    const double* x = model.bestSolution();
    if (!x || model.getMinimizationObjValue() <= 1e30) return;
    const OsiSolverInterface& si = *model.solver();
    if (!meetsMipModel(si, x, s, false)) return;
    double offset = 0.0;
    si.getDblParam(OsiObjOffset, offset);
    double value = -offset;  // as Cbc values its incumbents
    for (int j = 0; j < si.getNumCols(); ++j) value += si.getObjCoefficients()[j] * x[j];
    value *= si.getObjSense();
    if (value >= pendingValue_) return;
    pending_.assign(x, x + si.getNumCols());
    pendingValue_ = value;
  }

  // At a node, between nodes (Cbc's tree status) or at the search's end. After the search Cbc confirms its incumbent
  // by the same check: an incumbent taken here is spared it. At a node Cbc has just made its current node and asserts
  // right after the event that the node lies within the cutoff, which aborts the process where it does not: a point
  // whose cutoff would leave that node out waits until the search is between nodes.
  void install(CbcModel& model, CbcEventHandler::CbcEvent e) {
    if (!pending_.empty() && pendingValue_ < model.getMinimizationObjValue()) {
      const CbcNode* current = e == CbcEventHandler::node ? model.currentNode() : nullptr;
      if (current && current->objectiveValue() > pendingValue_ - model.getCutoffIncrement()) return;
      model.setBestSolution(pending_.data(), static_cast<int>(pending_.size()), pendingValue_, false);
      installedValue_ = pendingValue_;
    }
    pending_.clear();
    pendingValue_ = COIN_DBL_MAX;
    if (e == CbcEventHandler::endSearch && model.bestSolution() && model.getMinimizationObjValue() == installedValue_)
      model.setSpecialOptions(model.specialOptions() | 4);  // (Cbc's "don't check integer solution")
  }

 private:
  std::vector<double> pending_;
  double pendingValue_ = COIN_DBL_MAX;
  double installedValue_ = COIN_DBL_MAX;
};

// Cbc takes a candidate that misses a row by up to 200 times the primal tolerance (its check allows that much for the
// rounding of large terms), and a search given a start took a dive's point 1e-5 off x0 - 6 y >= 1e-5, with x0 free,
// as an optimum 0.8 better than the model's. Whether the candidate Cbc holds as its best, at its event before it
// takes one, misses the bounds or rows of the model it searches (without the cuts of the node it came from).
bool candidateMissesModel(const CbcModel& model, const Settings& s) {
  const double* x = model.bestSolution();
  if (!x || model.getMinimizationObjValue() >= 1e30) return false;
  const OsiSolverInterface& si = model.continuousSolver() ? *model.continuousSolver() : *model.solver();
  return !meetsMipModel(si, x, s, false);
}

// Progress lines and the stalling-node limit, from Cbc's node events of the main search.
class MipWatch : public CbcEventHandler {
 public:
  // limitHit receives the reason when a limit of ours (stalling nodes, simplex iterations) ends the search; a
  // rival engine's win (when rivalWon is given) stops the search, and the rival then prints the progress.
  // inTree (when given) is set while the main search is in its tree, the stretch where the rival's win may stop
  // Clp's LPs.
  MipWatch(Progress& progress, const Settings& s, UserScale scale, const char** limitHit, CallbackSession* session,
           const std::atomic<bool>* rivalWon, std::atomic<bool>* inTree, ClpWatch& lpWatch)
      : progress_(&progress), settings_(&s), maxStall_(s.maxStallingNodes), maxIterations_(s.spxMaxIterations),
        gapAbs_(s.gapAbs), gapRel_(s.gapRel), scale_(scale), limitHit_(limitHit), session_(session),
        rivalWon_(rivalWon), inTree_(inTree), lpWatch_(&lpWatch) {}

  CbcAction event(CbcEvent e) override {
    const bool mustStop = progress_->mustStop();
    if (mustStop || (rivalWon_ && rivalWon_->load(std::memory_order_relaxed))) {
      // Cbc acts on a stop only at node events, a heuristic's sub-search too; a time limit already passed also
      // ends its cut passes, heuristics and strong branching wherever they stand.
      model_->setMaximumSeconds(0.0);
      model_->sayEventHappened();
      // The main search ends here; its last LP checks the incumbent, which a stopped check would lose.
      if (!model_->parentModel()) {
        if (mustStop) lpWatch_->release();
        leaveTree();
      }
      return stop;
    }
    if (model_->parentModel()) return noAction;  // a heuristic's sub-search
    if (e == node && inTree_) inTree_->store(true, std::memory_order_relaxed);
    keepUserGap();
    // Callbacks see each incumbent Cbc takes; one taken here would pass them by.
    if (!session_ && e == beforeSolution2) {
      if (candidateMissesModel(*model_, *settings_)) return killSolution;
      dropped_.checked(*model_, *settings_);
    }
    if (!session_ && (e == node || e == treeStatus || e == endSearch)) dropped_.install(*model_, e);
    // Past the search's end (its own time limit, which may fall a moment before the solve's clock says MaxTime, ends
    // it too) its LPs only check the incumbent.
    if (e == endSearch) {
      lpWatch_->release();
      leaveTree();
      return noAction;
    }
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
    if (!rivalWon_ && progress_->due()) report();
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
    const bool hasIncumbent = model_->bestSolution() != nullptr;
    // Subtrees finished inside Clp count as extra nodes; the total is what the summary line reports.
    table_.row(model_->getNodeCount() + model_->getExtraNodeCount(), model_->tree() ? model_->tree()->size() : 0,
               hasIncumbent, hasIncumbent ? scale_.toUser(model_->getObjValue()) : 0.0,
               scale_.toUser(model_->getBestPossibleObjValue()));
  }

  void leaveTree() {
    if (inTree_) inTree_->store(false, std::memory_order_relaxed);
  }

  // Cbc measures its relative gap on the objective without the model's constant, where the MIP tolerances are the
  // user's: with a constant it stopped at a gap above them. It is then given no relative gap of its own (cbcRatioGap),
  // and its absolute one is set, at each event, to the user's relative gap of the user's objective value nearest
  // zero between its bound and incumbent. Both only close in, so a gap that value closes stays closed for the
  // user's objective, however they move before Cbc next reads it.
  void keepUserGap() {
    if (scale_.objConst == 0.0 || gapRel_ == 0.0) return;
    const double shift = scale_.sense * scale_.objConst;  // |internal + shift| is the user's |objective|
    const double bound = model_->getBestPossibleObjValue();
    const double low = bound > -1e50 ? bound + shift : -COIN_DBL_MAX;
    const double high = model_->bestSolution() ? model_->getMinimizationObjValue() + shift : COIN_DBL_MAX;
    const double nearestZero = low > 0.0 ? low : high < 0.0 ? -high : 0.0;
    model_->setAllowableGap(std::max(gapAbs_, gapRel_ * nearestZero));
  }

  Progress* progress_;
  const Settings* settings_;
  long maxStall_;
  long maxIterations_;
  double gapAbs_, gapRel_;
  UserScale scale_;
  const char** limitHit_;
  CallbackSession* session_;
  const std::atomic<bool>* rivalWon_;
  std::atomic<bool>* inTree_;
  ClpWatch* lpWatch_;
  int solutions_ = 0;
  int lastImprovement_ = 0;
  DroppedPoints dropped_;
  MipProgressTable table_{*progress_, true};
};

// A short search for any point of si, whose objective it may have cleared: at most 1000 nodes and a tenth of the
// time left (a second at least, ten without a limit). Empty when none was found; infeasible tells whether the
// search proved that none exists.
std::vector<double> firstPoint(const OsiSolverInterface& si, const MipModel& m, const Settings& s,
                               const Progress& progress, bool* infeasible = nullptr) {
  SilentHandler quiet;
  CbcModel sub(si);
  silence(sub, quiet);
  addBranchingObjects(sub, m);
  // Clp's hot start, which strong branching uses, aborts the process on a model of free integer columns without
  // an objective; a first point needs no choice of the best branch.
  sub.setNumberStrong(0);
  sub.setNumberBeforeTrust(0);
  sub.setMaximumNodes(1000);
  sub.setMaximumSolutions(1);
  sub.setUseElapsedTime(true);
  sub.setMaximumSeconds(std::max(1.0, s.hasTimeLimit() ? 0.1 * (s.maxTime - progress.elapsed()) : 10.0));
  sub.branchAndBound();
  if (infeasible) *infeasible = !sub.bestSolution() && sub.isProvenInfeasible();
  if (!sub.bestSolution()) return {};
  return std::vector<double>(sub.bestSolution(), sub.bestSolution() + sub.getNumCols());
}

// A start with some values left undefined is completed the way a user would: the given values are fixed and a
// short search finds the rest. Returns the full vector over the model's columns, or empty. quadratic: base is the
// outer approximation of a quadratic objective, whose cuts the LP of the continuous columns would not keep.
std::vector<double> completeStart(const MipModel& m, const OsiSolverInterface& base, const WarmStart& warm,
                                  bool quadratic, const Settings& s, Progress& progress) {
  const std::vector<double>& start = warm.start;
  const char* const what = warm.startIsLastIncumbent ? "last incumbent" : "MIP start";
  std::unique_ptr<OsiSolverInterface> fixed(base.clone());
  const int n = std::min<int>(static_cast<int>(start.size()), m.userColumns);
  int given = 0;
  for (int j = 0; j < n; ++j) {
    double v = start[j];
    if (v == QVX_UNDEFINED || !std::isfinite(v)) continue;
    if (fixed->isInteger(j)) v = std::round(v);
    if (v < fixed->getColLower()[j] - s.primalTol || v > fixed->getColUpper()[j] + s.primalTol) {
      progress.print("The %s lies outside the bounds of column %d and is ignored", what, j);
      return {};
    }
    // A semi-continuous value of zero is only reachable once the relaxed range is kept.
    fixed->setColLower(j, v);
    fixed->setColUpper(j, v);
    ++given;
  }
  if (!given) return {};
  std::vector<double> x = firstPoint(*fixed, m, s, progress);
  if (x.empty()) {
    progress.print("The %s is infeasible and is ignored", what);
    return {};
  }
  // The short search holds rows to its own scaled tolerances: a completion of 6e-6 off an equation of side 2.338 was
  // kept over the search's answer as a better point, and one whose column stood 2.2e-5 below the bound of 0 that a
  // row 7.1e-5 x0 >= 0 sets, its row met within the tolerance, moved a row where the column's coefficient is 1000 to
  // a point 14.3 better than the model's optimum. Its continuous columns are settled as the LP's own answer settles
  // them, with the given values fixed, where that LP has an optimum that meets the model (and keeps its sets).
  // Where no point meets that LP's sides exactly, the values given have no completion but one that gains through the
  // tolerance: x0 = -3004 given beside x0 - 1000 x1 = -3.99996 held x1 4e-8 past its bound of -3, and a point 7
  // better than the model's optimum, whose searches hold that bound, was kept over theirs. Such a start is ignored.
  const auto* clp = dynamic_cast<const OsiClpSolverInterface*>(fixed.get());
  if (clp && !quadratic && m.sos.empty() && m.lotsizes.empty()) {
    bool atTolerance = false;
    std::vector<double> settled = continuousSettled(*clp, x.data(), s, progress, &atTolerance);
    if (atTolerance) {
      progress.print("The %s, completed, meets the rows and bounds only at the tolerance and is ignored", what);
      return {};
    }
    if (!settled.empty()) x = std::move(settled);
  }
  if (!meetsMipModel(base, x.data(), s, false)) {
    progress.print("The %s, completed, misses the rows by more than the tolerance and is ignored", what);
    return {};
  }
  double objective = 0.0;
  for (int j = 0; j < fixed->getNumCols(); ++j) objective += fixed->getObjCoefficients()[j] * x[j];
  progress.print("%s %s with objective %.10e", warm.startIsLastIncumbent ? "Last incumbent" : "MIP start",
                 given == n ? "accepted" : "completed", objective);
  return x;
}

// Without Clp's presolve, which has turned an unbounded relaxation with a free integer column into an "optimal"
// one, its point off a bound with a reduced cost that still improves. Clp's dual simplex holds a free column
// between bounds of its own and has ended "optimal" at 7.6e19 against them, or "infeasible" on a feasible
// relaxation without a ray to show for it: its infeasible verdict is held to proof, and from the basis it ends at
// the primal simplex, which an optimum leaves where it is, finds the direction it missed. That end has left free
// columns nonbasic at 2.1e15 and -2.1e15 (x4 - x5 in an equation, of costs 4 and -1, balanced by a free column at
// -8.5e19 of coefficient 5e-5), statuses that are no basis, from which the primal simplex ended "optimal" too: they
// are made a basis first.
bool relaxationUnbounded(const OsiClpSolverInterface& base, Progress& progress) {
  ClpSimplex lp(*base.getModelPtr());
  dualVerified(lp);
  ClpWatch watch(progress, false);
  settleBasis(lp, watch);
  if (lp.status() == 0) lp.primal();
  // Its scaled copy can end "optimal" at a point that misses the model's own row by 1 (coefficients of 1 to 1000 over
  // free columns): from that basis the primal simplex without scaling finds the ray.
  if (lp.status() == 0 && worstMissOnOwnScale(lp) > lp.primalTolerance()) {
    lp.scaling(0);
    lp.primal();
  }
  return lp.status() == 2;
}

// Whether the relaxation can be unbounded at all: a ray that improves the objective needs a column whose cost
// improves along a side without bound.
bool openImprovingSide(const OsiSolverInterface& si) {
  const double* c = si.getObjCoefficients();
  for (int j = 0; j < si.getNumCols(); ++j)
    if ((c[j] < 0.0 && si.getColUpper()[j] >= COIN_DBL_MAX) || (c[j] > 0.0 && si.getColLower()[j] <= -COIN_DBL_MAX))
      return true;
  return false;
}

// Cbc stopped before its tree held a node reports its incumbent as the best possible value, as if the gap were
// closed: only a bound the stopped search could not have ended on counts, else the root LP's value, else none.
double boundCutShort(const CbcModel& model, const Settings& s) {
  const double reported = model.getBestPossibleObjValue();
  if (!model.bestSolution()) return reported;
  const double incumbent = model.getMinimizationObjValue();
  if (reported < incumbent - std::max(s.gapAbs, s.gapRel * std::fabs(incumbent))) return reported;
  const double root = model.getContinuousObjective();
  return root < incumbent ? root : -COIN_DBL_MAX;
}

// Cbc proves its incumbent optimal where the incumbent's cutoff leaves the relaxation infeasible (its secondary
// status 1; a re-solve whose start is the optimum ends so in preprocessing), but keeps as its best possible value the
// relaxation's without the cutoff, which a search that ends on its tree reports as the incumbent.
double boundFinished(const CbcModel& model) {
  return model.secondaryStatus() == 1 ? model.getMinimizationObjValue() : model.getBestPossibleObjValue();
}

// Cbc's preprocessing can leave the objective of its model off the model's own by a constant (Cbc 2.10: an equation
// -x0 + 8 x1 = -9 that substitutes the continuous x0 out gave its offset the wrong sign), and the search then values
// its answer and its bound on that objective: an optimum of 6 came with a bound of -66. Whether Cbc's value of its
// answer, best over the model's columns, differs from the model's own by more than the MIP tolerances.
bool valuedOffModel(const double* best, const CbcModel& model, const Problem& p, const LowerTriangle& q,
                    const Settings& s) {
  const double own = userObjective(p, q, best);
  return !gapWithinTolerances(own, p.sense * model.getMinimizationObjValue() + p.objConst, s);
}

// stopReached: MaxTime or a stop asked from outside came before the search returned.
MipEnd cbcEnd(CbcModel& model, const OsiClpSolverInterface& base, const char* limitHit, bool stopReached,
              bool interrupted, Progress& progress, const Settings& s) {
  MipEnd end;
  end.best = model.bestSolution();
  for (int k = 0; k < model.numberSavedSolutions() && model.savedSolution(k); ++k)
    end.saved.push_back(model.savedSolution(k));
  end.bound = model.getBestPossibleObjValue();
  end.nodes = model.getNodeCount();
  end.iterations = model.getIterationCount();
  end.solutions = model.getSolutionCount();
  // A search cut short may have stopped its LPs mid-way (a stopped LP reads to Cbc as an infeasible one, and a root
  // left without a node as a finished search), after which its verdicts do not hold; a stop asked only after the
  // search had returned leaves them standing.
  const bool cutShort = stopReached || interrupted;
  if (!stopReached && model.isProvenOptimal() && end.best) {
    end.kind = MipEnd::Kind::Optimal;
    end.bound = boundFinished(model);
  } else if (cutShort) {
    end.why = interrupted ? "Stopped at the callback's request" : progress.stopReason();
    end.bound = boundCutShort(model, s);
  } else if (model.isContinuousUnbounded() || (model.isProvenInfeasible() && relaxationUnbounded(base, progress))) {
    // Cbc reports an unbounded root LP as infeasible; without a solution the model may be either.
    end.kind = end.best ? MipEnd::Kind::Unbounded : MipEnd::Kind::InfOrUnbounded;
  } else if (model.isProvenInfeasible() || model.isProvenOptimal()) {
    end.kind = MipEnd::Kind::Infeasible;
  } else {
    end.why = limitHit ? limitHit : model.isNodeLimitReached() ? "Node limit reached"
              : model.isSecondsLimitReached() ? "Time limit reached"
              : model.isSolutionLimitReached() ? "Solution limit reached" : "Search stopped early";
  }
  return end;
}

MipEnd highsEnd(const HighsMipOutcome& r, const Settings& s) {
  MipEnd end;
  if (!r.x.empty()) end.best = r.x.data();
  for (const auto& x : r.saved) end.saved.push_back(x.data());
  end.bound = r.bound;
  end.nodes = r.nodes;
  end.iterations = r.iterations;
  end.solutions = r.solutions;
  using End = HighsMipOutcome::End;
  switch (r.end) {
    case End::Optimal: end.kind = MipEnd::Kind::Optimal; break;
    case End::Infeasible: end.kind = MipEnd::Kind::Infeasible; break;
    case End::InfOrUnbounded: end.kind = MipEnd::Kind::InfOrUnbounded; break;
    case End::Unbounded: end.kind = end.best ? MipEnd::Kind::Unbounded : MipEnd::Kind::InfOrUnbounded; break;
    case End::Failed: throw Error(QVX_ERROR, "HiGHS failed on the model");
    default:
      end.why = r.stopReason ? r.stopReason : r.limitHit ? r.limitHit
                : r.timeLimit ? "Time limit reached"
                : s.maxNodes >= 0 && r.nodes >= s.maxNodes ? "Node limit reached"
                : s.maxSols > 0 && r.solutions >= s.maxSols ? "Solution limit reached"
                : "Search stopped early";
  }
  return end;
}

// "Infeasible or unbounded" (which an unbounded relaxation leaves) is settled by a short search for any point: one
// proves the model unbounded, and a search that proves none exists, infeasible. point keeps the point end shows.
// Lazy rows, which the point would have to meet, are the callback's to give in a search.
void settleInfOrUnbounded(MipEnd& end, const MipModel& m, const Settings& s, Progress& progress,
                          const CallbackSession* session, std::vector<double>& point) {
  if (end.kind != MipEnd::Kind::InfOrUnbounded || progress.mustStop() || (session && session->lazyConstraints()))
    return;
  std::unique_ptr<OsiSolverInterface> feasibility(m.solver.clone());
  const int* entries = feasibility->getMatrixByCol()->getVectorLengths();
  for (int j = 0; j < feasibility->getNumCols(); ++j) {
    feasibility->setObjCoeff(j, 0.0);
    // Without an objective a column without entries may take any value of its range: fixed, it leaves Clp no
    // open side to scale it by, at 1e20, which makes a feasible model read infeasible. Integer bounds are whole.
    if (!entries[j]) {
      const double v = std::clamp(0.0, feasibility->getColLower()[j], feasibility->getColUpper()[j]);
      feasibility->setColBounds(j, v, v);
    }
  }
  bool infeasible = false;
  point = firstPoint(*feasibility, m, s, progress, &infeasible);
  // Cbc's verdict of infeasible stands where HiGHS's search, which the model fits, agrees: Cbc's root proved a
  // feasible model (-8111000 x0 + 4 x1 in [-8.89, -7.62], x1 a free integer column) infeasible from its LP's point
  // at x0 = 9.4e-7, which its integer tolerance took for whole.
  if (infeasible && !session && defaultStrategyFits(m, false) &&
      highsReadsAsGiven(*feasibility->getMatrixByCol(), feasibility->getColLower(), feasibility->getColUpper(),
                        feasibility->getRowLower(), feasibility->getRowUpper())) {
    HighsMip highs(*feasibility, s);
    HighsMipOutcome r = highs.run(progress, false, 1, 0.0, nullptr);
    point = std::move(r.x);
    infeasible = r.end == HighsMipOutcome::End::Infeasible;
  }
  if (!point.empty()) {
    end.kind = MipEnd::Kind::Unbounded;
    end.best = point.data();
    end.bound = -COIN_DBL_MAX;
  } else if (progress.mustStop()) {  // a stopped LP reads to Cbc as an infeasible one
    end.kind = MipEnd::Kind::Limit;
    end.why = progress.stopReason();
  } else if (infeasible) {
    end.kind = MipEnd::Kind::Infeasible;
  }
}

enum class MipRoute { Cbc, Highs, Race };

// Measured with bench/engines_vs_highspy.py: neither engine wins on every instance (HiGHS by 6x on bell5, Cbc by
// 10x on mod008 and 12x on a generated knapsack), so with a second thread allowed both search and the first to
// finish stops the other; one thread goes to HiGHS, the better of the two on the geometric mean. An explicit
// simplex or barrier Method names Clp's algorithms, so it keeps the model on Cbc over Clp. Callbacks need Cbc's
// search, and so does a callback's lazy rows: HiGHS's answer knows nothing of them.
MipRoute chooseRoute(const Settings& s, bool highsFits, const CallbackSession* session) {
  if (!highsFits || s.method != LpMethod::Automatic || (session && session->lazyConstraints())) return MipRoute::Cbc;
  if (s.numThreads == 1) return session ? MipRoute::Cbc : MipRoute::Highs;
  return MipRoute::Race;
}

std::string threadsText(int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

// The log's first line names the engines of the route and their threads; callbacks hold Cbc to one.
void announceEngines(Progress& progress, MipRoute route, const Settings& s, const OsiSolverInterface& model,
                     bool quadratic, bool withCallbacks) {
  const int threads = std::max(s.numThreads, 1);
  const std::string cbc = std::string(quadratic ? "Cbc with Clp's barrier for the quadratic objective" : "Cbc") +
                          " on " + threadsText(withCallbacks ? 1 : threads);
  const std::string highs = highsRelease() + " on " + threadsText(highsThreads(model, s));
  switch (route) {
    case MipRoute::Highs: progress.engines(highs); break;
    case MipRoute::Cbc: progress.engines(cbc); break;
    case MipRoute::Race:
      progress.engines(highs + " and " + cbc + ", side by side");
      break;
  }
}

// Counts each Clp iteration inside Cbc on the race's clock and ends Clp's iterations once the rival has won: Cbc
// hears of the win only between nodes, and on small models Clp finishes whole subtrees on its own. Only inside the
// main search's tree (inTree): the driver's opening and closing (root LP, preprocessing, the answer mapped back)
// take each LP on from the state the last one left, and after one stopped there Clp's next simplex has run off to
// an infinite objective and aborted the process (an assertion of Osi's resolve or of Clp's primal). Every other
// answer comes from the handler that was in place.
class RivalStopsLp : public ForwardingClpHandler {
 public:
  RivalStopsLp(MipRace& race, const std::atomic<bool>& inTree, const ClpEventHandler& inner)
      : ForwardingClpHandler(inner), race_(&race), inTree_(&inTree) {}

  int event(Event e) override {
    if (e == endOfIteration && race_->cbcIteration() && inTree_->load(std::memory_order_relaxed)) return 0;
    return ForwardingClpHandler::event(e);
  }
  ClpEventHandler* clone() const override { return new RivalStopsLp(*this); }

 private:
  MipRace* race_;
  const std::atomic<bool>* inTree_;
};

// Puts RivalStopsLp in front of lp's handler for the race only: the LPs solved after it on lp's copies (the search
// for any point, the relaxation's check) or on Cbc's (the completion of a solution the callback gives where the
// rival's answer is shown) would otherwise be stopped at their first iteration once the rival has won, and read as
// infeasible.
class RivalStopsLpDuringRace {
 public:
  RivalStopsLpDuringRace(ClpSimplex& lp, MipRace& race, std::atomic<bool>& inTree)
      : lp_(lp), inTree_(inTree), before_(lp.eventHandler()->clone()) {
    const RivalStopsLp stopper(race, inTree, *before_);
    lp.passInEventHandler(&stopper);
  }
  ~RivalStopsLpDuringRace() {
    inTree_ = false;
    lp_.passInEventHandler(before_.get());
  }
  RivalStopsLpDuringRace(const RivalStopsLpDuringRace&) = delete;
  RivalStopsLpDuringRace& operator=(const RivalStopsLpDuringRace&) = delete;

 private:
  ClpSimplex& lp_;
  std::atomic<bool>& inTree_;
  std::unique_ptr<ClpEventHandler> before_;
};

// Moves each finite side of si's rows and continuous columns out by `by` of its size (at least 1); the integer
// columns keep their whole bounds.
void moveSidesOut(OsiClpSolverInterface& si, double by) {
  const auto moved = [by](double side, double sign) {
    return std::fabs(side) < kClpInfinity ? side - sign * by * std::max(1.0, std::fabs(side)) : side;
  };
  for (int i = 0; i < si.getNumRows(); ++i)
    si.setRowBounds(i, moved(si.getRowLower()[i], 1.0), moved(si.getRowUpper()[i], -1.0));
  for (int j = 0; j < si.getNumCols(); ++j)
    if (!si.isInteger(j)) si.setColBounds(j, moved(si.getColLower()[j], 1.0), moved(si.getColUpper()[j], -1.0));
}

// end's point held to own's rows and bounds (meetRowsOffPoint). A model searched with its sides moved out from own's
// (widened) answers for own only with a point that meets them.
void holdToOwnRows(MipEnd& end, const MipModel& m, const OsiClpSolverInterface& own, bool widened, const Settings& s,
                   Progress& progress, std::vector<double>& kept) {
  meetRowsOffPoint(end, m, own, s, progress, kept);
  if (widened && end.best && !meetsMipModel(own, end.best, s, false)) {
    end.best = nullptr;
    end.saved.clear();
  }
}

// A point of m held to the classes the tolerances do not keep exact (integerCongruences): a point of the model, which
// a search may not find where the class's members lie far apart (1712001 modulo 2045000), found by a short search of
// m held to them. Empty where that search finds none or its point misses m.
std::vector<double> pointOnClasses(const MipModel& m, const std::vector<IntegerCongruence>& classes,
                                   const Settings& s, Progress& progress) {
  if (classes.empty()) return {};
  std::unique_ptr<OsiSolverInterface> held(m.solver.clone());
  if (!addIntegerCongruences(*held, classes)) return {};
  std::vector<double> x = firstPoint(*held, m, s, progress);
  if (x.empty()) return {};
  x.resize(m.solver.getNumCols());  // without the columns that count the classes' steps
  if (!meetsMipModel(m.solver, x.data(), s, false)) return {};
  progress.print("A point on the residue classes the integer equations hold their columns to is kept for a start");
  return x;
}

// The searches of m by the route chosen, and their answer into out. widenedFrom (null for m as built) is the model
// whose sides m's were moved out from, for which the answer then is. classPoint (pointOnClasses) starts the
// searches where the warm start gives none.
int searchAndAnswer(const Problem& p, const LowerTriangle& q, const WarmStart& warm,
                    const std::vector<double>& classPoint, Settings& s, MipRoute route, CallbackSession* session,
                    MipModel& m, const OsiClpSolverInterface* widenedFrom, ClpWatch& lpWatch, Progress& progress,
                    Solution& out) {
  const bool quadratic = !q.empty();
  const OsiClpSolverInterface& own = widenedFrom ? *widenedFrom : m.solver;
  const auto startFor = [&](const OsiSolverInterface& base) {
    std::vector<double> x;
    if (!warm.start.empty()) x = completeStart(m, base, warm, quadratic, s, progress);
    return x.empty() ? classPoint : x;
  };
  if (route == MipRoute::Highs) {
    HighsMip highs(m.solver, s);
    std::vector<double> start = startFor(m.solver);
    if (!start.empty()) highs.setStart(start);
    const HighsMipOutcome r = highs.run(progress, true, p.sense, p.objConst, {});
    MipEnd end = highsEnd(r, s);
    std::vector<double> point;
    if (progress.mustStop())
      end = answerAtStop({{"HiGHS", end}}, m.solver, p, q, s, progress);
    else
      settleInfOrUnbounded(end, m, s, progress, nullptr, point);
    keepBetterStart(end, start, p, q, progress);
    std::vector<double> polished;
    polishOpenGap(end, m, p, s, progress, polished);
    std::vector<double> settled;
    holdToOwnRows(end, m, own, widenedFrom != nullptr, s, progress, settled);
    takeResults(end, p, q, s, progress, out);
    return 0;
  }
  std::atomic<bool> cbcInTree{false};  // declared before the race, whose LP stopper reads it
  std::optional<MipRace> race;
  if (route == MipRoute::Race) {
    race.emplace(m.solver, s, session != nullptr);
    if (session) session->setRival(&*race);
  }
  SilentHandler quiet;  // declared before the model, which keeps a pointer to it
  // Cbc searches a copy in terms of integer sums where the model has them: not with callbacks, whose points and
  // nodes are over the columns as built, nor beside branching objects of its columns. Points cross over both ways.
  std::optional<OsiClpSolverInterface> summed;
  std::optional<IntegerSums> sums;
  const auto toCbc = [&](const std::vector<double>& x) { return sums ? sums->toSums(x.data()) : x; };
  std::vector<std::vector<double>> cbcPoints;  // Cbc's points over the model's columns
  const auto fromCbc = [&](const double* x) {
    return sums && x ? cbcPoints.emplace_back(sums->fromSums(x)).data() : x;
  };
  const auto newCbcModel = [&] { return std::make_unique<CbcModel>(summed ? *summed : m.solver); };
  std::unique_ptr<CbcModel> model;
  if (quadratic) {
    int decided = -1;
    model = outerApproximationModel(m, p, q, s, progress, decided);
    if (!model) {
      out.status = decided;
      return 0;
    }
  }
  if (session) s.numThreads = 1;  // callbacks run on the solving thread, one at a time
  // Without callbacks the race sets Cbc's search up on Cbc's thread, and only when HiGHS needs a rival; the start
  // is completed before, as HiGHS takes it too.
  const bool cbcAside = race && !session;
  std::vector<double> start;
  if (cbcAside) {
    start = startFor(m.solver);
    if (!start.empty()) race->setStart(start);
  }
  // Only now: the LPs solved above on the calling thread are no part of Cbc's search, and counting them would
  // pause the calling thread once they pass Cbc's opening, before HiGHS has even started.
  std::optional<RivalStopsLpDuringRace> lpStopper;
  if (race) lpStopper.emplace(*m.solver.getModelPtr(), *race, cbcInTree);
  std::optional<DefaultStrategyTurn> turn;
  bool withDefaults = false;
  const char* limitHit = nullptr;
  std::optional<MipWatch> watch;
  const auto setUp = [&] {
    if (!model && !session && m.sos.empty() && m.lotsizes.empty()) {
      summed.emplace(m.solver);
      sums.emplace(*summed);
      if (sums->empty()) {
        sums.reset();
        summed.reset();
      }
    }
    if (!model) model = newCbcModel();
    silence(*model, quiet);
    addBranchingObjects(*model, m);
    // The turn is taken before the model is set up: the default strategy brings its own generators. It copies
    // and preprocesses the model, so a search with callbacks stays on the plain route.
    if (!session && defaultStrategyFits(m, quadratic)) turn.emplace();
    withDefaults = turn && turn->held();
    if (session && !quadratic)
      addCallbackStrategy(*model, s, session->lazyConstraints());
    else if (!withDefaults)
      addGeneratorsAndHeuristics(*model, s, quadratic);
    applyLimits(*model, s, progress.elapsed(), p.sense, p.objConst);
    if (session) attachCallbacks(*model, m, *session);

    if (!cbcAside) {
      start = startFor(summed ? m.solver : *model->solver());
      if (!start.empty() && race) race->setStart(start);
    }
    if (!start.empty() && session && session->lazyConstraints())
      session->queue(start);  // lazy rows judge it first
    else if (!start.empty() && session)
      session->install(start.data(), COIN_DBL_MAX, true);
    else if (!start.empty())
      model->setBestSolution(toCbc(start).data(), static_cast<int>(start.size()), COIN_DBL_MAX, true);
    watch.emplace(progress, s, UserScale{p.sense, p.objConst}, &limitHit, session,
                  race ? race->highsWon() : nullptr, race ? &cbcInTree : nullptr, lpWatch);
    model->passInEventHandler(&*watch);
    if (session) session->atStart();
    if (session && race && model->bestSolution())  // a solution the callback gave at MIPSTART
      race->setStart(std::vector<double>(model->bestSolution(), model->bestSolution() + model->getNumCols()));
  };
  bool cbcSearched = false;  // Cbc's search ran, so its bound is one
  bool cbcStopReached = false;
  // True when Cbc's search ended for a reason of its own: not MaxTime (which its own clock may see a moment before
  // the solve's) nor a stop.
  const auto search = [&] {
    cbcSearched = !session || !session->stopRequested();
    if (withDefaults)
      branchAndBoundWithDefaults(*model, s, progress, p.sense, p.objConst);
    else if (cbcSearched)
      model->branchAndBound();
    // Cbc maps the answer of its preprocessed model back to the user's and only warns when the point it gets breaks
    // the model (as it did with integer columns it had moved towards an open bound), or has another objective value
    // than it had there: such an answer is no solution, or one whose bound is not the model's, and the search runs
    // again on the model as given. The mapping also rounds the integer columns, which breaks a row where a point met
    // it only within IntFeasTol (a column at 2e-8 with a coefficient of 1000): the search on the model as given
    // reports such a point as it is. Its preprocessing has also made a continuous column of a row of integer
    // coefficients integer where that row is no equation (4 x0 + x1 <= -1 took x1 <= -1.314 to -2): the answer, its
    // continuous columns solved again with the integer ones fixed, is then better than the optimum the search proved.
    const char* fault = nullptr;
    if (withDefaults && s.presolve && model->bestSolution() && !progress.mustStop()) {
      const double* best = fromCbc(model->bestSolution());
      fault = !meetsMipModel(m.solver, best, s, false) ? "breaks the model"
              : valuedOffModel(best, *model, p, q, s) ? "has another objective value in the model than in the search"
              : !betterWithIntegersFixed(m.solver, best, p, s).empty()
                  ? "is bettered by its continuous columns solved again with the integer ones fixed"
                  : nullptr;
    }
    if (fault) {
      progress.print("The preprocessed search's answer %s; searching again without preprocessing", fault);
      Settings asGiven = s;
      asGiven.presolve = false;
      model = newCbcModel();
      silence(*model, quiet);
      applyLimits(*model, asGiven, progress.elapsed(), p.sense, p.objConst);
      if (!start.empty())
        model->setBestSolution(toCbc(start).data(), static_cast<int>(start.size()), COIN_DBL_MAX, true);
      model->passInEventHandler(&*watch);
      branchAndBoundWithDefaults(*model, asGiven, progress, p.sense, p.objConst);
    }
    cbcStopReached = progress.mustStop() || (cbcSearched && model->isSecondsLimitReached());
    return !cbcStopReached;
  };
  if (!cbcAside) setUp();
  bool highsAnswered = false;
  if (!race)
    search();
  else
    highsAnswered = race->run(cbcAside ? std::function<bool()>([&] {
                                setUp();
                                return search();
                              })
                                       : search,
                              progress, p.sense, p.objConst);
  lpStopper.reset();
  const bool interrupted = session && session->stopRequested();
  // Cbc's search that ended on MaxTime ends the solve as the solve's own clock would. (HiGHS's clock starts after
  // the solve's: its limit comes after MaxTime.)
  const bool stopped = progress.mustStop() || interrupted || cbcStopReached;
  // The race's choice first; at a stop the other search's end counts too.
  std::vector<SearchEnd> ends;
  const auto addHighs = [&] { ends.push_back({"HiGHS", highsEnd(race->outcome(), s)}); };
  const auto addCbc = [&] {
    MipEnd end = cbcEnd(*model, m.solver, limitHit, cbcStopReached, interrupted, progress, s);
    end.best = fromCbc(end.best);
    for (const double*& x : end.saved) x = fromCbc(x);
    if (const std::optional<double> low = unprovenBound(*model)) {
      // Assignments closed without their best point shown optimal leave the search's bound at most there.
      if (end.kind == MipEnd::Kind::Optimal) {
        end.kind = MipEnd::Kind::Limit;
        end.why = "the best point of an assignment of the integers is not shown optimal";
      }
      end.bound = std::min(end.bound, *low);
    }
    if (!cbcSearched) end.bound = -COIN_DBL_MAX;
    ends.push_back({"Cbc", end});
  };
  if (highsAnswered || !model)
    addHighs();
  else
    addCbc();
  MipEnd end = ends.front().end;
  if (stopped && end.kind == MipEnd::Kind::Limit) {
    if (highsAnswered && model && cbcSearched)
      addCbc();
    else if (!highsAnswered && race && race->outcome().end != HighsMipOutcome::End::Failed)
      addHighs();
    end = answerAtStop(ends, m.solver, p, q, s, progress);
  } else if (race && end.kind != MipEnd::Kind::Limit) {
    // A limit stops both searches: which one noticed first says nothing of the answer.
    progress.print("%s finished first", ends.front().engine);
  }
  // Lazy rows may refuse the start.
  if (!session || !session->lazyConstraints()) keepBetterStart(end, start, p, q, progress);
  std::vector<double> point;
  settleInfOrUnbounded(end, m, s, progress, session, point);
  const HighsMipOutcome* highs = race ? &race->outcome() : nullptr;
  if (session && highs && end.best && end.best == highs->x.data())
    session->atRivalSolution(highs->x.data(), highs->objective, highs->bound);
  std::vector<double> polished;
  std::vector<double> settled;
  if (!quadratic && (!session || !session->lazyConstraints())) {
    polishOpenGap(end, m, p, s, progress, polished);
    holdToOwnRows(end, m, own, widenedFrom != nullptr, s, progress, settled);
  }
  takeResults(end, p, q, s, progress, out);
  // A stop asked where the rival's answer is shown, the solve's last step, interrupts it as one asked earlier does;
  // the answer is the rival's as it stands.
  return session && session->stopRequested() ? QVX_ABORT_INTERRUPTED : 0;
}

}  // namespace

int solveMip(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
             const Settings& settings, const UserCallback& callback, Progress& progress, Solution& out) {
  // The first LP would already exceed it; Cbc given a zero LP limit would take the unsolved root as infeasible.
  if (settings.spxMaxIterations == 0) {
    progress.endedBy("Iteration limit reached before the solve began");
    out.status = QVX_UNKNOWN;
    return 0;
  }
  std::unique_ptr<CallbackSession> session;
  Settings s = settings;
  if (callback) session = std::make_unique<CallbackSession>(callback, p, q, s);
  MipModel m;
  buildMipModel(p, data, s, m);
  const auto infeasibleEnd = [&] {
    MipEnd end;
    end.kind = MipEnd::Kind::Infeasible;
    takeResults(end, p, q, s, progress, out);
  };
  // The callbacks' points and nodes are over the columns as built.
  bool classesMet = true;
  std::vector<IntegerCongruence> inexact;
  if (!session) {
    std::vector<char> integer(data.numCols);
    for (int j = 0; j < data.numCols; ++j) integer[j] = p.vtype[j] == 'B' || p.vtype[j] == 'I';
    std::vector<IntegerCongruence> classes = integerCongruences(m.solver, data.numRows, integer, s);
    const auto apart = std::stable_partition(classes.begin(), classes.end(), [](const auto& c) { return c.exact; });
    inexact.assign(apart, classes.end());
    classes.erase(apart, classes.end());
    classesMet = addIntegerCongruences(m.solver, classes);
  }
  // Cbc checks its time limit between nodes and cut passes only; the watch also stops a long LP inside them.
  ClpWatch lpWatch(progress, false);
  lpWatch.attach(*m.solver.getModelPtr());
  m.solver.setSolveOptions(withoutSigintHandler());
  const bool quadratic = !q.empty();
  const OsiSolverInterface& si = m.solver;
  const bool highsFits = defaultStrategyFits(m, quadratic) &&
                         highsReadsAsGiven(*si.getMatrixByCol(), si.getColLower(), si.getColUpper(),
                                           si.getRowLower(), si.getRowUpper());
  const MipRoute route = chooseRoute(s, highsFits, session.get());
  announceEngines(progress, route, s, m.solver, quadratic, session != nullptr);
  if (!classesMet) {
    progress.print("An equation of integer columns holds a column to a residue class with no member within its "
                   "bounds");
    infeasibleEnd();
    return 0;
  }
  if (const std::optional<RowWithoutIntegerPoint> proof = rowWithoutIntegerPoint(data, m.solver, s)) {
    progress.print("Row %d is met by no point whose integer columns are integral: their terms sum to multiples of "
                   "%.10g, and none lies in [%.10g, %.10g]",
                   proof->row, proof->step, proof->low, proof->high);
    infeasibleEnd();
    return 0;
  }
  if (!quadratic && openImprovingSide(m.solver) && relaxationUnbounded(m.solver, progress)) {
    // An unbounded relaxation leaves only feasibility to decide. Cbc's probing would take the unbounded root's
    // values for finite and abort the process, and its preprocessing gives free integer columns a bound of its own,
    // at which it would report an optimum; HiGHS's search has reported one at a point of a ray that its rows keep.
    // The relaxation is solved apart: Cbc's strong branching aborts on a solver handed over solved.
    MipEnd end;
    end.kind = MipEnd::Kind::InfOrUnbounded;
    std::vector<double> point;
    settleInfOrUnbounded(end, m, s, progress, session.get(), point);
    takeResults(end, p, q, s, progress, out);
    return 0;
  }
  // The outer approximation of a quadratic objective searches a model of its own, which the point would not meet.
  const std::vector<double> classPoint = quadratic ? std::vector<double>() : pointOnClasses(m, inexact, s, progress);
  const int code =
      searchAndAnswer(p, q, warm, classPoint, s, route, session.get(), m, nullptr, lpWatch, progress, out);
  // Where the search finds no point, but the relaxation, which no point meets exactly, is answered at the tolerance,
  // the engines have judged sides that cross by less than it (HiGHS's presolve and Cbc's each found 1000 x1 >= 1e-5
  // with x1 <= 0 infeasible, where x1 = 1e-8 meets both to the tolerance, and a re-solve that completed its last
  // incumbent so reported an optimum): the model with its sides moved out by half the tolerance is searched, and
  // its answer, its point held to the model's own sides, stands where it has a point or a verdict.
  if (code != 0 || out.status != QVX_INFEASIBLE || session || quadratic || s.hasCutoff() || !m.sos.empty() ||
      !m.lotsizes.empty() || progress.mustStop() || !relaxationMetOnlyAtTolerance(m.solver, s, progress))
    return code;
  const OsiClpSolverInterface own(m.solver);
  const double by = 0.5 * s.primalTol;
  moveSidesOut(m.solver, by);
  progress.print("No point meets the bounds and rows exactly; the model with its sides moved out by %.1e of their "
                 "size is searched",
                 by);
  Solution widened;
  searchAndAnswer(p, q, warm, classPoint, s, route, nullptr, m, &own, lpWatch, progress, widened);
  if (widened.status == QVX_INFEASIBLE || (widened.status == QVX_UNKNOWN && !widened.hasSolution)) return 0;
  widened.spxIters += out.spxIters;
  out = std::move(widened);
  return 0;
}

}  // namespace qvx::engine
