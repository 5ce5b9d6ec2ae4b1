// Cbc and HiGHS searching the same model at once, each on its own thread; the first to end stops the other.
#pragma once

#include <atomic>
#include <exception>
#include <thread>

#include "engine/highs_mip.hpp"
#include "engine/progress.hpp"
#include "engine/settings.hpp"

namespace qvx::engine {

// Cbc and HiGHS searching at once. Whoever ends first, for any reason but the other's request, claims the win;
// the loser sees it at its next check and stops. HiGHS, the winner on most instances, keeps the calling thread and
// Cbc gets the new one: measured with bench/engines_vs_highspy.py, the engine on the new thread searches up to
// twice as slowly while both run (and may wait milliseconds for a core first), the one on the calling thread at
// its own speed.
class MipRace {
 public:
  MipRace(const OsiSolverInterface& model, const Settings& s) : highs_(model, s) {}

  void setStart(const std::vector<double>& x) { highs_.setStart(x); }
  const std::atomic<bool>* highsWon() const { return &highsWon_; }

  // Returns true when HiGHS won and outcome() is the answer; otherwise Cbc's model holds it. An error thrown by
  // Cbc's search counts only when HiGHS has no answer either.
  template <class Search>
  bool run(Search&& cbcSearch, Progress& progress, int sense, double objConst) {
    thread_ = std::thread([this, &cbcSearch] {
      try {
        cbcSearch();
        claim(cbcWon_);
      } catch (...) {
        cbcError_ = std::current_exception();
      }
    });
    try {
      outcome_ = highs_.run(progress, true, sense, objConst, &cbcWon_);
      if (outcome_.end != HighsMipOutcome::End::Stopped && outcome_.end != HighsMipOutcome::End::Failed)
        claim(highsWon_);
    } catch (...) {
      outcome_.end = HighsMipOutcome::End::Failed;  // Cbc's answer stands
    }
    thread_.join();
    if (highsWon_) return true;
    if (cbcError_) std::rethrow_exception(cbcError_);
    return false;
  }
  const HighsMipOutcome& outcome() const { return outcome_; }

 private:
  void claim(std::atomic<bool>& flag) {
    bool expected = false;
    if (decided_.compare_exchange_strong(expected, true)) flag = true;
  }

  HighsMip highs_;
  HighsMipOutcome outcome_;
  std::atomic<bool> decided_{false}, highsWon_{false}, cbcWon_{false};
  std::exception_ptr cbcError_;
  std::thread thread_;
};

}  // namespace qvx::engine
