// CSDP's Schur matrix, O_ij = tr(A_i Zi A_j X), formed from the rows' entries: CSDP's own op_o spent a third of
// each iteration on it for the graph programs, whose rows each fix one entry (1.2 ms of 4 for the 608 rows of a
// dense graph of 50 vertices; the rest is the matrix's factor). With E_ab the matrix whose only entry is a 1 at
// (a, b), tr(E_ab Zi E_cd X) = Zi_bc X_da: each pair of entries of two rows costs one product of an entry of a
// column of Zi and one of a column of X, and a row's entry needs those two columns only. Exported from this library,
// which comes before libsdp, it takes the place of CSDP's own, which still forms the matrix where the rows hold many
// entries each (the same products would then cost more than CSDP's products of whole matrices).
extern "C" {
#include <csdp/declarations.h>
}

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/patches/engine_own.hpp"

namespace qvx::engine {

namespace {

// Rows of a few entries each: on average at most this many products for a pair of rows, else CSDP's own.
constexpr double kMaxProductsPerPair = 16.0;

// One entry of a row's matrix in one block, each entry off the diagonal taken in both orders: A_i = sum v E_rc.
struct Terms {
  std::vector<int> row, r, c;  // 0-based
  std::vector<double> v;
  void add(int i, int rr, int cc, double val) {
    row.push_back(i);
    r.push_back(rr);
    c.push_back(cc);
    v.push_back(val);
  }
  std::size_t size() const { return row.size(); }
};

// The products of pairs of rows within a block, rows in increasing order: sum over blocks of terms^2 / 2.
double pairProducts(const std::vector<Terms>& blocks) {
  double work = 0.0;
  for (const Terms& t : blocks) work += 0.5 * static_cast<double>(t.size()) * static_cast<double>(t.size());
  return work;
}

// CSDP 6.2 keeps O column-major with an odd leading dimension (a power of two would map its columns onto the same
// cache sets): k + 1 for an even number of rows k.
int leadingDimension(int k) { return k % 2 == 0 ? k + 1 : k; }

// Each row's terms with every row's from the same row on, into the lower triangle: column i of O (0-based) is
// contiguous. Zi and X are full column-major matrices (CSDP's MATRIX blocks) or diagonals (DIAG, 1-based).
void addBlock(const Terms& t, const blockrec& zi, const blockrec& x, int ld, double* o) {
  const std::size_t count = t.size();
  const bool diagonal = zi.blockcategory == DIAG;
  const int n = zi.blocksize;
  for (std::size_t first = 0; first < count;) {
    const int i = t.row[first];
    std::size_t last = first;
    while (last < count && t.row[last] == i) ++last;
    double* column = o + static_cast<std::size_t>(i) * ld;
    for (std::size_t s = first; s < last; ++s) {
      if (diagonal) {
        // Diagonal blocks pair entries at the same position only.
        const int p = t.r[s];
        const double scale = t.v[s] * zi.data.vec[p + 1] * x.data.vec[p + 1];
        for (std::size_t u = first; u < count; ++u)
          if (t.r[u] == p) column[t.row[u]] += scale * t.v[u];
        continue;
      }
      const double* zb = zi.data.mat + static_cast<std::size_t>(t.c[s]) * n;
      const double* xa = x.data.mat + static_cast<std::size_t>(t.r[s]) * n;
      const double vs = t.v[s];
      for (std::size_t u = first; u < count; ++u) column[t.row[u]] += vs * t.v[u] * zb[t.r[u]] * xa[t.c[u]];
    }
    first = last;
  }
}

}  // namespace

}  // namespace qvx::engine

extern "C" __attribute__((visibility("default"))) void op_o(int k, struct constraintmatrix* constraints,
                                                            struct sparseblock** byblocks, struct blockmatrix Zi,
                                                            struct blockmatrix X, double* O, struct blockmatrix work1,
                                                            struct blockmatrix work2) {
  using namespace qvx::engine;
  std::vector<Terms> blocks(static_cast<std::size_t>(Zi.nblocks) + 1);
  bool ours = true;
  for (int b = 1; b <= Zi.nblocks; ++b)
    ours = ours && (Zi.blocks[b].blockcategory == MATRIX || Zi.blocks[b].blockcategory == DIAG) &&
           X.blocks[b].blockcategory == Zi.blocks[b].blockcategory;
  for (int i = 1; ours && i <= k; ++i)
    for (const sparseblock* s = constraints[i].blocks; s; s = s->next) {
      Terms& t = blocks[s->blocknum];
      const bool matrix = Zi.blocks[s->blocknum].blockcategory == MATRIX;
      for (int e = 1; e <= s->numentries; ++e) {
        const int r = s->iindices[e] - 1, c = s->jindices[e] - 1;
        t.add(i - 1, r, c, s->entries[e]);
        if (matrix && r != c) t.add(i - 1, c, r, s->entries[e]);
      }
    }
  using Own = void (*)(int, struct constraintmatrix*, struct sparseblock**, struct blockmatrix, struct blockmatrix,
                       double*, struct blockmatrix, struct blockmatrix);
  static const Own own = engineOwn<Own>("op_o");
  const double pairs = 0.5 * static_cast<double>(k) * (k + 1);
  if (own && (!ours || pairProducts(blocks) > kMaxProductsPerPair * pairs)) {
    own(k, constraints, byblocks, Zi, X, O, work1, work2);
    return;
  }
  const int ld = leadingDimension(k);
  std::fill(O, O + static_cast<std::size_t>(ld) * k, 0.0);
  for (int b = 1; b <= Zi.nblocks; ++b) addBlock(blocks[b], Zi.blocks[b], X.blocks[b], ld, O);
  // CSDP reads the upper triangle and wants the lower one zero, as its own leaves it.
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j)
      O[static_cast<std::size_t>(j) * ld + i] = std::exchange(O[static_cast<std::size_t>(i) * ld + j], 0.0);
}
