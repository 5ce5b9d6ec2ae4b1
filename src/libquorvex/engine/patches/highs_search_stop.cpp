#include "engine/patches/highs_search_stop.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <HConfig.h>

#include "engine/patches/engine_own.hpp"

namespace qvx::engine {

namespace {

// The searches registered; a handful at most (one per solve running).
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::vector<const HighsSearchStop*>& registry() {
  static std::vector<const HighsSearchStop*> searches;
  return searches;
}

}  // namespace

HighsSearchStop::HighsSearchStop(const void* callbackData, const Progress& progress, HighsSearchLost lost)
    : callbackData_(callbackData), progress_(progress), lost_(std::move(lost)) {
  std::lock_guard<std::mutex> hold(registryMutex());
  registry().push_back(this);
}

HighsSearchStop::~HighsSearchStop() {
  std::lock_guard<std::mutex> hold(registryMutex());
  auto& searches = registry();
  searches.erase(std::find(searches.begin(), searches.end(), this));
}

const HighsSearchStop* highsSearchStop(const void* callbackData) {
  if (!callbackData) return nullptr;
  std::lock_guard<std::mutex> hold(registryMutex());
  for (const HighsSearchStop* search : registry())
    if (search->callbackData() == callbackData) return search;
  return nullptr;
}

}  // namespace qvx::engine

// The layout read below is HiGHS 1.16's; under another release the replacements are left out, and a search hears a
// stop as late as HiGHS makes it.
#if HIGHS_VERSION_MAJOR == 1 && HIGHS_VERSION_MINOR == 16
#include <mip/HighsMipSolver.h>
#include <mip/HighsMipSolverData.h>
#include <mip/HighsMipWorker.h>
#include <mip/HighsLpRelaxation.h>
#include <mip/HighsSearch.h>
#include <mip/HighsSeparation.h>

namespace {

using qvx::engine::HighsSearchStop;

// LP iterations and nodes that the search's counts reach at least by its end, for its rival.
struct Reading {
  std::int64_t iterations = 0, nodes = 0;
};

// The search's totals, which only grow. A sub-MIP's are its own, not the search's.
Reading totalsOf(const HighsMipSolver& mip) {
  if (mip.submip) return {};
  return {mip.mipdata_->total_lp_iterations, mip.mipdata_->num_nodes};
}

const HighsSearchStop* stopOf(const HighsMipSolver& mip) {
  return qvx::engine::highsSearchStop(mip.callback_->user_callback_data);
}

bool searchMustStop(const HighsMipSolver& mip) {
  const HighsSearchStop* stop = stopOf(mip);
  if (!stop) return false;
  const Reading totals = totalsOf(mip);
  return stop->mustStop(totals.iterations, totals.nodes);
}

// The search (of a worker of the search proper, not of a sub-MIP) whose LP lp is, or null. The first worker's LP
// names no worker of its own.
const HighsSearch* searchOf(const HighsLpRelaxation& lp, const HighsMipSolver& mip, const HighsMipWorker* worker) {
  if (mip.submip) return nullptr;
  const auto ofLp = [&](const HighsMipWorker& w) { return w.search_ptr_ && w.search_ptr_->lp == &lp; };
  if (worker) return ofLp(*worker) ? worker->search_ptr_.get() : nullptr;
  for (const HighsMipWorker& w : mip.mipdata_->workers)
    if (ofLp(w)) return w.search_ptr_.get();
  return nullptr;
}

// An LP of a registered search while it runs on this thread. Its reading is the search's totals, with the LP
// iterations that the worker whose LP it is has counted since the totals last took in its counts, and with a single
// worker the simplex's iterations of this LP so far. Two workers or more branch side by side, each counting on its
// own, until their round ends: the totals then take in every worker's counts or, where a worker ended the search,
// only those of the one that ended it with the fewest LP iterations. So with two workers or more the reading adds
// the worker's LP iterations alone: a worker stopped at a reading past the rival's end has passed it with its LP
// iterations, and the worker whose counts end that round's search either has more of them, past the end too, or
// ended it with fewer, which the stop did not touch.
struct SearchLp {
  const HighsLpRelaxation* lp;
  const HighsSearchStop& stop;
  Reading reading;
  bool countsThisLp;
  bool standsStill;     // see stillAgain()
  HighsInt firstCount;  // the simplex's count at its first question here; it counts on from LP to LP

  bool mustStop(int type, const HighsCallbackOutput& out) {
    std::int64_t thisLp = 0;
    if (countsThisLp && type == kCallbackSimplexInterrupt) {
      if (firstCount < 0) firstCount = out.simplex_iteration_count;
      thisLp = std::max<std::int64_t>(0, out.simplex_iteration_count - firstCount);
    }
    const std::int64_t iterations =
        standsStill ? std::numeric_limits<std::int64_t>::max() : reading.iterations + thisLp;
    return stop.mustStop(iterations, reading.nodes);
  }
};

// HiGHS's strong branching along integer columns open on a side can solve the search's LP again and again, each time
// without a simplex iteration, and count no node: for ever, with a reading that stands still, which a rival waiting
// for it to pass the rival's own end would wait on for ever too. The search's LP run so many times in a row on one
// thread, its reading unchanged, reads as past every end. Once a branching bound cuts the LP's point the simplex
// needs an iteration, so a search that moves on never comes near.
constexpr int kStillRuns = 1000;

struct LastRun {
  const HighsLpRelaxation* lp = nullptr;
  Reading reading;
  int repeats = 0;
};

thread_local LastRun lastRun;

bool stillAgain(const HighsLpRelaxation* lp, const Reading& reading) {
  LastRun& last = lastRun;
  if (last.lp == lp && last.reading.iterations == reading.iterations && last.reading.nodes == reading.nodes)
    return ++last.repeats >= kStillRuns;
  last = {lp, reading, 0};
  return false;
}

thread_local SearchLp* runningLp = nullptr;

// runningLp for the length of one run, nested runs (a run again after an error) included.
class RunningLp {
 public:
  explicit RunningLp(SearchLp& lp) : outer_(runningLp) { runningLp = &lp; }
  ~RunningLp() { runningLp = outer_; }
  RunningLp(const RunningLp&) = delete;
  RunningLp& operator=(const RunningLp&) = delete;

 private:
  SearchLp* outer_;
};

// data is the LP relaxation whose simplex or interior point asks. Asked on another thread than its run's, the LP
// has only the search's totals.
void lpCallback(int type, const std::string&, const HighsCallbackOutput* out, HighsCallbackInput* in, void* data) {
  if (!in) return;
  SearchLp* running = runningLp;
  const bool stop = running && running->lp == data
                        ? running->mustStop(type, *out)
                        : searchMustStop(static_cast<const HighsLpRelaxation*>(data)->getMipSolver());
  if (stop) in->user_interrupt = true;
}

}  // namespace

// A search or sub-MIP stopped here ends as HiGHS ends a search its callback interrupts. The search itself would hear
// it from its callback too, but only where the callback is asked, after the LPs below had failed one after another.
__attribute__((visibility("default"))) bool HighsMipSolverData::checkLimits(int64_t nodeOffset) const {
  using Own = bool (*)(const HighsMipSolverData*, int64_t);
  static const Own own = qvx::engine::engineOwn<Own>("_ZNK18HighsMipSolverData11checkLimitsEl");
  if (own(this, nodeOffset)) return true;
  if (!searchMustStop(mipsolver)) return false;
  if (mipsolver.modelstatus_ == HighsModelStatus::kNotset) mipsolver.modelstatus_ = HighsModelStatus::kInterrupt;
  return true;
}

// A round of cut separation at the root (several seconds on large models, with no check inside) is skipped once the
// search must stop: the search then ends its root as it does when a round finds no cut, and hears the stop at its
// next check.
__attribute__((visibility("default"))) HighsInt HighsSeparation::separationRound(HighsDomain& propdomain,
                                                                                HighsLpRelaxation::Status& status) {
  using Own = HighsInt (*)(HighsSeparation*, HighsDomain&, HighsLpRelaxation::Status&);
  static const Own own =
      qvx::engine::engineOwn<Own>("_ZN15HighsSeparation15separationRoundER11HighsDomainRN17HighsLpRelaxation6StatusE");
  if (searchMustStop(lp->getMipSolver())) return 0;
  return own(this, propdomain, status);
}

// An LP of the search (the root's, a node's, a round of separation's) asks nothing of the search's callback until it
// ends: at the root of a large model a second or more, with presolve. Its simplex and interior point ask a callback
// of the LP's own between iterations; given one that answers for the search, the LP ends as one at HiGHS's time
// limit does (the search takes it as an LP that failed), and the search hears the stop at its next check.
__attribute__((visibility("default"))) HighsLpRelaxation::Status HighsLpRelaxation::run(bool resolve_on_error) {
  using Own = Status (*)(HighsLpRelaxation*, bool);
  static const Own own = qvx::engine::engineOwn<Own>("_ZN17HighsLpRelaxation3runEb");
  const HighsSearchStop* stop = stopOf(mipsolver);
  if (!stop) return own(this, resolve_on_error);
  const HighsSearch* search = searchOf(*this, mipsolver, worker_);
  SearchLp lp{this, *stop, totalsOf(mipsolver), search && !mipsolver.mipdata_->parallelLockActive(), false, -1};
  if (search) {
    lp.reading.iterations += search->lpiterations;
    lp.standsStill = stillAgain(this, lp.reading);
  }
  const RunningLp running(lp);
  lpsolver.setCallback(lpCallback, this);
  lpsolver.startCallback(kCallbackSimplexInterrupt);
  lpsolver.startCallback(kCallbackIpmInterrupt);
  return own(this, resolve_on_error);
}
#endif
