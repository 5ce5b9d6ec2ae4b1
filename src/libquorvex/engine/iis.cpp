// Irreducible infeasible subsystem by a deletion filter over constraint sides (row lower, row upper, column
// lower, column upper): a side is relaxed for good when the model stays infeasible without it, and belongs to
// the subsystem otherwise. An LP is filtered with warm-started dual simplex; for a MIP the LP relaxation is
// filtered first when it is infeasible, and a search with integrality in force then decides the remaining sides.
#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <ClpSimplex.hpp>
#include <CoinFinite.hpp>
#include <cmath>
#include <memory>

#include "core/error.hpp"
#include "engine/mip/cbc_setup.hpp"
#include "engine/mip/highs_mip.hpp"
#include "engine/mip/mip_default.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/shared/clp_watch.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/highs_model.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"
#include "engine/solve.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

struct Side {
  bool row;
  int index;
  bool upper;
};

// Current bounds of every candidate side, kept in one place so each oracle applies them its own way.
struct Sides {
  std::vector<double> colLb, colUb, rowLb, rowUb;

  double& at(const Side& s) {
    return s.row ? (s.upper ? rowUb : rowLb)[s.index] : (s.upper ? colUb : colLb)[s.index];
  }
};

double relaxedValue(const Side& s) { return s.upper ? COIN_DBL_MAX : -COIN_DBL_MAX; }

class Oracle {
 public:
  virtual ~Oracle() = default;
  // True only when infeasibility is proven; a limit or a numerical failure counts as feasible, which keeps the
  // side in the subsystem (the result stays infeasible, at worst not minimal).
  virtual bool infeasible(const Sides& sides) = 0;
  // Tests that ended on a limit rather than a proof either way.
  long undecided() const { return undecided_; }

 protected:
  bool decided(bool proven) {
    if (!proven) ++undecided_;
    return proven;
  }

 private:
  long undecided_ = 0;
};

// An oracle's verdict after a stop asked from outside may come from a solve cut short: the search ends there.
void endIfStopped(const Progress& progress) {
  if (progress.stopRequested()) throw Error(QVX_ABORT_INTERRUPTED, "Interrupted; no IIS was found");
}

class LpOracle : public Oracle {
 public:
  LpOracle(const ColumnData& d, Progress& progress) : progress_(progress) {
    model_.setLogLevel(0);
    const std::vector<double> zero(d.numCols, 0.0);
    model_.loadProblem(d.numCols, d.numRows, d.start.data(), d.index.data(), d.value.data(), d.colLb.data(),
                       d.colUb.data(), zero.data(), d.rowLb.data(), d.rowUb.data());
  }

  bool infeasible(const Sides& sides) override {
    // Only changed bounds are set, so the factorisation and basis of the last solve carry over.
    for (int j = 0; j < model_.numberColumns(); ++j)
      if (sides.colLb[j] != model_.columnLower()[j] || sides.colUb[j] != model_.columnUpper()[j])
        model_.setColumnBounds(j, sides.colLb[j], sides.colUb[j]);
    for (int i = 0; i < model_.numberRows(); ++i)
      if (sides.rowLb[i] != model_.rowLower()[i] || sides.rowUb[i] != model_.rowUpper()[i])
        model_.setRowBounds(i, sides.rowLb[i], sides.rowUb[i]);
    watch_.run(model_, [](ClpSimplex& m) { dualVerified(m); });
    endIfStopped(progress_);
    ++solves_;
    decided(model_.status() == 0 || model_.status() == 1);
    return model_.status() == 1;
  }

  // Farkas multipliers of the last infeasible solve, per row; empty when Clp has none.
  std::vector<double> rowRay() {
    std::unique_ptr<double[]> ray(model_.infeasibilityRay());
    std::vector<double> y;
    if (ray) y.assign(ray.get(), ray.get() + model_.numberRows());
    return y;
  }

  const ClpSimplex& model() const { return model_; }
  long solves() const { return solves_; }

 private:
  ClpSimplex model_;
  Progress& progress_;
  ClpWatch watch_{progress_, false};  // MaxTime or a stop asked from outside ends a long LP, or skips it
  long solves_ = 0;
};

// Ends a test's branch and bound between its steps once MaxTime has passed or a stop is asked.
class SearchStop : public CbcEventHandler {
 public:
  explicit SearchStop(const Progress& progress) : progress_(&progress) {}
  CbcAction event(CbcEvent) override { return progress_->mustStop() ? stop : noAction; }
  CbcEventHandler* clone() const override { return new SearchStop(*this); }

 private:
  const Progress* progress_;
};

// Tests with integrality in force. HiGHS decides a test in about the time of one solve of the model, as its
// presolve proves infeasibility where branch and bound could not (integer columns whose bounds were relaxed make
// Cbc's tree endless); Cbc takes the models HiGHS does not (SOS and semi-continuous objects, data HiGHS reads
// otherwise) and the tests HiGHS fails on.
class MipOracle : public Oracle {
  static constexpr int kNodeLimit = 20000;
  static constexpr double kSecondsLimit = 10.0;

 public:
  MipOracle(const MipModel& m, const Settings& s, Progress& progress)
      : m_(m), settings_(s), progress_(progress), feasibility_(m.solver) {
    const std::vector<double> zero(feasibility_.getNumCols(), 0.0);
    feasibility_.setObjective(zero.data());
    const OsiSolverInterface& si = m.solver;
    highsFits_ = defaultStrategyFits(m, false) &&
                 highsReadsAsGiven(*si.getMatrixByCol(), si.getColLower(), si.getColUpper(), si.getRowLower(),
                                   si.getRowUpper());
    // One solution settles a test; the user's limits on the search and its cutoff concern optimize only, and
    // presolve is what proves most tests infeasible.
    settings_.presolve = true;
    settings_.maxSols = 1;
    settings_.maxNodes = settings_.maxStallingNodes = -1;
    settings_.cutoff = 1e20;
    settings_.numThreads = 1;
  }

  bool infeasible(const Sides& sides) override {
    endIfStopped(progress_);
    if (progress_.mustStop()) return decided(false);
    for (int j = 0; j < m_.userColumns; ++j) feasibility_.setColBounds(j, sides.colLb[j], sides.colUb[j]);
    for (int i = 0; i < m_.userRows; ++i) feasibility_.setRowBounds(i, sides.rowLb[i], sides.rowUb[i]);
    if (highsFits_) {
      using End = HighsMipOutcome::End;
      const HighsMipOutcome r = highsSearch();
      if (!r.x.empty() || r.end == End::Optimal || r.end == End::Unbounded) return false;
      // With a zero objective "infeasible or unbounded" can only be infeasible.
      if (r.end == End::Infeasible || r.end == End::InfOrUnbounded) return true;
      if (r.end != End::Failed) return decided(false);
    }
    return cbcInfeasible();
  }

 private:
  HighsMipOutcome highsSearch() {
    Settings s = settings_;
    s.maxTime = progress_.elapsed() + std::min(kSecondsLimit, progress_.remaining());
    HighsMip highs(feasibility_, s);
    HighsMipOutcome r = highs.run(progress_, false, 1, 0.0, nullptr);
    endIfStopped(progress_);
    return r;
  }

  bool cbcInfeasible() {
    std::unique_ptr<OsiClpSolverInterface> si(dynamic_cast<OsiClpSolverInterface*>(feasibility_.clone()));
    // The LPs inside the search stop on the same conditions, and Clp's own SIGINT handler stays out.
    lpWatch_.attach(*si->getModelPtr());
    si->setSolveOptions(withoutSigintHandler());
    SilentHandler quiet;
    CbcModel model(*si);
    silence(model, quiet);
    addBranchingObjects(model, m_);
    model.setMaximumSolutions(1);
    // Integer columns without bounds can keep the search going for ever; an undecided test keeps the side.
    model.setMaximumNodes(kNodeLimit);
    model.setNumberStrong(0);  // strong branching asserts on the free integer columns relaxing leaves
    model.setNumberBeforeTrust(0);
    model.setUseElapsedTime(true);
    model.setMaximumSeconds(std::min(kSecondsLimit, progress_.remaining()));
    SearchStop stop(progress_);
    model.passInEventHandler(&stop);
    model.branchAndBound();
    endIfStopped(progress_);
    decided(model.bestSolution() || model.isProvenInfeasible());
    return !model.bestSolution() && model.isProvenInfeasible();
  }

  const MipModel& m_;
  Settings settings_;
  Progress& progress_;
  OsiClpSolverInterface feasibility_;  // the model with a zero objective; each test sets its sides
  bool highsFits_ = false;
  ClpWatch lpWatch_{progress_, false};
};

// Relaxes the candidates one at a time, or with blocks a block at a time. A block whose relaxation leaves the
// model infeasible goes for good and the next block is twice as long; one that makes it feasible is restored and
// tried again in halves, down to single sides, which are members. A run of sides that are not needed then costs
// a few tests in all, not one each, but where most candidates are members the blocks that fail cost about 40%
// more tests than going one at a time (measured on random LPs). A member stays needed as the filter goes on: the
// model it was tested against only loses sides afterwards.
std::vector<Side> deletionFilter(Oracle& oracle, Sides& sides, const std::vector<Side>& candidates, bool blocks,
                                 Progress& progress) {
  std::vector<Side> members;
  std::vector<double> kept;
  std::size_t next = 0, block = 1;
  long tests = 0;
  while (next < candidates.size()) {
    ++tests;
    const std::size_t end = std::min(candidates.size(), next + block);
    kept.clear();
    for (std::size_t k = next; k < end; ++k) {
      double& bound = sides.at(candidates[k]);
      kept.push_back(bound);
      bound = relaxedValue(candidates[k]);
    }
    if (oracle.infeasible(sides)) {
      next = end;
      if (blocks) block *= 2;
    } else {
      for (std::size_t k = next; k < end; ++k) sides.at(candidates[k]) = kept[k - next];
      if (end - next == 1) members.push_back(candidates[next++]);
      block = std::max<std::size_t>(1, (end - next) / 2);
    }
    if (progress.due())
      progress.print("IIS: %zu of %zu sides tested, %zu in the subsystem", next, candidates.size(), members.size());
  }
  progress.print("IIS: %zu of %zu sides kept after %ld tests", members.size(), candidates.size(), tests);
  return members;
}

std::vector<Side> finiteSides(const Sides& sides, const Problem& p) {
  std::vector<Side> out;
  for (int i = 0; i < static_cast<int>(sides.rowLb.size()); ++i) {
    if (sides.rowLb[i] > -COIN_DBL_MAX) out.push_back({true, i, false});
    if (sides.rowUb[i] < COIN_DBL_MAX) out.push_back({true, i, true});
  }
  for (int j = 0; j < static_cast<int>(sides.colLb.size()); ++j) {
    // The bounds of semi-continuous columns are part of their type, not separate constraints.
    if (p.vtype[j] == 'S' || p.vtype[j] == 'N') continue;
    if (sides.colLb[j] > -COIN_DBL_MAX) out.push_back({false, j, false});
    if (sides.colUb[j] < COIN_DBL_MAX) out.push_back({false, j, true});
  }
  return out;
}

// Drops every row the Farkas certificate does not use, and every column bound it does not touch, in one step;
// kept only if the model stays infeasible, which it does whenever the certificate is exact.
void farkasPrefilter(LpOracle& oracle, Sides& sides, const ColumnData& d) {
  const std::vector<double> y = oracle.rowRay();
  if (y.empty()) return;
  const Sides before = sides;
  double scale = 0.0;
  for (double v : y) scale = std::max(scale, std::fabs(v));
  const double tol = 1e-9 * std::max(scale, 1.0);
  std::vector<double> aty(d.numCols, 0.0);
  for (int j = 0; j < d.numCols; ++j)
    for (CoinBigIndex k = d.start[j]; k < d.start[j + 1]; ++k) aty[j] += d.value[k] * y[d.index[k]];
  for (int i = 0; i < d.numRows; ++i)
    if (std::fabs(y[i]) <= tol) sides.rowLb[i] = -COIN_DBL_MAX, sides.rowUb[i] = COIN_DBL_MAX;
  for (int j = 0; j < d.numCols; ++j)
    if (std::fabs(aty[j]) <= tol) sides.colLb[j] = -COIN_DBL_MAX, sides.colUb[j] = COIN_DBL_MAX;
  if (!oracle.infeasible(sides)) sides = before;
}

bool isMipModel(const Problem& p) { return p.hasIntegers() || !p.sos.empty() || !p.indicators.empty(); }

int run(const Problem& p, const Settings& s, Progress& progress, std::vector<int>& iisCol, std::vector<int>& iisRow) {
  if (!p.quadRows.empty() || !p.psdRows.empty() || !p.psdVars.empty()) {
    progress.print("No IIS method available for models with quadratic or semidefinite constraints");
    return QVX_ABORT_SOLVER_NOT_AVAILABLE;
  }
  progress.setTimeLimit(s.hasTimeLimit() ? s.maxTime : -1.0);
  endIfStopped(progress);
  if (progress.timeUp()) {
    progress.print("Time limit reached before the IIS search began");
    return QVX_IIS_NO_SOLN;
  }
  const ColumnData d = columnData(p);
  Sides sides{d.colLb, d.colUb, d.rowLb, d.rowUb};
  progress.print("Computing an IIS of a model with %d rows and %d columns", d.numRows, d.numCols);

  LpOracle lp(d, progress);
  const bool lpInfeasible = lp.infeasible(sides);
  long undecided = 0;
  std::vector<Side> members;
  if (lpInfeasible) {
    farkasPrefilter(lp, sides, d);
    // The Farkas step leaves mostly members, and a warm-started LP test is cheap: one side at a time.
    members = deletionFilter(lp, sides, finiteSides(sides, p), false, progress);
    progress.print("LP subsystem: %zu sides after %ld solves", members.size(), lp.solves());
    undecided += lp.undecided();
  }
  if (isMipModel(p)) {
    MipModel m;
    buildMipModel(p, d, s, m);
    MipOracle mip(m, s, progress);
    if (!lpInfeasible && !mip.infeasible(sides)) {
      if (mip.undecided()) {
        progress.print("Feasibility could not be decided within the search limits");
        return QVX_IIS_NO_SOLN;
      }
      progress.print("The model is feasible");
      return QVX_IIS_FEASIBLE;
    }
    // Integrality may make part of the LP subsystem unnecessary; that filter needs the MIP oracle.
    members = deletionFilter(mip, sides, lpInfeasible ? members : finiteSides(sides, p), true, progress);
    undecided += mip.undecided();
  } else if (!lpInfeasible) {
    if (lp.model().status() != 0) {
      const bool late = progress.timeUp();
      progress.print("%s", late ? "Time limit reached before feasibility was decided"
                                : "Feasibility could not be decided");
      return late ? QVX_IIS_NO_SOLN : QVX_IIS_NUMERIC;
    }
    progress.print("The model is feasible");
    return QVX_IIS_FEASIBLE;
  }

  iisCol.assign(p.numCols(), 0);
  iisRow.assign(p.numRows(), 0);
  for (const Side& side : members) (side.row ? iisRow : iisCol)[side.index] = 1;
  progress.print("IIS found: %zu constraint sides in %.2f seconds", members.size(), progress.elapsed());
  // An undecided test keeps its side: the subsystem is still infeasible, but perhaps not irreducible.
  if (undecided)
    progress.print("Warning: %ld tests ended on a limit; the subsystem may not be minimal", undecided);
  return 0;
}

}  // namespace

int computeIIS(const Problem& p, const ParamView& params, LogSink& log, std::vector<int>& iisCol,
               std::vector<int>& iisRow, const volatile int* stopFlag) {
  Progress progress(log, 1.0, stopFlag);
  try {
    return run(p, readSettings(params), progress, iisCol, iisRow);
  } catch (const Error& e) {
    progress.print("%s", e.what());
    return e.code();
  } catch (const std::bad_alloc&) {
    return QVX_NOMEMORY;
  }
}

}  // namespace qvx::engine
