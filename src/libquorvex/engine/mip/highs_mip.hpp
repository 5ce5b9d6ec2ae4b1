// Branch and bound by HiGHS on the model Cbc would branch on (a minimisation with the auxiliary columns and rows
// of indicators already in place), so both engines answer in the same column space.
#pragma once

#include <OsiSolverInterface.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// What a HiGHS search left, in the internal (minimising, constant-free) objective.
struct HighsMipOutcome {
  enum class End { Optimal, Infeasible, InfOrUnbounded, Unbounded, Limit, Stopped, Failed };
  End end = End::Failed;
  std::vector<double> x;                    // empty without an incumbent
  double objective = 0.0, bound = 0.0;
  std::vector<std::vector<double>> saved;   // improving solutions, in the order found
  std::int64_t nodes = 0, iterations = 0;
  int solutions = 0;
  bool timeLimit = false;
  const char* limitHit = nullptr;           // a limit of ours (stalling nodes, LP iterations) ended it
  const char* stopReason = nullptr;         // the caller's stop flag or time limit ended it
};

// The threads HiGHS's search gets. Under automatic NumThreads, one: the race gives Cbc the second, and HiGHS's own
// automatic count (half the cores) measured slower on the test instances, its workers competing with Cbc. Two where
// an integer column is open on a side: one worker of HiGHS 1.16 dives 10000 nodes between its looks at the whole
// tree, and along such a column a dive need not end; two start with dives of one node, and proved an equation of
// such columns without an integer point in 3 nodes, where one took 10000 (0.1 s against 1 s).
int highsThreads(const OsiSolverInterface& model, const Settings& s);

// A search racing HiGHS's, which HiGHS's search asks whether to stop.
class HighsRival {
 public:
  // At each check of the search, on the thread that runs it, with its LP iterations and nodes so far: true stops it.
  virtual bool mustStop(std::int64_t iterations, std::int64_t nodes) = 0;
  // Inside the search's LPs, sub-MIPs and separation rounds, as HighsSearchLost asks (engine/patches/
  // highs_search_stop.hpp): from any of its threads, as often as every simplex iteration.
  virtual bool lost(std::int64_t iterations, std::int64_t nodes) const = 0;

 protected:
  ~HighsRival() = default;
};

class HighsMip {
 public:
  // model holds integrality through isInteger(); it is copied, so it may change once this returns.
  HighsMip(const OsiSolverInterface& model, const Settings& s);
  ~HighsMip();

  void setStart(const std::vector<double>& x);

  // Runs the search until it ends, a limit in s is reached or rival (when given) stops it. Progress lines go to
  // progress when report is set; sense and objConst turn the internal objective into the user's for them.
  HighsMipOutcome run(Progress& progress, bool report, int sense, double objConst, HighsRival* rival);

 private:
  struct Destroy {
    void operator()(void* h) const;
  };
  // One run of HiGHS's search; the counts and solutions of an earlier one (before, when given) go on in it.
  HighsMipOutcome search(Progress& progress, bool report, int sense, double objConst, HighsRival* rival,
                         const HighsMipOutcome* before);
  // How far the objective of the solution HiGHS returned lies above the objective it reports for it; 0 where the
  // two agree.
  double excessOverReported(const HighsMipOutcome& r) const;

  std::unique_ptr<void, Destroy> highs_;  // through HiGHS's C API: its C++ one is built for another string ABI
  Settings s_;
  std::vector<double> cost_;
  std::vector<int> integers_;  // the integer columns
  std::vector<double> largest_;  // each column's largest coefficient in size
  int threads_ = 1;
  bool startGiven_ = false;
};

}  // namespace qvx::engine
