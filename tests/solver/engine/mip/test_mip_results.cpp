// How a search's end becomes the user's answer: an optimum is reported only with its gap closed, and a start better
// than the engine's point is the answer.
#include <gtest/gtest.h>

#include <vector>

#include "engine/mip/mip_results.hpp"
#include "engine_fixture.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {
namespace {

// min (or max) x0 + 2 x1 over 0 <= x <= 10, without rows.
Problem twoColumns(int sense) {
  Problem p;
  p.sense = sense;
  p.obj = {1.0, 2.0};
  p.lb = {0.0, 0.0};
  p.ub = {10.0, 10.0};
  p.vtype = {'I', 'I'};
  return p;
}

// Holds the answer together with the log that the Progress in take writes to, so tests can search
// the reported messages.
struct Answer {
  Solution sol;
  testing::Log log;
};

// end's objective values are internal: sense * the user's.
Answer take(const Problem& p, const MipEnd& end, const Settings& s = {}) {
  Answer a;
  // Progress writes into a.log, which take returns with the solution.
  Progress progress(a.log);
  takeResults(end, p, {}, s, progress, a.sol);
  return a;
}

struct GapCase {
  const char* name;
  int sense;
  std::vector<double> x;  // user objective x0 + 2 x1
  double bound;           // user objective
  int status;
};

class OptimumGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(OptimumGap, AnOptimumWithAnOpenGapIsReportedAsAFeasiblePoint) {
  const GapCase& c = GetParam();
  const Problem p = twoColumns(c.sense);
  MipEnd end;
  end.kind = MipEnd::Kind::Optimal;
  // end.best points into the case's own vector, which outlives take.
  end.best = c.x.data();
  // Turns the user's bound into the internal sense; OpenMax's bound of 8.9 becomes -8.9.
  end.bound = c.sense * c.bound;
  // The point {3, 1} scores 5: OpenMin's bound of 4 leaves a gap of 1 and is expected as
  // SUB_OPTIMAL, while WithinRelativeMin's gap of 4e-4 is expected to count as closed under
  // default Settings.
  const Answer a = take(p, end);
  EXPECT_EQ(a.sol.status, c.status) << a.log.all();
  // The bound is reported in the user's sense whichever status results.
  EXPECT_DOUBLE_EQ(a.sol.dualObjVal, c.bound);
  if (c.status != QVX_OPTIMAL) EXPECT_NE(a.log.all().find("above the MIP tolerances"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptimumGap,
    ::testing::Values(GapCase{"ClosedMin", 1, {3.0, 1.0}, 5.0, QVX_OPTIMAL},
                      GapCase{"WithinRelativeMin", 1, {3.0, 1.0}, 5.0 - 4e-4, QVX_OPTIMAL},
                      GapCase{"OpenMin", 1, {3.0, 1.0}, 4.0, QVX_SUB_OPTIMAL},
                      GapCase{"ClosedMax", -1, {3.0, 1.0}, 5.0, QVX_OPTIMAL},
                      GapCase{"OpenMax", -1, {3.0, 1.0}, 8.9, QVX_SUB_OPTIMAL}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return info.param.name; });

TEST(KeepBetterStart, TheStartReplacesAWorsePointAndStaysOutOtherwise) {
  for (const int sense : {1, -1}) {
    const Problem p = twoColumns(sense);
    const std::vector<double> worse = sense == 1 ? std::vector<double>{4.0, 1.0} : std::vector<double>{2.0, 1.0};
    const std::vector<double> start = {3.0, 1.0};
    testing::Log log;
    Progress progress(log);

    MipEnd end;
    end.kind = MipEnd::Kind::Optimal;
    end.best = worse.data();
    // With sense 1, the start {3, 1} scores 5 against the engine's {4, 1} at 6, so the start is
    // expected to win.
    keepBetterStart(end, start, p, {}, progress);
    // A pointer comparison: best is expected to point at the start's own storage.
    EXPECT_EQ(end.best, start.data());
    ASSERT_EQ(end.saved.size(), 1u);
    // The displaced point is expected to move into saved.
    EXPECT_EQ(end.saved[0], worse.data());

    MipEnd found;
    const std::vector<double> best = sense == 1 ? std::vector<double>{2.0, 1.0} : std::vector<double>{4.0, 1.0};
    found.best = best.data();
    // Here the engine's {2, 1} at 4 beats the start at 5, so nothing is expected to change.
    keepBetterStart(found, start, p, {}, progress);
    EXPECT_EQ(found.best, best.data());
    EXPECT_TRUE(found.saved.empty());
  }
}

}  // namespace
}  // namespace qvx::engine
