#include "engine/lp/highs_lp.hpp"

#include <ClpEventHandler.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/shared/clp_watch.hpp"
#include "engine/shared/highs_model.hpp"

namespace qvx::engine {

namespace {

ClpSimplex::Status clpStatus(HighsInt s) {
  switch (s) {
    case kHighsBasisStatusBasic: return ClpSimplex::basic;
    case kHighsBasisStatusLower: return ClpSimplex::atLowerBound;
    case kHighsBasisStatusUpper: return ClpSimplex::atUpperBound;
    default: return ClpSimplex::isFree;
  }
}

// Both engines give a row's status by its activity, at its lower or upper side.
void takeBasis(void* h, ClpSimplex& lp) {
  HighsInt validity = 0;
  Highs_getIntInfoValue(h, "basis_validity", &validity);
  if (validity != kHighsBasisValidityValid) return;
  std::vector<HighsInt> col(lp.numberColumns()), row(lp.numberRows());
  if (Highs_getBasis(h, col.data(), row.data()) == kHighsStatusError) return;
  lp.createStatus();
  for (int j = 0; j < lp.numberColumns(); ++j) lp.setColumnStatus(j, clpStatus(col[j]));
  for (int i = 0; i < lp.numberRows(); ++i) lp.setRowStatus(i, clpStatus(row[i]));
}

struct Destroy {
  void operator()(void* h) const { Highs_destroy(h); }
};

using HighsHandle = std::unique_ptr<void, Destroy>;

// Threads that run HiGHS hold the process's exit until they end: a run left to finish alone (below) must not
// be inside HiGHS while HiGHS's statics are destroyed. Made on the first run, after HiGHS's statics, so destroyed
// before them; the one object of its kind, as the process's exit is.
class RunningThreads {
 public:
  static RunningThreads& instance() {
    static RunningThreads threads;
    return threads;
  }
  // For the span of a thread: the count drops when the thread's own thread-local objects (HiGHS's scheduler
  // among them, made later) are gone.
  struct Span {
    Span() { ++instance().count_; }
    ~Span() { --instance().count_; }
  };

 private:
  ~RunningThreads() {
    while (count_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::atomic<int> count_{0};
};

// A HiGHS run on a thread of its own. HiGHS's presolve answers to its time limit only, at long intervals, and no
// interrupt reaches it: on a large model it has kept on for 10 s after a Ctrl-C. So the caller keeps asking the
// stop and, once one comes, tells the run through HiGHS's interrupt callbacks; a run still busy a moment later is
// left to finish alone, owning its HiGHS object, and the caller goes on as stopped.
class DetachableRun {
 public:
  explicit DetachableRun(HighsHandle highs) : state_(std::make_shared<State>(std::move(highs))) {
    void* h = state_->highs.get();
    Highs_setCallback(h, interrupt, state_.get());
    Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  }

  // Runs HiGHS, asking handler first and then at short intervals, as at the end of an iteration (0: stop).
  // Returns HiGHS's status, or nothing where the run was stopped (the HiGHS object is then not to be used).
  std::optional<HighsInt> run(ClpEventHandler& handler) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(20), kGrace = std::chrono::milliseconds(100);
    if (handler.event(ClpEventHandler::endOfIteration) == 0) return std::nullopt;  // stopped before it began
    RunningThreads::instance();
    std::thread worker([state = state_]() mutable {
      thread_local RunningThreads::Span span;
      const HighsInt status = runHighs(state->highs.get(), 1);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->status = status;
        state->done = true;
      }
      state->cv.notify_all();
      state.reset();  // the last owner where the caller has gone on: HiGHS ends here
    });
    std::unique_lock<std::mutex> lock(state_->mutex);
    Clock::time_point stopAt{};
    while (!state_->cv.wait_for(lock, kPoll, [&] { return state_->done; })) {
      if (!state_->stop && handler.event(ClpEventHandler::endOfIteration) == 0) {
        state_->stop = true;
        stopAt = Clock::now();
      }
      if (state_->stop && Clock::now() - stopAt > kGrace) {
        worker.detach();
        return std::nullopt;
      }
    }
    lock.unlock();
    worker.join();
    return state_->status;
  }

  // After a run that ended here: the HiGHS object back, without the callbacks that point into this run.
  HighsHandle take() {
    void* h = state_->highs.get();
    Highs_stopCallback(h, kHighsCallbackSimplexInterrupt);
    Highs_stopCallback(h, kHighsCallbackIpmInterrupt);
    return std::move(state_->highs);
  }

 private:
  struct State {
    explicit State(HighsHandle h) : highs(std::move(h)) {}
    HighsHandle highs;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    HighsInt status = kHighsStatusError;
  };

  static void interrupt(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* data) {
    if (type != kHighsCallbackSimplexInterrupt && type != kHighsCallbackIpmInterrupt) return;
    if (static_cast<State*>(data)->stop) in->user_interrupt = 1;
  }

  std::shared_ptr<State> state_;
};

// A quiet single-threaded HiGHS under lp's tolerances and wall-clock limit; null where HiGHS would read lp's rows
// and bounds otherwise than Clp.
HighsHandle quietHighs(const ClpSimplex& lp) {
  if (!highsReadsAsGiven(*lp.matrix(), lp.columnLower(), lp.columnUpper(), lp.rowLower(), lp.rowUpper()))
    return nullptr;
  HighsHandle highs(Highs_create());
  void* h = highs.get();
  if (!h) return nullptr;
  Highs_setBoolOptionValue(h, "output_flag", false);
  Highs_setIntOptionValue(h, "threads", 1);
  Highs_setStringOptionValue(h, "presolve", "on");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", lp.primalTolerance());
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", lp.dualTolerance());
  const double seconds = wallSecondsLeft(lp);
  if (seconds >= 0.0) Highs_setDoubleOptionValue(h, "time_limit", seconds);
  return highs;
}

// HiGHS's run on the data highs holds, under the stop lp's event handler gives (where it has one). Asked
// without a model, the watch counts the call as a step of an engine that shows no figures, and leaves the model's
// own limits alone. Nothing where the run was stopped while HiGHS could not hear it; highs is then gone.
std::optional<HighsInt> runStoppable(HighsHandle& highs, ClpSimplex& lp) {
  ClpEventHandler* handler = lp.eventHandler();
  if (!handler) return runHighs(highs.get(), 1);
  handler->setSimplex(nullptr);
  DetachableRun detachable(std::move(highs));
  const std::optional<HighsInt> run = detachable.run(*handler);
  handler->setSimplex(&lp);
  if (run) highs = detachable.take();
  return run;
}

constexpr double kHighsQpRegularisation = 1e-7;  // HiGHS's default

ClpSimplex::Status statusAt(double v, double lo, double up) {
  if (v == lo && v == up) return ClpSimplex::isFixed;
  if (v == lo) return ClpSimplex::atLowerBound;
  if (v == up) return ClpSimplex::atUpperBound;
  return ClpSimplex::basic;
}

}  // namespace

std::optional<double> highsOptimum(ClpSimplex& lp) {
  const int ncol = lp.numberColumns();
  HighsHandle highs = quietHighs(lp);
  void* h = highs.get();
  if (!h) return std::nullopt;

  const double sense = lp.optimizationDirection();
  std::vector<double> obj(lp.objective(), lp.objective() + ncol);
  for (double& c : obj) c *= sense;
  if (passHighsModel(h, *lp.matrix(), lp.columnLower(), lp.columnUpper(), obj.data(), lp.rowLower(), lp.rowUpper(),
                     nullptr) == kHighsStatusError)
    return std::nullopt;

  const std::optional<HighsInt> run = runStoppable(highs, lp);
  if (!run) lp.setProblemStatus(5);
  if (!run || *run == kHighsStatusError || Highs_getModelStatus(h) != kHighsModelStatusOptimal) return std::nullopt;
  takeBasis(h, lp);
  double value = 0.0;
  Highs_getDoubleInfoValue(h, "objective_function_value", &value);
  return sense * value;
}

bool highsQpOptimum(ClpSimplex& qp, const double* c, const LowerTriangle& q) {
  const int ncol = qp.numberColumns(), nrow = qp.numberRows();
  HighsHandle highs = quietHighs(qp);
  void* h = highs.get();
  if (!h || q.dim > ncol) return false;
  // HiGHS's QP solver reads its tolerances, and drops Hessian entries, in absolute terms, and it has been seen to
  // cycle or to stop far from the optimum on a QP whose objective is small (a variance of 1e-6): it gets the
  // objective scaled to a largest coefficient near 1, by a power of two, which changes no digit of the rest. Where
  // the costs are far above the Hessian's entries (4e2 over entries near 1) that leaves the curvature below what
  // HiGHS tells from none, and it calls a QP unbounded whose boundedness is settled: then the objective is scaled to
  // a largest Hessian entry near 1 instead.
  auto powerOfTwoBelow = [](double v) { return v > 0.0 && std::isfinite(v) ? std::ldexp(1.0, -std::ilogb(v)) : 1.0; };
  double largestEntry = 0.0, largestCost = 0.0;
  for (double v : q.val) largestEntry = std::max(largestEntry, std::fabs(v));
  for (int j = 0; j < ncol; ++j) largestCost = std::max(largestCost, std::fabs(c[j]));
  const double byAll = powerOfTwoBelow(std::max(largestEntry, largestCost)), byHessian = powerOfTwoBelow(largestEntry);
  const double sense = qp.optimizationDirection();
  // Clp's triangle is HiGHS's too, with the diagonal first in each column; columns past q.dim have no entries.
  std::vector<HighsInt> start(q.start.begin(), q.start.begin() + q.dim), index(q.row.begin(), q.row.end());
  std::vector<double> diagonalFirst(q.val);
  start.resize(ncol, static_cast<HighsInt>(q.val.size()));
  for (int j = 0; j < q.dim; ++j) {
    const auto first = q.start[j], end = q.start[j + 1];
    for (auto k = first; k < end; ++k)
      if (q.row[k] == j && k != first) {
        std::swap(index[k], index[first]);
        std::swap(diagonalFirst[k], diagonalFirst[first]);
      }
  }
  // The active-set solver asks for no interrupt: an iteration limit keeps a cycling solve from going on for ever,
  // and a stop asked from outside leaves it to finish alone.
  Highs_setIntOptionValue(h, "qp_iteration_limit", 20 * (ncol + nrow) + 1000);
  // Its multipliers are held to the digits the optimality check asks of them, relative to a unit objective.
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", 1e-10);
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-10);
  Highs_setStringOptionValue(h, "presolve", "off");
  bool solved = false;
  double scale = byAll;
  for (;; scale = byHessian) {
    std::vector<double> obj(c, c + ncol), hessian(diagonalFirst);
    for (double& v : obj) v *= sense * scale;
    for (double& v : hessian) v *= sense * scale;
    if (passHighsModel(h, *qp.matrix(), qp.columnLower(), qp.columnUpper(), obj.data(), qp.rowLower(),
                       qp.rowUpper(), nullptr) == kHighsStatusError ||
        Highs_passHessian(h, ncol, static_cast<HighsInt>(hessian.size()), kHighsHessianFormatTriangular, start.data(),
                          index.data(), hessian.data()) == kHighsStatusError)
      return false;
    // Its default regularisation adds 1e-7 to the Hessian's diagonal and moves the optimum by as much, relative: it
    // is asked for only where the solve without it fails (a singular reduced Hessian it cannot step through).
    for (double regularisation : {0.0, kHighsQpRegularisation}) {
      Highs_clearSolver(h);
      Highs_setDoubleOptionValue(h, "qp_regularization_value", regularisation);
      const std::optional<HighsInt> run = runStoppable(highs, qp);
      if (!run) return false;  // stopped: the HiGHS object is gone
      solved = *run != kHighsStatusError && Highs_getModelStatus(h) == kHighsModelStatusOptimal;
      if (solved || Highs_getModelStatus(h) == kHighsModelStatusTimeLimit) break;
    }
    if (solved || scale == byHessian || Highs_getModelStatus(h) != kHighsModelStatusUnbounded) break;
  }
  if (!solved) return false;
  std::vector<double> x(ncol), d(ncol), act(nrow), y(nrow);
  if (Highs_getSolution(h, x.data(), d.data(), act.data(), y.data()) == kHighsStatusError) return false;
  // HiGHS's multipliers are derivatives of the scaled objective it minimised; Clp's of the objective in its sense.
  for (int j = 0; j < ncol; ++j) {
    qp.primalColumnSolution()[j] = x[j];
    qp.dualColumnSolution()[j] = sense * d[j] / scale;
    qp.setColumnStatus(j, statusAt(x[j], qp.columnLower()[j], qp.columnUpper()[j]));
  }
  for (int i = 0; i < nrow; ++i) {
    qp.primalRowSolution()[i] = act[i];
    qp.dualRowSolution()[i] = sense * y[i] / scale;
    qp.setRowStatus(i, statusAt(act[i], qp.rowLower()[i], qp.rowUpper()[i]));
  }
  qp.setProblemStatus(0);
  qp.setSecondaryStatus(0);
  return true;
}

bool highsFirst(const ClpSimplex& lp) { return lp.numberRows() + lp.numberColumns() >= 1000; }

}  // namespace qvx::engine
