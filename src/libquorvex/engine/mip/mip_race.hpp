// Cbc and HiGHS searching the same model at once, each on its own thread, one of the two answering.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

#include "engine/mip/callback_session.hpp"
#include "engine/mip/highs_mip.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Without callbacks the answer does not depend on timing. Each search counts its work on a clock that reads the
// same at the same step from run to run: HiGHS's LP iterations and nodes, Cbc's Clp iterations (every one, in
// preprocessing, cuts, heuristics and nodes alike) at a fixed rate measured against HiGHS's on
// bench/engines_vs_highspy.py, plus a head start charged to Cbc. Cbc's clock jumps once its opening is over:
// past that, HiGHS's search alone decides up to a fixed reading, and Cbc's search pauses meanwhile. The search
// that ends at the lower reading answers, HiGHS on a tie; the other stops at its first check past that reading,
// and one that ends first waits for the other to pass it or to end below it. HiGHS checks inside its LPs too, on
// a reading its search reaches by its end at least; a search that solves one LP again and again without moving on
// reads there as past every reading, as it would never end. Time limits, node limits and stops end the searches
// wherever their clocks stand.
//
// HiGHS, the winner on most instances, keeps the calling thread and searches alone for the first kCbcDelay:
// Cbc's search is set up on its own thread and starts only if HiGHS has not ended by then below the head start,
// so that a short solve neither copies the model for Cbc nor waits for Cbc's preprocessing, which sees no stop.
// Measured with bench/engines_vs_highspy.py, two searches side by side on two cores each run at 0.5-0.7 of their
// speed alone: the pause after Cbc's opening leaves HiGHS the cores where Cbc rarely answers first.
//
// With callbacks Cbc keeps the calling thread, where they run, and HiGHS searches the model as it stood before
// them; whoever ends first, for any reason but the other's request, claims the win. HiGHS's answer stands only
// while the callbacks leave that model and Cbc's search alone, and only once they have seen a node: a cut, a
// branching or a stop binds the solve to Cbc (SearchRival), and an answer HiGHS finds before the callback's first
// node waits for it.
class MipRace : public SearchRival, private HighsRival {
 public:
  MipRace(const OsiSolverInterface& model, const Settings& s, bool withCallbacks);

  void setStart(const std::vector<double>& x) { highs_.setStart(x); }
  // Set once Cbc's search must stop.
  const std::atomic<bool>* highsWon() const { return &highsWon_; }
  // Counts one Clp iteration of Cbc's search on its clock; true when the search must stop.
  bool cbcIteration();

  // Returns true when HiGHS answers with outcome(); otherwise Cbc's model holds the answer. Without callbacks
  // cbcSearch also sets Cbc's search up, and runs only when Cbc may still answer after kCbcDelay; it returns
  // whether the search ended for a reason of its own, not MaxTime or a stop. An error thrown by Cbc's search counts
  // only when HiGHS has no answer either.
  bool run(const std::function<bool()>& cbcSearch, Progress& progress, int sense, double objConst);
  const HighsMipOutcome& outcome() const { return outcome_; }

  bool bind() override;
  void allow() override;
  bool won() const override { return highsWon_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::chrono::milliseconds kCbcDelay{100};
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  bool runByWork(const std::function<bool()>& cbcSearch, Progress& progress, int sense, double objConst);
  bool mustStop(std::int64_t iterations, std::int64_t nodes) override;
  bool lost(std::int64_t iterations, std::int64_t nodes) const override;
  void runHighs(Progress& progress, int sense, double objConst);
  bool cbcTurnCame(const Progress& progress);
  // Cbc's threads wait here after the opening until HiGHS's search is past its own stretch or has ended.
  void pauseCbc();
  void letCbcOn(bool highsEnded);
  void claimForHighs();
  void decide(std::atomic<bool>& winner);

  HighsMip highs_;
  HighsMipOutcome outcome_;
  const bool withCallbacks_;
  std::mutex mutex_;  // guards the four below
  bool decided_ = false, allowed_, highsWaiting_ = false, highsEnded_ = false;
  std::condition_variable highsMoved_;  // HiGHS ended or passed its own stretch
  std::atomic<bool> cbcGoesOn_{false};  // Cbc's search need not pause
  bool highsPastOwn_ = false;           // HiGHS's thread only
  std::atomic<bool> highsWon_{false}, cbcWon_{false};
  // The clocks' readings: each search's so far, and where each ended for a reason of its own. HiGHS's is set on the
  // thread that runs its search, and read inside the search's LPs too.
  std::atomic<double> highsWork_{0.0};
  std::atomic<std::int64_t> cbcIterations_{0};
  std::atomic<double> cbcWork_{0.0}, highsEnd_{kNever}, cbcEnd_{kNever};
};

}  // namespace qvx::engine
