// The convexity check of a quadratic objective on structures where a dense factorisation would not fit or where
// only fill along a chain reveals the answer.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "engine/lp/convexity.hpp"

namespace qvx::engine {
namespace {

struct Terms {
  QuadTerms t;
  void add(int i, int j, double v) {
    t.row.push_back(i);
    t.col.push_back(j);
    t.val.push_back(v);
  }
  // (a'x)^2 over the given columns
  void square(const std::vector<std::pair<int, double>>& a, double w = 1.0) {
    for (auto [i, ai] : a)
      for (auto [j, aj] : a)
        if (i <= j) add(i, j, (i == j ? 1.0 : 2.0) * w * ai * aj);
  }
};

// Sum of (x_i - x_{i+1})^2 along a path: singular (constant vectors), so the last pivot is zero.
Terms pathLaplacian(int n) {
  Terms q;
  for (int i = 0; i + 1 < n; ++i) q.square({{i, 1.0}, {i + 1, -1.0}});
  return q;
}

// Sum of squares of random sparse forms, fewer than the columns: positive semidefinite and singular.
Terms sumOfSparseSquares(int n, int forms, unsigned seed) {
  std::mt19937 rnd(seed);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  Terms q;
  for (int f = 0; f < forms; ++f) {
    std::vector<std::pair<int, double>> a;
    for (int k = 0; k < 4; ++k) {
      const int j = col(rnd);
      bool repeated = false;
      for (auto& [i, v] : a) repeated = repeated || i == j;
      if (!repeated) a.push_back({j, coef(rnd)});
    }
    q.square(a);
  }
  return q;
}

// Sum of `forms` squares of dense random forms over n columns, plus `diagonal` on the diagonal: a covariance matrix
// held in full (positive definite) with a positive diagonal, semidefinite and singular with forms < n and none.
Terms denseSquares(int n, int forms, double diagonal, unsigned seed) {
  std::mt19937 rnd(seed);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  Terms q;
  for (int f = 0; f < forms; ++f) {
    std::vector<std::pair<int, double>> a;
    for (int j = 0; j < n; ++j) a.push_back({j, coef(rnd)});
    q.square(a);
  }
  for (int j = 0; j < n; ++j)
    if (diagonal != 0.0) q.add(j, j, diagonal);
  return q;
}

struct Case {
  const char* name;
  int dim;
  int sense;
  std::function<Terms()> build;
  bool convex;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConvexityCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ConvexityCheck, FindsTheDefinitenessOfSparseStructures) {
  const Case& c = GetParam();
  const std::string why = convexityViolation(lowerTriangle(c.build().t, c.dim), c.sense);
  EXPECT_EQ(why.empty(), c.convex) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvexityCheck,
    ::testing::Values(
        Case{"separableHundredThousand", 100000, 1,
             [] {
               Terms q;
               for (int j = 0; j < 100000; ++j) q.add(j, j, 1.0 + j % 7);
               return q;
             },
             true},
        Case{"separableWithOneConcaveColumn", 100000, 1,
             [] {
               Terms q;
               for (int j = 0; j < 100000; ++j) q.add(j, j, j == 77777 ? -1.0 : 1.0);
               return q;
             },
             false},
        Case{"pathLaplacian", 3000, 1, [] { return pathLaplacian(3000); }, true},
        // Negative only along the constant vector, which couples the whole chain.
        Case{"pathLaplacianLessAnEndPoint", 3000, 1,
             [] {
               Terms q = pathLaplacian(3000);
               q.add(2999, 2999, -1e-3);
               return q;
             },
             false},
        Case{"pathLaplacianMaximised", 3000, -1, [] { return pathLaplacian(3000); }, false},
        Case{"sumOfSparseSquares", 400, 1, [] { return sumOfSparseSquares(400, 300, 1); }, true},
        Case{"sumOfSparseSquaresLessIdentity", 400, 1,
             [] {
               Terms q = sumOfSparseSquares(400, 300, 1);
               for (int j = 0; j < 400; ++j) q.add(j, j, -1e-2);
               return q;
             },
             false},
        // Dense blocks: LAPACK's Cholesky shows the first positive definite; the others fail it and are settled by
        // the pivoted factorisation.
        Case{"denseCovariance", 300, 1, [] { return denseSquares(300, 10, 0.5, 3); }, true},
        Case{"denseCovarianceLessTwiceItsSpecificPart", 300, 1, [] { return denseSquares(300, 10, -0.5, 3); }, false},
        Case{"denseLowRank", 300, 1, [] { return denseSquares(300, 30, 0.0, 4); }, true},
        Case{"denseLowRankMaximised", 300, -1, [] { return denseSquares(300, 30, 0.0, 4); }, false},
        Case{"convexBlockThenSaddleBlock", 10, 1,
             [] {
               Terms q;
               q.square({{0, 1.0}, {3, 2.0}, {5, -1.0}});
               q.add(1, 1, 1.0);
               q.add(8, 8, 1.0);
               q.add(8, 9, 3.0);
               q.add(9, 9, 1.0);
               return q;
             },
             false}),
    [](const auto& info) { return std::string(info.param.name); });

// The 5-point Laplacian of a side x side grid, shifted by `shift` on the diagonal.
Terms gridLaplacian(int side, double shift) {
  Terms q;
  auto at = [side](int r, int c) { return r * side + c; };
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      if (c + 1 < side) q.square({{at(r, c), 1.0}, {at(r, c + 1), -1.0}});
      if (r + 1 < side) q.square({{at(r, c), 1.0}, {at(r + 1, c), -1.0}});
      q.add(at(r, c), at(r, c), shift);
    }
  }
  return q;
}

TEST(ConvexityCheck, AGridIsCheckedAlongItsBand) {
  EXPECT_EQ(convexityViolation(lowerTriangle(gridLaplacian(60, 0.0).t, 3600), 1), "");
  EXPECT_NE(convexityViolation(lowerTriangle(gridLaplacian(60, -1e-3).t, 3600), 1), "");
}

TEST(ConvexityCheck, ABlockTooWideToCheckIsRefusedBeforeItIsStored) {
  try {
    convexityViolation(lowerTriangle(gridLaplacian(400, 0.0).t, 160000), 1);
    FAIL() << "a 400 x 400 grid was checked";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QVX_NOMEMORY);
    EXPECT_NE(std::string(e.what()).find("160000 columns"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qvx::engine
