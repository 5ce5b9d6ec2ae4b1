#include "engine/mip/mip_race.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace qvx::engine {

namespace {

// The clocks, in HiGHS's LP iterations. Fitted to both engines' searches of the miplib3 and generated instances of
// bench/engines_vs_highspy.py, run side by side to the end, for the least time lost waiting on a search that must
// pass the other's reading: a HiGHS node counts as 5 of its LP iterations, a Clp iteration in Cbc's search as 0.4,
// and Cbc starts 300 behind. Per instance the engines' times per count differ from these by up to 10x either way.
constexpr double kHighsNodeWork = 5.0;
constexpr double kCbcIterationWork = 0.4;
constexpr double kCbcHeadStart = 300.0;
// Cbc's opening ends at kCbcOpeningEnd, and its clock then jumps to kHighsOwn: what HiGHS ends below that is its
// answer without Cbc's help. Cbc answers first mostly in its opening there (preprocessing solves some models
// outright) or in searches that run far longer; in between HiGHS alone ends sooner than both side by side.
constexpr double kCbcOpeningEnd = 3000.0;
constexpr double kHighsOwn = 25000.0;

double highsWork(std::int64_t iterations, std::int64_t nodes) {
  return static_cast<double>(iterations) + kHighsNodeWork * static_cast<double>(nodes);
}

// What an exception caught by catch (...) says, for the log.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of no standard type";
  }
}

// The race's second thread. When the system has none to give (std::system_error), the solve says so rather than
// failing with no text.
template <class Body>
std::thread startThread(Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    throw Error(QVX_ERROR, std::string("The MIP search could not start its second thread: ") + e.what());
  }
}

double cbcWork(std::int64_t iterations) {
  const double counted = kCbcHeadStart + kCbcIterationWork * static_cast<double>(iterations);
  return counted <= kCbcOpeningEnd ? counted : counted + (kHighsOwn - kCbcOpeningEnd);
}

}  // namespace

MipRace::MipRace(const OsiSolverInterface& model, const Settings& s, bool withCallbacks)
    : highs_(model, s), withCallbacks_(withCallbacks), allowed_(!withCallbacks) {
  cbcWork_ = kCbcHeadStart;
}

void MipRace::decide(std::atomic<bool>& winner) {
  decided_ = true;
  winner = true;
}

void MipRace::claimForHighs() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (decided_) return;
  if (allowed_)
    decide(highsWon_);
  else
    highsWaiting_ = true;
}

bool MipRace::bind() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!decided_) decide(cbcWon_);
  return cbcWon_;
}

void MipRace::allow() {
  std::lock_guard<std::mutex> hold(mutex_);
  allowed_ = true;
  if (highsWaiting_ && !decided_) decide(highsWon_);
}

bool MipRace::cbcIteration() {
  if (!withCallbacks_) {
    // Cbc's own threads (NumThreads above 1) may count at once.
    const double work = cbcWork(++cbcIterations_);
    cbcWork_ = work;
    if (work > kHighsOwn && !cbcGoesOn_.load(std::memory_order_acquire)) pauseCbc();
    if (work > highsEnd_) highsWon_ = true;
  }
  return highsWon_.load(std::memory_order_relaxed);
}

bool MipRace::mustStop(std::int64_t iterations, std::int64_t nodes) {
  if (withCallbacks_) return cbcWon_.load(std::memory_order_relaxed);
  const double work = std::max(highsWork_.load(std::memory_order_relaxed), highsWork(iterations, nodes));
  highsWork_.store(work, std::memory_order_relaxed);
  if (!highsPastOwn_ && work > kHighsOwn) {
    highsPastOwn_ = true;
    letCbcOn(false);
  }
  return lost(iterations, nodes);
}

// The reading given is one HiGHS's search reaches by its end at least: where it passes Cbc's end already, HiGHS
// would stop at its next check or end past Cbc, and stopping it now changes no answer.
bool MipRace::lost(std::int64_t iterations, std::int64_t nodes) const {
  if (withCallbacks_) return cbcWon_.load(std::memory_order_relaxed);
  const double work = std::max(highsWork_.load(std::memory_order_relaxed), highsWork(iterations, nodes));
  return work > cbcEnd_.load(std::memory_order_relaxed);
}

void MipRace::pauseCbc() {
  std::unique_lock<std::mutex> hold(mutex_);
  highsMoved_.wait(hold, [this] { return cbcGoesOn_.load(std::memory_order_relaxed); });
}

void MipRace::letCbcOn(bool highsEnded) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (highsEnded) highsEnded_ = true;
    cbcGoesOn_ = true;
  }
  highsMoved_.notify_all();
}

void MipRace::runHighs(Progress& progress, int sense, double objConst) {
  try {
    outcome_ = highs_.run(progress, true, sense, objConst, this);
    if (outcome_.end == HighsMipOutcome::End::Stopped || outcome_.end == HighsMipOutcome::End::Failed) return;
    if (withCallbacks_) {
      claimForHighs();
      return;
    }
    const double end = std::max(highsWork_.load(), highsWork(outcome_.iterations, outcome_.nodes));
    highsEnd_ = end;
    // Cbc's clock only runs forward: past this reading it has lost already, and Clp stops at once.
    if (cbcWork_ > end) highsWon_ = true;
  } catch (...) {
    outcome_.end = HighsMipOutcome::End::Failed;
    progress.print("HiGHS's search failed (%s); Cbc's answer stands", failureText(std::current_exception()).c_str());
  }
}

bool MipRace::cbcTurnCame(const Progress& progress) {
  std::unique_lock<std::mutex> hold(mutex_);
  highsMoved_.wait_for(hold, kCbcDelay, [this] { return highsEnded_; });
  const double highs = highsEnd_;
  // A stop asked already would reach Cbc only after its set-up and preprocessing; HiGHS's answer then stands. So
  // does a win of HiGHS's that came while this thread waited.
  return !(highs <= kCbcHeadStart || highsWon_ || (highs != kNever && progress.mustStop()));
}

bool MipRace::runByWork(const std::function<bool()>& cbcSearch, Progress& progress, int sense, double objConst) {
  std::exception_ptr cbcError;
  std::thread cbc = startThread([&] {
    if (!cbcTurnCame(progress)) return;
    try {
      // Cut short by MaxTime or a stop, Cbc's search leaves no reading: HiGHS then stops on the same limit at its
      // own next check, and the answer is the best either held.
      if (cbcSearch() && !highsWon_) cbcEnd_ = cbcWork_.load();
    } catch (...) {
      cbcError = std::current_exception();  // HiGHS's answer is then the only one
    }
  });
  runHighs(progress, sense, objConst);
  letCbcOn(true);
  cbc.join();
  const double highs = highsEnd_, cbcEnd = cbcEnd_;
  if (highs != kNever && highs <= cbcEnd) return true;
  if (cbcEnd == kNever && cbcError) std::rethrow_exception(cbcError);
  return false;
}

bool MipRace::run(const std::function<bool()>& cbcSearch, Progress& progress, int sense, double objConst) {
  if (!withCallbacks_) return runByWork(cbcSearch, progress, sense, objConst);
  std::exception_ptr cbcError;
  std::thread highs = startThread([&] { runHighs(progress, sense, objConst); });
  try {
    cbcSearch();
    bind();
  } catch (abi::__forced_unwind&) {
    // A callback's host ends this thread: HiGHS, told it lost, stops at its next check, and its thread must be
    // joined before the unwinding leaves this frame.
    bind();
    highs.join();
    throw;
  } catch (...) {
    cbcError = std::current_exception();
    allow();  // HiGHS's answer is then the only one
  }
  highs.join();
  if (highsWon_) return true;
  if (cbcError) std::rethrow_exception(cbcError);
  return false;
}

}  // namespace qvx::engine
