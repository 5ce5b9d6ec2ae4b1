// The simplex's factorisation areas, sized to the model rather than with Clp's fixed slack: a basis whose LU needs
// more than that is still factorised, and the solve ends where Clp's own sizes take it.
#include <ClpFactorization.hpp>
#include <ClpSimplex.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/lp/simplex_presolve.hpp"

namespace qvx::testing {
namespace {

struct Shape {
  int rows, perColumn;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.rows << "x" << s.perColumn; }

// Equations over twice as many boxed columns, each with perColumn random entries: the bases it passes through fill
// in well beyond their entries.
void load(ClpSimplex& m, const Shape& s) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> row(0, s.rows - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const int cols = 2 * s.rows;
  std::vector<CoinBigIndex> start{0};
  std::vector<int> index;
  std::vector<double> entry;
  for (int j = 0; j < cols; ++j) {
    std::vector<char> used(s.rows, 0);
    for (int k = 0; k < s.perColumn;) {
      const int i = row(rng);
      if (used[i]) continue;
      used[i] = 1;
      index.push_back(i);
      entry.push_back(value(rng));
      ++k;
    }
    start.push_back(static_cast<CoinBigIndex>(index.size()));
  }
  std::vector<double> lo(cols, -10.0), up(cols, 10.0), cost(cols), side(s.rows);
  for (double& c : cost) c = value(rng);
  for (double& b : side) b = value(rng);
  m.setLogLevel(0);
  m.loadProblem(cols, s.rows, start.data(), index.data(), entry.data(), lo.data(), up.data(), cost.data(),
                side.data(), side.data());
}

class FactorAreas : public ::testing::TestWithParam<Shape> {};

TEST_P(FactorAreas, EndWhereClpsOwnSizesEnd) {
  ClpSimplex own, compact;
  load(own, GetParam());
  load(compact, GetParam());
  own.dual();
  engine::compactFactorAreas(compact);
  const double start = compact.factorization()->areaFactor();
  EXPECT_LT(start, 1.0);
  compact.dual();
  ASSERT_EQ(compact.status(), own.status());
  EXPECT_NEAR(compact.objectiveValue(), own.objectiveValue(), 1e-9 * (1.0 + std::fabs(own.objectiveValue())));
  if (GetParam().perColumn == 5) EXPECT_GT(compact.factorization()->areaFactor(), start) << "areas never enlarged";
}

// 3 entries a column: optimal at 100 rows, infeasible at 400; 5: optimal, with bases that outgrow
// the compact areas, which Clp enlarges.
INSTANTIATE_TEST_SUITE_P(Shapes, FactorAreas,
                         ::testing::Values(Shape{100, 3}, Shape{400, 3}, Shape{100, 5}, Shape{200, 5},
                                           Shape{800, 5}));

}  // namespace
}  // namespace qvx::testing
