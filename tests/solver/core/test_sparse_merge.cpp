// Sorting and merging of sparse entries, which the readers, the engine builders and the store share.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "core/sparse_merge.hpp"

namespace {

using qvx::Repeats;
using qvx::Zeros;
using Entries = std::vector<std::pair<int, double>>;

struct MergeCase {
  const char* name;
  Entries given;
  Repeats repeats;
  Zeros zeros;
  Entries expected;
};

class SparseMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(SparseMerge, OneEntryPerPositionInOrder) {
  const MergeCase& c = GetParam();
  Entries entries = c.given;
  qvx::sortAndMerge(entries, c.repeats, c.zeros);
  EXPECT_EQ(entries, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SparseMerge,
    testing::Values(
        MergeCase{"Empty", {}, Repeats::sum, Zeros::drop, {}},
        MergeCase{"SumsRepeatsAcrossTheInput", {{3, 1.0}, {1, 2.0}, {3, 4.0}, {1, 0.5}}, Repeats::sum, Zeros::keep,
                  {{1, 2.5}, {3, 5.0}}},
        MergeCase{"LastGivenWinsNotTheLargest", {{2, 9.0}, {0, 1.0}, {2, -3.0}}, Repeats::lastWins, Zeros::keep,
                  {{0, 1.0}, {2, -3.0}}},
        MergeCase{"CancellingRepeatsDropped", {{1, 2.0}, {0, 1.0}, {1, -2.0}}, Repeats::sum, Zeros::drop,
                  {{0, 1.0}}},
        MergeCase{"CancellingRepeatsKept", {{1, 2.0}, {1, -2.0}}, Repeats::sum, Zeros::keep, {{1, 0.0}}},
        MergeCase{"LastZeroRemovesThePosition", {{4, 1.0}, {4, 0.0}, {5, 0.0}}, Repeats::lastWins, Zeros::drop,
                  {}},
        MergeCase{"AZeroBeforeALaterValueDoesNotRemoveIt", {{4, 0.0}, {4, 7.0}}, Repeats::lastWins, Zeros::drop,
                  {{4, 7.0}}}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Triplets merge on their first two fields; the sums follow the input order, so they are the same on every run.
TEST(SparseMergeTriplets, MergeOnPositionAndIndexInInputOrder) {
  std::vector<std::tuple<int, int, double>> t = {{1, 0, 1e16}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 0, -1e16}, {0, 1, 3.0}};
  qvx::sortAndMerge(t, Repeats::sum, Zeros::drop);
  // (1e16 + 1) - 1e16 rounds to 0 in input order and is dropped.
  const std::vector<std::tuple<int, int, double>> expected = {{0, 1, 3.0}, {0, 2, 1.0}};
  EXPECT_EQ(t, expected);
}

}  // namespace
