#include "engine/mip/mip_default.hpp"

#include <CbcSolver.hpp>
#include <CglPreProcess.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinPresolveTighten.hpp>
#include <CoinUtilsConfig.h>
#include <OsiSolverInterface.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "engine/mip/cbc_setup.hpp"
#include "engine/patches/dual_reduction.hpp"
#include "engine/patches/preprocess_passes.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

std::mutex& routeMutex() {
  static std::mutex m;
  return m;
}

// What the driver's callback below mends, for the solve on this thread. The driver calls back just before the search
// (whereFrom 3) and at its end (whereFrom 4), before it maps the solutions back through its preprocessing; a nonzero
// answer ends it there.
//
// Just before the search its probing generators lose their strengthening of rows where the library's CglProbing::probe
// (cbc_setup.cpp, which says why) is bypassed; the driver's preprocessing then runs without cut generators.
//
// The driver's handling of more than one saved solution after the search is faulty in Cbc 2.10: it copies each
// saved solution of its preprocessed model into the unpreprocessed one with the latter's column count (a heap
// overflow when preprocessing removed columns) and leaks a copy of the incumbent. So at the end of the search the
// callback takes the extra saved solutions out, keeping those that are in the user's columns, and the pool gets them
// back once the driver is done.
//
// The driver also counts its preprocessing against the time limit twice: once on the search's clock, which starts
// before it, and once more as the process's CPU time, which every thread of the process adds to (HiGHS's beside
// it). The search would end that much before MaxTime, before the solve's own clock saw the limit, and so unlike a
// stop. Just before the search its limit is set again to fall at MaxTime.
struct DriverMends {
  const Progress* progress = nullptr;
  int columns = 0;  // of the model handed to the driver
  bool probeBypassed = false;  // see probeReplaced
  std::vector<std::pair<double, std::vector<double>>> kept;  // internal objective, point
  bool unmappable = false;  // the preprocessing's record could not map a solution back
  // Where CoinUtils' own dual reduction runs on what the preprocessing leaves without integer columns (see
  // dualReductionGuarded), an infeasible verdict of the preprocessing ends the run (whereFrom 2, just after it), and
  // the driver runs again without preprocessing.
  bool infeasibleAsked = false;
  bool infeasibleSaid = false;
};
thread_local DriverMends* driverMends = nullptr;

int mendDriver(CbcModel* model, int whereFrom) {
  DriverMends* mends = driverMends;
  if (!mends) return 0;
  if (whereFrom == 2 && mends->infeasibleAsked && model->status() == 0 && model->secondaryStatus() == 1) {
    mends->infeasibleSaid = true;
    return 1;
  }
  if (whereFrom == 3 && mends->progress->hasTimeLimit())
    model->setMaximumSeconds(model->getCurrentSeconds() + mends->progress->remaining());
  if (whereFrom == 3 && mends->probeBypassed) probeWithoutStrengthening(*model);
  if (whereFrom != 4) return 0;
  if (CglPreProcess* process = model->preProcess(); process && !forgetPassesNotMade(*process)) {
    mends->unmappable = true;
    return 1;
  }
  const int n = model->solver()->getNumCols();
  for (int k = 1; n == mends->columns && k < model->numberSavedSolutions(); ++k) {
    const double* x = model->savedSolution(k);
    mends->kept.emplace_back(model->savedSolutionObjective(k), std::vector<double>(x, x + n));
  }
  while (model->numberSavedSolutions() > 1) model->deleteSavedSolution(1);
  return 0;
}

// The driver's command line for one solve.
class Arguments {
 public:
  Arguments() { args_.push_back("quorvex"); }

  Arguments& add(const char* name, const char* value = nullptr) {
    args_.push_back(name);
    if (value) args_.push_back(value);
    return *this;
  }
  Arguments& add(const char* name, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return add(name, text);
  }
  Arguments& add(const char* name, long value) {
    return add(name, std::to_string(std::min<long>(value, 2147483647L)).c_str());
  }

  int count() const { return static_cast<int>(args_.size()); }
  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const std::string& a : args_) out.push_back(a.c_str());
    return out;
  }

 private:
  std::vector<std::string> args_;
};

// Cbc's preprocessing probes the integer columns with CglProbing (Cgl 0.60.3), which gives an integer column without a
// bound one of 1.23e10, propagates each probe through row activities summed over the bounds, and rounds the bound it
// implies for an integer column with a margin of 2e-7 only. Terms of 1e10 leave errors of some 1e-6 in those sums, so
// an implied bound of -2 can be rounded to -1, the next passes climb on from there, and the search gets a model
// without its optimum, which it reports as OPTIMAL. On a model with such terms (an integer column with an open side,
// or any bound beyond 1e7) the driver's preprocessing runs without its cut generators.
bool probingRoundsOffBounds(const OsiSolverInterface& solver) {
  constexpr double kLargest = 1e7;
  const double* lower = solver.getColLower();
  const double* upper = solver.getColUpper();
  for (int j = 0; j < solver.getNumCols(); ++j) {
    const bool integer = solver.isInteger(j);
    for (const double bound : {lower[j], upper[j]}) {
      const bool infinite = std::fabs(bound) >= solver.getInfinity();
      if (infinite ? integer : std::fabs(bound) > kLargest) return true;
    }
  }
  return false;
}

}  // namespace

DefaultStrategyTurn::DefaultStrategyTurn() : lock_(routeMutex(), std::try_to_lock) {}

bool defaultStrategyFits(const MipModel& m, bool quadratic) {
  return !quadratic && m.sos.empty() && m.lotsizes.empty();
}

namespace {

// Rows and columns of a model whose node LPs Cbc's driver solves without crunching them.
constexpr int kCrunchedSmall = 64;

// One run of the driver, with its preprocessing or without; true where the preprocessing called the model infeasible
// with CoinUtils' own dual reduction at work.
bool runDriver(CbcModel& model, const Settings& s, const Progress& progress, int sense, double objConst,
               bool preprocess) {
  Arguments a;
  a.add("-log", "0").add("-slog", "0").add("-timeMode", "elapsed");
  if (s.hasTimeLimit()) a.add("-seconds", progress.remaining());
  if (s.maxNodes >= 0) a.add("-maxNodes", s.maxNodes);
  // Small models finish subtrees inside Clp, and each such subtree counts as one node against the limits: a node
  // limit must see every node.
  if (s.maxNodes >= 0 || s.maxStallingNodes > 0) a.add("-depthMiniBab", "-999");
  if (s.maxSols > 0) a.add("-maxSolutions", s.maxSols);
  a.add("-allowableGap", s.gapAbs).add("-ratioGap", cbcRatioGap(s, objConst)).add("-integerTolerance", s.intTol);
  a.add("-primalTolerance", s.primalTol).add("-dualTolerance", s.dualTol);
  if (s.hasCutoff()) a.add("-cutoff", sense * (s.cutoff - objConst));
  a.add("-maxSavedSolutions", static_cast<long>(s.poolSize));
  if (s.numThreads > 1) a.add("-threads", static_cast<long>(s.numThreads));
  if (!preprocess) a.add("-preprocess", "off");
  // The preprocessing's presolve applies CoinUtils' dual reductions unless its tuning (6 by default) holds 4096,
  // which the driver adds itself only once it has a solution. They fixed an integer column of cost 0.23 (minimised),
  // alone in a row every point of the box met, at its upper bound of 8, and the search ran on a model without its
  // optimum, which it reported as OPTIMAL. (Once the preprocessing's passes have removed every integer column the
  // tuning no longer keeps them off; engine/patches/dual_reduction.hpp says why the library does there.)
  a.add("-tunePreProcess", 6L | 4096L);
  // The driver's own choice (1057) has Clp "crunch" the LP of each node: on two rows and two columns (a free column,
  // an integer one of range 20), searched without preprocessing, and on two rows and four boxed columns of no cost,
  // searched after it, that built a small model whose row indices failed Osi's own check, which aborted the process.
  // The same without crunching (1056) on models of a few rows and columns, where it saves nothing; on larger ones
  // crunching takes a third off searches such as misc03's.
  if (!preprocess || model.solver()->getNumRows() + model.solver()->getNumCols() <= kCrunchedSmall)
    a.add("-mipOptions", 1056L);
  if (s.levelCuts == 0) a.add("-cuts", "off");
  if (s.levelHeurs == 0) a.add("-heuristics", "off");
  a.add("-solve").add("-quit");

  CbcSolverUsefulData data;
  data.noPrinting_ = true;
  CbcMain0(model, data);
  const bool bypassed = !probeReplaced();
  // (The driver reads this option as "no cut generators in preprocessing".)
  if (preprocess && (bypassed || probingRoundsOffBounds(*model.solver())))
    model.setMoreSpecialOptions(model.moreSpecialOptions() | 65536);
  std::vector<const char*> argv = a.pointers();
  DriverMends mends;
  mends.progress = &progress;
  mends.columns = model.solver()->getNumCols();
  mends.probeBypassed = bypassed;
  mends.infeasibleAsked = preprocess && !dualReductionGuarded();
  // The preprocessing works under the cutoff of the incumbent the driver is given (a start), and may leave a model
  // without columns; the search of that model drops the cutoff and reports its one point, worse than the incumbent,
  // as the optimum: a start completed to the optimum of -16.79 came back as a point of -16.28, reported OPTIMAL. The
  // given incumbent stands where the driver's answer is worse.
  std::vector<double> given;
  const double givenObjective = model.getMinimizationObjValue();
  if (model.bestSolution()) given.assign(model.bestSolution(), model.bestSolution() + mends.columns);
  driverMends = &mends;
  CbcMain1(a.count(), argv.data(), model, mendDriver, data);
  driverMends = nullptr;
  if (mends.unmappable) throw Error(QVX_ERROR, "Cbc's preprocessing kept no way back to the model's columns");
  if (!given.empty() && model.bestSolution() && model.getMinimizationObjValue() > givenObjective)
    model.setBestSolution(given.data(), mends.columns, givenObjective);
  for (const auto& [objective, x] : mends.kept) model.saveExtraSolution(x.data(), objective);
  return mends.infeasibleSaid;
}

}  // namespace

namespace {

// Cgl 0.60.3's preprocessing moves the cost of the columns that share one coefficient in an equation onto the one
// integer column of cost 0 on the other side, and books the constant this leaves with the wrong sign in half the
// cases, so that the search's objective values are off by twice that constant. Its own incumbents do not mind, and the
// check of its answer's objective value in the model (mip_solve.cpp) catches the rest; but a cutoff from outside, a
// start's or Cutoff, is then compared in the wrong frame and may prune the optimum: given a start at 8.878, a search
// found nothing better and reported it OPTIMAL where 10.318 was a point of the model. True where the model has such
// an equation (of nonzero side, for only then is there a constant).
bool costsMoveOntoAnInteger(const OsiSolverInterface& solver) {
  const CoinPackedMatrix& byRow = *solver.getMatrixByRow();
  const double* lower = solver.getColLower();
  const double* upper = solver.getColUpper();
  const double* cost = solver.getObjCoefficients();
  for (int i = 0; i < solver.getNumRows(); ++i) {
    if (solver.getRowLower()[i] != solver.getRowUpper()[i] || solver.getRowLower()[i] == 0.0) continue;
    // Per side of the row: its columns that can move, whether they share one coefficient, and the first of them.
    struct Side {
      int count = 0;
      bool shared = true;
      double value = 0.0;
      int first = -1;
    } plus, minus;
    bool continuous = false;
    const CoinShallowPackedVector row = byRow.getVector(i);
    for (int k = 0; k < row.getNumElements(); ++k) {
      const int j = row.getIndices()[k];
      const double a = row.getElements()[k];
      if (upper[j] <= lower[j]) continue;
      continuous = continuous || !solver.isInteger(j);
      Side& side = a > 0.0 ? plus : minus;
      if (side.count++ == 0) {
        side.value = a;
        side.first = j;
      }
      side.shared = side.shared && a == side.value;
    }
    const auto takes = [&](const Side& one, const Side& other) {
      return one.count == 1 && solver.isInteger(one.first) && cost[one.first] == 0.0 && other.count > 0 &&
             other.shared;
    };
    if (continuous && (takes(plus, minus) || takes(minus, plus))) return true;
  }
  return false;
}

}  // namespace

void branchAndBoundWithDefaults(CbcModel& model, const Settings& s, const Progress& progress, int sense,
                                double objConst) {
  const bool cutoffFromOutside = model.bestSolution() || s.hasCutoff();
  const bool preprocess = s.presolve && !(cutoffFromOutside && costsMoveOntoAnInteger(*model.solver()));
  if (runDriver(model, s, progress, sense, objConst, preprocess)) runDriver(model, s, progress, sense, objConst, false);
}

}  // namespace qvx::engine

// The driver's preprocessing presolves the model with CoinUtils' reductions. One of them (do_tighten_action) takes a
// column of zero cost that only loosens its rows as it moves one way, towards an infinite bound, and frees those rows;
// its postsolve moves the column back just far enough for the rows to hold. CoinUtils 2.11.4 rounds an integer column
// there up whichever way it moves, so a column moved down stops short of its row (a free integer column with
// coefficient -1 in a >= row ends one above what the row allows), and keeps its old value twice over when the move is
// integral already. The preprocessed search's answer then comes back as a point that breaks rows, of which Cbc
// only warns. The library defines the postsolve in CoinUtils' place:
// the same steps, with an integer column rounded the way its row needs it. Continuous columns move exactly as
// CoinUtils moves them. A program that binds CoinUtils' calls to its own definition (libCoinUtils loaded into the
// global scope first) gets the faulty rounding back; the check of the search's answer in mip_solve.cpp catches that.
static_assert(COINUTILS_VERSION_MAJOR == 2 && COINUTILS_VERSION_MINOR == 11 && COINUTILS_VERSION_RELEASE == 4,
              "do_tighten_action::postsolve below follows CoinUtils 2.11.4: review it against this release");

namespace {

// The value of an integer column at the point where a*x meets the side its row breaks: the whole number on the side
// the row allows, or the nearest one when the row still holds there within the tolerance.
double integralMeet(double exact, double a, bool lowerSide, double tolerance) {
  const double nearest = std::floor(exact + 0.5);
  if (std::fabs(a * (nearest - exact)) <= tolerance) return nearest;
  const bool up = lowerSide == (a > 0.0);
  return up ? std::ceil(exact) : std::floor(exact);
}

}  // namespace

__attribute__((visibility("default"))) void do_tighten_action::postsolve(CoinPostsolveMatrix* prob) const {
  const double* colels = prob->colels_;
  const int* hrow = prob->hrow_;
  const CoinBigIndex* mcstrt = prob->mcstrt_;
  const int* hincol = prob->hincol_;
  const CoinBigIndex* link = prob->link_;
  double* rlo = prob->rlo_;
  double* rup = prob->rup_;
  double* sol = prob->sol_;
  double* acts = prob->acts_;
  for (const action* f = actions_ + nactions_ - 1; f >= actions_; --f) {
    const int j = f->col;
    for (int i = 0; i < f->nrows; ++i) {
      rlo[f->rows[i]] = f->lbound[i];
      rup[f->rows[i]] = f->ubound[i];
    }
    const bool integer = f->direction == 2 || f->direction == -2;
    double correction = 0.0;
    int lastCorrected = -1;
    CoinBigIndex k = mcstrt[j];
    for (int i = 0; i < hincol[j]; ++i, k = link[k]) {
      const int row = hrow[k];
      const double a = colels[k];
      const double moved = acts[row] + correction * a;
      const bool lowerSide = moved < rlo[row];
      if (!lowerSide && moved <= rup[row]) continue;
      lastCorrected = row;
      correction = ((lowerSide ? rlo[row] : rup[row]) - acts[row]) / a;
      if (integer) correction = integralMeet(sol[j] + correction, a, lowerSide, prob->ztolzb_) - sol[j];
    }
    if (lastCorrected < 0) continue;
    sol[j] += correction;
    k = mcstrt[j];
    for (int i = 0; i < hincol[j]; ++i, k = link[k]) acts[hrow[k]] += correction * colels[k];
    // Off its bounds the column turns basic, and the row that set its value leaves the basis at its nearer side.
    constexpr double kAtBound = 1e-12;
    const bool atBound = std::fabs(sol[j] - prob->clo_[j]) <= kAtBound || std::fabs(sol[j] - prob->cup_[j]) <= kAtBound;
    if (atBound || !prob->colstat_) continue;
    prob->setColumnStatus(j, CoinPrePostsolveMatrix::basic);
    const int r = lastCorrected;
    prob->setRowStatus(r, rup[r] - acts[r] > acts[r] - rlo[r] ? CoinPrePostsolveMatrix::atUpperBound
                                                               : CoinPrePostsolveMatrix::atLowerBound);
  }
}
