#include "engine/mip/mip_race.hpp"

#include <exception>
#include <thread>

namespace qvx::engine {

MipRace::MipRace(const OsiSolverInterface& model, const Settings& s, bool withCallbacks)
    : highs_(model, s), withCallbacks_(withCallbacks), allowed_(!withCallbacks) {}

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

void MipRace::runHighs(Progress& progress, int sense, double objConst) {
  try {
    outcome_ = highs_.run(progress, true, sense, objConst, &cbcWon_);
    if (outcome_.end != HighsMipOutcome::End::Stopped && outcome_.end != HighsMipOutcome::End::Failed)
      claimForHighs();
  } catch (...) {
    outcome_.end = HighsMipOutcome::End::Failed;  // Cbc's answer stands
  }
}

bool MipRace::cbcTurnCame() {
  std::unique_lock<std::mutex> hold(mutex_);
  highsEnds_.wait_for(hold, kCbcDelay, [this] { return highsEnded_; });
  return !decided_;
}

bool MipRace::run(const std::function<void()>& cbcSearch, Progress& progress, int sense, double objConst) {
  std::exception_ptr cbcError;
  const auto searchCbc = [&] {
    try {
      cbcSearch();
      bind();
    } catch (...) {
      cbcError = std::current_exception();
      allow();  // HiGHS's answer is then the only one
    }
  };
  if (withCallbacks_) {
    std::thread highs([&] { runHighs(progress, sense, objConst); });
    searchCbc();
    highs.join();
  } else {
    std::thread cbc([&] {
      if (cbcTurnCame()) searchCbc();
    });
    runHighs(progress, sense, objConst);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      highsEnded_ = true;
    }
    highsEnds_.notify_one();
    cbc.join();
  }
  if (highsWon_) return true;
  if (cbcError) std::rethrow_exception(cbcError);
  return false;
}

}  // namespace qvx::engine
