// Cbc and HiGHS searching the same model at once, each on its own thread; the first to end stops the other.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/mip/callback_session.hpp"
#include "engine/mip/highs_mip.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Whoever ends first, for any reason but the other's request, claims the win; the loser sees it at its next check
// and stops. Without callbacks HiGHS, the winner on most instances, keeps the calling thread and Cbc gets the new
// one: measured with bench/engines_vs_highspy.py, the engine on the new thread searches up to twice as slowly
// while both run (and may wait milliseconds for a core first), the one on the calling thread at its own speed.
// HiGHS also searches alone for the first kCbcDelay, and Cbc's search, set up on its own thread, starts only if
// HiGHS has not ended by then: a short solve then neither copies the model for Cbc nor waits for Cbc's set-up and
// preprocessing, which see no stop, to end (the ratios to highspy of the miplib3 instances under a second, up to
// 2x, came from these).
//
// With callbacks Cbc keeps the calling thread, where they run, and HiGHS searches the model as it stood before
// them. Its answer stands only while the callbacks leave that model and Cbc's search alone, and only once they
// have seen a node: a cut, a branching or a stop binds the solve to Cbc (SearchRival), and an answer HiGHS finds
// before the callback's first node waits for it.
class MipRace : public SearchRival {
 public:
  MipRace(const OsiSolverInterface& model, const Settings& s, bool withCallbacks);

  void setStart(const std::vector<double>& x) { highs_.setStart(x); }
  const std::atomic<bool>* highsWon() const { return &highsWon_; }

  // Returns true when HiGHS won and outcome() is the answer; otherwise Cbc's model holds it. Without callbacks
  // cbcSearch also sets Cbc's search up, and runs only if HiGHS has no answer after kCbcDelay. An error thrown by
  // Cbc's search counts only when HiGHS has no answer either.
  bool run(const std::function<void()>& cbcSearch, Progress& progress, int sense, double objConst);
  const HighsMipOutcome& outcome() const { return outcome_; }

  bool bind() override;
  void allow() override;
  bool won() const override { return highsWon_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::chrono::milliseconds kCbcDelay{100};

  void runHighs(Progress& progress, int sense, double objConst);
  bool cbcTurnCame();
  void claimForHighs();
  void decide(std::atomic<bool>& winner);

  HighsMip highs_;
  HighsMipOutcome outcome_;
  const bool withCallbacks_;
  std::mutex mutex_;  // guards the four below
  bool decided_ = false, allowed_, highsWaiting_ = false, highsEnded_ = false;
  std::condition_variable highsEnds_;
  std::atomic<bool> highsWon_{false}, cbcWon_{false};
};

}  // namespace qvx::engine
