#include "engine/patches/dsdp_setup_stop.hpp"

extern "C" {
#include <dsdpdatamat.h>
#include <dsdpdsmat.h>
#include <dsdpdualmat.h>
#include <dsdplanczos.h>
#include <dsdpxmat.h>
}

#include <type_traits>

namespace qvx::engine {

namespace {

// The cone's blocks and their data matrices, as DSDP 5.8's dsdpsdp.h lays them out; that header cannot be included,
// as it includes two that DSDP does not install. Only the cone's leading members are declared, up to the blocks.
struct BlockData {
  int maxnnzmats;
  int nnzmats;
  int* nzmat;
  DSDPDataMat* A;
  double r;
  double scl;
};

struct Block {
  BlockData ADATA;
  DSDPLanczosStepLength Lanczos;
  int n;
  double gammamu;
  double bmu;
  char format;
  int nnz;
  int status;  // an enum in DSDP
  SDPConeVec W;
  SDPConeVec W2;
  DSDPIndex IS;
  DSDPDualMat S;
  DSDPDualMat SS;
  DSDPDSMat DS;
  DSDPVMat T;
};

struct ConeHead {
  int keyid;
  int m, nn;
  int nblocks;
  Block* blk;
};

// DSDP's mark of a valid cone, its SDPCONEKEY.
constexpr int kConeKey = 5438;

using Matrix = DsdpSetupStop::Matrix;

// An operation of DSDP's table called on a wrapped matrix: the same operation of the wrapped table on its data.
template <typename Op>
struct Forward;

template <typename... Args>
struct Forward<int (*)(void*, Args...)> {
  template <int (*DSDPDataMat_Ops::*op)(void*, Args...)>
  static int call(void* matrix, Args... args) {
    const auto* m = static_cast<const Matrix*>(matrix);
    return (m->ops->*op)(m->data, args...);
  }
};

template <auto op>
void forward(DSDPDataMat_Ops& table, const DSDPDataMat_Ops& inner) {
  using Op = std::remove_reference_t<decltype(table.*op)>;
  // DSDP tells an operation a type lacks by its null entry.
  table.*op = inner.*op ? &Forward<Op>::template call<op> : nullptr;
}

// Once the solve must stop, the remaining matrices are left unfactored and report rank 0, and the sparsity analysis
// that follows the factorisations (as slow again) sees empty rows. So the set-up runs to its end without error (an
// error would make DSDP print its trace to the process's output) and quickly, and the solve is not run.
int factorUnlessStopped(void* matrix, double eigenvalues[], int n, double work1[], int n1, double work2[], int n2,
                        int iwork[], int ni) {
  auto* m = static_cast<Matrix*>(matrix);
  m->unfactored = m->owner->mustStop(false);
  return m->unfactored ? 0 : m->ops->matfactor2(m->data, eigenvalues, n, work1, n1, work2, n2, iwork, ni);
}

int rankUnlessUnfactored(void* matrix, int* rank, int n) {
  const auto* m = static_cast<const Matrix*>(matrix);
  if (!m->unfactored) return m->ops->matgetrank(m->data, rank, n);
  *rank = 0;
  return 0;
}

int rowUnlessStopped(void* matrix, int row, int nonzeros[], int* count, int n) {
  const auto* m = static_cast<const Matrix*>(matrix);
  if (!m->owner->mustStop(true)) return m->ops->matrownz(m->data, row, nonzeros, count, n);
  *count = 0;
  return 0;
}

DSDPDataMat_Ops wrapping(const DSDPDataMat_Ops& inner) {
  DSDPDataMat_Ops table = inner;  // id and name as DSDP's own
  forward<&DSDPDataMat_Ops::mataddallmultiple>(table, inner);
  forward<&DSDPDataMat_Ops::matdot>(table, inner);
  forward<&DSDPDataMat_Ops::matgetrank>(table, inner);
  forward<&DSDPDataMat_Ops::matgeteig>(table, inner);
  forward<&DSDPDataMat_Ops::matvecvec>(table, inner);
  forward<&DSDPDataMat_Ops::mataddrowmultiple>(table, inner);
  forward<&DSDPDataMat_Ops::matmultiply>(table, inner);
  forward<&DSDPDataMat_Ops::matfactor1>(table, inner);
  forward<&DSDPDataMat_Ops::matfnorm2>(table, inner);
  forward<&DSDPDataMat_Ops::matrownz>(table, inner);
  forward<&DSDPDataMat_Ops::matnnz>(table, inner);
  forward<&DSDPDataMat_Ops::mattest>(table, inner);
  forward<&DSDPDataMat_Ops::matdestroy>(table, inner);
  forward<&DSDPDataMat_Ops::matview>(table, inner);
  if (inner.matfactor2 && inner.matgetrank) {
    table.matfactor2 = factorUnlessStopped;
    table.matgetrank = rankUnlessUnfactored;
  }
  if (inner.matrownz) table.matrownz = rowUnlessStopped;
  return table;
}

}  // namespace

bool DsdpSetupStop::mustStop(bool cheapCall) {
  // A row's sparsity takes microseconds and is asked for order times rows: the clock is read at every 256th.
  constexpr unsigned kCheapCallsPerCheck = 256;
  if (!inSetup_ || stopped_) return stopped_;
  if (cheapCall && ++cheapCalls_ % kCheapCallsPerCheck != 0) return false;
  stopped_ = progress_.mustStop();
  return stopped_;
}

// Whether the cone reads as the layout above says: its key, its block count and every block's order where they
// should be, and a data matrix with its operations in every place counted. Otherwise nothing is wrapped and the
// set-up runs as DSDP's own, unstoppable but unchanged.
bool readable(const ConeHead& cone, const std::vector<int>& orders) {
  if (cone.keyid != kConeKey || cone.nblocks != static_cast<int>(orders.size()) || !cone.blk) return false;
  for (int b = 0; b < cone.nblocks; ++b) {
    const BlockData& data = cone.blk[b].ADATA;
    if (cone.blk[b].n != orders[b] || data.nnzmats < 0 || data.nnzmats > data.maxnnzmats) return false;
    for (int k = 0; k < data.nnzmats; ++k)
      if (!data.A || !data.A[k].dsdpops) return false;
  }
  return true;
}

bool DsdpSetupStop::wrap(SDPCone sdp, const std::vector<int>& orders) {
  const auto& cone = *reinterpret_cast<const ConeHead*>(sdp);
  if (!readable(cone, orders)) return false;
  inSetup_ = true;
  for (int b = 0; b < cone.nblocks; ++b) {
    BlockData& data = cone.blk[b].ADATA;
    for (int k = 0; k < data.nnzmats; ++k) {
      DSDPDataMat& a = data.A[k];
      std::size_t t = 0;
      while (t < inner_.size() && inner_[t] != a.dsdpops) ++t;
      if (t == inner_.size()) {
        inner_.push_back(a.dsdpops);
        tables_.push_back(wrapping(*a.dsdpops));
      }
      matrices_.push_back({a.matdata, a.dsdpops, this, false});
      a.matdata = &matrices_.back();
      a.dsdpops = &tables_[t];
    }
  }
  return true;
}

}  // namespace qvx::engine
