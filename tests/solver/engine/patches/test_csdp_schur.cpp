// CSDP's Schur matrix formed from the rows' entries (engine/patches/csdp_schur.cpp) against CSDP's own op_o, called
// from libsdp itself: the same matrix in CSDP's layout, for rows of one entry (a graph program's), rows over a block's
// diagonal (a trace) and rows over both a matrix block and a diagonal block, with an even and an odd number of rows
// (CSDP pads the leading dimension of an even count). Rows of many entries each are left to CSDP's own, which must
// still give its matrix.
extern "C" {
#include <csdp/declarations.h>
}
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using OpO = void (*)(int, constraintmatrix*, sparseblock**, blockmatrix, blockmatrix, double*, blockmatrix,
                     blockmatrix);

struct Entry {
  int block, i, j;  // 1-based, i <= j
  double v;
};

// A matrix block of dimension dim and a diagonal block of dimension diag, as CSDP allocates them (1-based blocks).
struct Blocks {
  blockmatrix m{2, static_cast<blockrec*>(std::calloc(3, sizeof(blockrec)))};
  Blocks(int dim, int diag) {
    m.blocks[1] = {{static_cast<double*>(std::calloc(dim * dim, sizeof(double)))}, MATRIX, dim};
    m.blocks[2] = {{static_cast<double*>(std::calloc(diag + 1, sizeof(double)))}, DIAG, diag};
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() { free_mat(m); }
  void randomise(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = m.blocks[1].blocksize;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j)
        m.blocks[1].data.mat[ijtok(i, j, n)] = m.blocks[1].data.mat[ijtok(j, i, n)] = u(rng) + (i == j ? 2.0 : 0.0);
    for (int i = 1; i <= m.blocks[2].blocksize; ++i) m.blocks[2].data.vec[i] = 1.5 + u(rng);
  }
};

// The rows in CSDP's linked layout: each row's blocks by `next`, each block's rows in order by `nextbyblock`.
struct Rows {
  std::vector<std::vector<sparseblock>> parts;
  std::vector<std::vector<int>> is, js;
  std::vector<std::vector<double>> vs;
  std::vector<constraintmatrix> constraints;
  std::vector<sparseblock*> byblocks;

  Rows(const std::vector<std::vector<Entry>>& rows, const Blocks& shape)
      : parts(rows.size() + 1), constraints(rows.size() + 1), byblocks(3, nullptr) {
    std::vector<sparseblock*> last(3, nullptr);
    for (std::size_t r = 1; r <= rows.size(); ++r) {
      for (int block : {1, 2}) {
        is.emplace_back(1, 0), js.emplace_back(1, 0), vs.emplace_back(1, 0.0);
        for (const Entry& e : rows[r - 1])
          if (e.block == block) is.back().push_back(e.i), js.back().push_back(e.j), vs.back().push_back(e.v);
        if (is.back().size() == 1) continue;
        const int count = static_cast<int>(is.back().size()) - 1;
        parts[r].push_back({nullptr, nullptr, vs.back().data(), is.back().data(), js.back().data(), count, block,
                            shape.m.blocks[block].blocksize, static_cast<int>(r), 1});
      }
    }
    // Linked once every vector is in place.
    for (std::size_t r = 1; r < parts.size(); ++r) {
      for (std::size_t p = 0; p < parts[r].size(); ++p) {
        sparseblock& s = parts[r][p];
        if (p + 1 < parts[r].size()) s.next = &parts[r][p + 1];
        (last[s.blocknum] ? last[s.blocknum]->nextbyblock : byblocks[s.blocknum]) = &s;
        last[s.blocknum] = &s;
      }
      constraints[r].blocks = parts[r].empty() ? nullptr : parts[r].data();
    }
  }
};

// O from the library's op_o and from libsdp's own, compared over CSDP's whole buffer.
void expectSameSchur(const std::vector<std::vector<Entry>>& rows, int dim, int diag) {
  std::mt19937 rng(7);
  Blocks zi(dim, diag), x(dim, diag), work1(dim, diag), work2(dim, diag);
  zi.randomise(rng);
  x.randomise(rng);
  Rows data(rows, zi);
  const int k = static_cast<int>(rows.size()), ld = k % 2 == 0 ? k + 1 : k;
  void* sdp = dlopen("libsdp.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(sdp, nullptr);
  const OpO own = reinterpret_cast<OpO>(dlsym(sdp, "op_o"));
  dlclose(sdp);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own, &op_o);
  std::vector<double> expected(static_cast<std::size_t>(ld) * k, NAN), got(expected);
  own(k, data.constraints.data(), data.byblocks.data(), zi.m, x.m, expected.data(), work1.m, work2.m);
  op_o(k, data.constraints.data(), data.byblocks.data(), zi.m, x.m, got.data(), work1.m, work2.m);
  for (std::size_t q = 0; q < expected.size(); ++q) {
    if (std::isnan(expected[q])) continue;  // padding CSDP leaves alone
    EXPECT_NEAR(got[q], expected[q], 1e-12 * (1.0 + std::fabs(expected[q]))) << "row " << q % ld << " col " << q / ld;
  }
}

std::vector<std::vector<Entry>> graphRows(int n, int count) {
  std::vector<std::vector<Entry>> rows;
  std::vector<Entry> trace;
  for (int i = 1; i <= n; ++i) trace.push_back({1, i, i, 1.0});
  rows.push_back(trace);
  for (int i = 1; i <= n && static_cast<int>(rows.size()) < count; ++i)
    for (int j = i + 1; j <= n && static_cast<int>(rows.size()) < count; j += 2) rows.push_back({{1, i, j, 0.5}});
  return rows;
}

TEST(CsdpSchur, RowsOfFewEntriesGiveCsdpsOwnMatrix) {
  for (int count : {8, 9}) {
    SCOPED_TRACE(count);
    std::vector<std::vector<Entry>> rows = graphRows(6, count);
    rows.push_back({{1, 2, 2, -1.0}, {2, 1, 1, 2.0}});                 // a matrix entry and a column
    rows.push_back({{2, 2, 2, 1.0}, {2, 3, 3, -0.5}, {1, 1, 6, 0.3}});  // two columns and a matrix entry
    rows.push_back({{2, 2, 2, 3.0}});
    expectSameSchur(rows, 6, 3);
  }
}

TEST(CsdpSchur, RowsOfManyEntriesGiveCsdpsOwnMatrix) {
  std::vector<std::vector<Entry>> rows;
  for (int r = 0; r < 4; ++r) {
    std::vector<Entry> dense;
    for (int i = 1; i <= 8; ++i)
      for (int j = i; j <= 8; ++j) dense.push_back({1, i, j, 0.1 * (r + 1) + 0.01 * i * j});
    dense.push_back({2, 1 + r % 2, 1 + r % 2, 1.0});
    rows.push_back(dense);
  }
  expectSameSchur(rows, 8, 2);
}

}  // namespace
