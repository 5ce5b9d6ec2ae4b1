// Cbc and HiGHS searching the same model at once, each on its own thread; the first to end stops the other.
#pragma once

#include <atomic>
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

  // Returns true when HiGHS won and outcome() is the answer; otherwise Cbc's model holds it. An error thrown by
  // Cbc's search counts only when HiGHS has no answer either.
  bool run(const std::function<void()>& cbcSearch, Progress& progress, int sense, double objConst);
  const HighsMipOutcome& outcome() const { return outcome_; }

  bool bind() override;
  void allow() override;
  bool won() const override { return highsWon_.load(std::memory_order_relaxed); }

 private:
  void runHighs(Progress& progress, int sense, double objConst);
  void claimForHighs();
  void decide(std::atomic<bool>& winner);

  HighsMip highs_;
  HighsMipOutcome outcome_;
  const bool withCallbacks_;
  std::mutex mutex_;  // guards the three below
  bool decided_ = false, allowed_, highsWaiting_ = false;
  std::atomic<bool> highsWon_{false}, cbcWon_{false};
};

}  // namespace qvx::engine
