// Cbc's default strategy ends its search at MaxTime on the solve's own clock. Its driver counts the CPU time of its
// preprocessing against the limit a second time, and the search, cut short that much before MaxTime, was taken
// for one that ended on its own.
#include <gtest/gtest.h>

#include <CbcModel.hpp>
#include <ClpEventHandler.hpp>
#include <ctime>
#include <string>

#include "engine/mip/cbc_setup.hpp"
#include "engine/mip/mip_default.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/progress.hpp"
#include "io/model_files.hpp"

namespace qvx::engine {
namespace {

class NoLog : public LogSink {
 public:
  void line(const std::string&) override {}
};

// Work in user space: the driver counts user CPU time only.
void spin() {
  volatile double x = 1.0;
  for (int k = 0; k < 100000; ++k) x = x * 1.0000001;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The LP solves of preprocessing (after the first LP's iterations, before the search's first iteration) each cost
// this thread 100 ms of CPU, so that preprocessing takes a good part of a second of CPU time however loaded the
// machine; the search itself stays cheap, and checks its time limit often. Cbc copies the handler with its solver:
// the copies share the phase.
class CostlyPreprocessing : public ClpEventHandler {
 public:
  enum class Phase { FirstLp, Preprocessing, Search };
  explicit CostlyPreprocessing(Phase& phase) : phase_(&phase) {}
  int event(Event e) override {
    const bool iteration = e == endOfIteration, lpEnd = e == looksEndInDual || e == looksEndInPrimal;
    if (*phase_ == Phase::FirstLp && lpEnd) *phase_ = Phase::Preprocessing;
    if (*phase_ == Phase::Preprocessing && iteration) *phase_ = Phase::Search;
    if (*phase_ == Phase::Preprocessing && lpEnd)
      for (const double until = threadSeconds() + 0.1; threadSeconds() < until;) spin();
    return -1;
  }
  ClpEventHandler* clone() const override { return new CostlyPreprocessing(*this); }

 private:
  Phase* phase_;
};

TEST(DefaultStrategyTimeLimit, SearchEndsAtMaxTimeWhateverItsPreprocessingCost) {
  const Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/miplib3/bell5.mps.gz");
  Settings s;
  s.maxTime = 3.0;
  MipModel m;
  buildMipModel(p, columnData(p), s, m);
  NoLog log;
  Progress progress(log);
  progress.setTimeLimit(s.maxTime);
  CostlyPreprocessing::Phase phase = CostlyPreprocessing::Phase::FirstLp;
  const CostlyPreprocessing costly(phase);
  m.solver.getModelPtr()->passInEventHandler(&costly);
  SilentHandler quiet;
  CbcModel model(m.solver);
  silence(model, quiet);
  branchAndBoundWithDefaults(model, s, progress, 1, 0.0);
  ASSERT_TRUE(model.isSecondsLimitReached());
  // Cbc's clock and the solve's read the same seconds at most a few milliseconds apart.
  EXPECT_GE(progress.elapsed(), s.maxTime - 0.01);
}

}  // namespace
}  // namespace qvx::engine
