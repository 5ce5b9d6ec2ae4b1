#include "engine/sdp/sdp_csdp.hpp"

extern "C" {
#include <csdp/declarations.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

#include "core/sparse_merge.hpp"

namespace qvx::engine {

namespace {

// CSDP has no interrupt of its own: user_exit below is polled once per iteration, so an iteration must stay short
// for MaxTime and Ctrl-C to end a solve within a second or two (DSDP, which takes the larger models, can be stopped
// in its set-up too). Its work is about rows^3/3 (the Schur matrix's factor), fifteen dense products per block
// (dim^3 each) and rows * nonzeros * largest dim (forming the Schur matrix); with the optimised BLAS, measured at
// 4e9 to 1e10 of these per second on a loaded machine, on theta programs of up to 2500 rows and max-cut relaxations
// of dimension 400. The same bound keeps its memory within a hundred megabytes: CSDP ends the process (exit) when
// an allocation fails. Everything else it exits on (an asymmetric cost, entries outside the upper triangle or the
// block, an empty constraint) our data never holds: runCsdp builds it merged, 1-based and in range, and refuses a
// row whose terms cancel out.
constexpr double kMaxWorkPerIteration = 1e10;

// What CSDP's two hooks see: it names no context, so the solve running on this thread is found here.
struct Hook {
  Progress& progress;
  const SdpOptions& options;
  double constant;
  int iterations = 0;
  bool stopped = false;
  bool headerShown = false;
};
thread_local Hook* tHook = nullptr;

}  // namespace

}  // namespace qvx::engine

// CSDP calls user_exit once per iteration: a MaxTime or a stop from outside ends the solve there. Exported from
// this library, which is loaded before libsdp, it takes the place of CSDP's own (which never stops).
extern "C" __attribute__((visibility("default"))) int user_exit(int, int, struct blockmatrix, double*, double dobj,
                                                                double pobj, double, struct constraintmatrix*,
                                                                struct blockmatrix, double*, struct blockmatrix,
                                                                struct paramstruc) {
  qvx::engine::Hook* h = qvx::engine::tHook;
  if (!h) return 0;
  ++h->iterations;
  if (h->progress.mustStop()) {
    h->stopped = true;
    return 1;
  }
  if (!h->progress.due()) return 0;
  if (!h->headerShown) {
    h->progress.print("%10s  %20s  %20s  %8s", "Iteration", "Primal Obj.", "Dual Obj.", "Time");
    h->headerShown = true;
  }
  const double s = -h->options.sense;  // CSDP maximises the negated form
  h->progress.print("%10d  %20.10e  %20.10e  %7.0fs", h->iterations, s * pobj + h->options.sense * h->constant,
                    s * dobj + h->options.sense * h->constant, h->progress.elapsed());
  return 0;
}

// The library's own initparams reads a parameter file from the current directory; the solve's parameters come from
// its options instead. CSDP's defaults otherwise.
extern "C" __attribute__((visibility("default"))) void initparams(struct paramstruc* params, int* printlevel) {
  const qvx::engine::SdpOptions defaults;
  const qvx::engine::SdpOptions& o = qvx::engine::tHook ? qvx::engine::tHook->options : defaults;
  params->axtol = o.primalTol;
  params->atytol = o.dualTol;
  params->objtol = o.gapTol;
  params->pinftol = 1e8;
  params->dinftol = 1e8;
  params->maxiter = o.maxIterations;
  params->minstepfrac = 0.90;
  params->maxstepfrac = 0.97;
  params->minstepp = 1e-8;
  params->minstepd = 1e-8;
  params->usexzgap = 1;
  params->tweakgap = 0;
  params->affine = 0;
  params->perturbobj = 1;
  params->fastmode = 0;
  *printlevel = 0;
}

namespace qvx::engine {

namespace {

template <class T>
T* allocate(std::size_t count) {
  T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (!p) throw std::bad_alloc();
  return p;
}

// CSDP's problem and point, in its 1-based layout, all from malloc: CSDP's free_mat releases the matrices.
struct Instance {
  int n = 0, k = 0;
  blockmatrix C{0, nullptr}, X{0, nullptr}, Z{0, nullptr};
  double* a = nullptr;
  double* y = nullptr;
  constraintmatrix* constraints = nullptr;

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    for (blockmatrix* m : {&C, &X, &Z})
      if (m->blocks) free_mat(*m);
    for (int i = 1; constraints && i <= k; ++i)
      for (sparseblock* b = constraints[i].blocks; b;) {
        sparseblock* next = b->next;
        std::free(b->entries);
        std::free(b->iindices);
        std::free(b->jindices);
        std::free(b);
        b = next;
      }
    std::free(constraints);
    std::free(a);
    std::free(y);
  }
};

// The semidefinite blocks come first, the nonnegative columns form the last (diagonal) block.
void buildCost(const ConicForm& f, const KeptParts& kept, bool traceObjective, Instance& in) {
  const int blocks = static_cast<int>(f.blockDim.size()) + (kept.n > 0 ? 1 : 0);
  in.C.nblocks = blocks;
  in.C.blocks = allocate<blockrec>(blocks + 1);
  for (std::size_t b = 0; b < f.blockDim.size(); ++b) {
    blockrec& r = in.C.blocks[b + 1];
    r.blockcategory = MATRIX;
    r.blocksize = f.blockDim[b];
    r.data.mat = allocate<double>(static_cast<std::size_t>(f.blockDim[b]) * f.blockDim[b]);
    in.n += f.blockDim[b];
  }
  double* lp = nullptr;
  if (kept.n > 0) {
    blockrec& r = in.C.blocks[blocks];
    r.blockcategory = DIAG;
    r.blocksize = kept.n;
    r.data.vec = lp = allocate<double>(kept.n + 1);
    in.n += kept.n;
  }
  // CSDP maximises; the form minimises.
  for (const auto& [c, v] : f.objective.lp)
    if (kept.col[c] >= 0) lp[kept.col[c] + 1] -= v;
  for (const ConicForm::SdpEntry& e : f.objective.sdp) {
    const auto [r, c] = packedEntry(e.pos);
    const int dim = f.blockDim[e.block];
    double* m = in.C.blocks[e.block + 1].data.mat;
    m[ijtok(r + 1, c + 1, dim)] -= e.val;
    if (r != c) m[ijtok(c + 1, r + 1, dim)] -= e.val;
  }
  if (!traceObjective) return;
  for (int j = 0; j < kept.n; ++j) lp[j + 1] = -1.0;
  for (std::size_t b = 0; b < f.blockDim.size(); ++b)
    for (int r = 1; r <= f.blockDim[b]; ++r) in.C.blocks[b + 1].data.mat[ijtok(r, r, f.blockDim[b])] = -1.0;
}

// False when a row's entries cancel out: CSDP ends the process on an empty constraint.
bool buildRows(const ConicForm& f, const KeptParts& kept, Instance& in) {
  const int lpBlock = static_cast<int>(f.blockDim.size()) + 1;
  in.k = kept.m;
  in.a = allocate<double>(kept.m + 1);
  in.constraints = allocate<constraintmatrix>(kept.m + 1);
  std::vector<std::tuple<std::pair<int, int>, int, double>> entries;  // ((block, i), j), value: 1-based, i <= j
  for (std::size_t row = 0; row < f.rows.size(); ++row) {
    const int i = kept.row[row] + 1;
    if (i == 0) continue;
    const ConicForm::Row& r = f.rows[row];
    in.a[i] = r.rhs;
    entries.clear();
    for (const auto& [c, v] : r.lp)
      if (kept.col[c] >= 0) entries.emplace_back(std::make_pair(lpBlock, kept.col[c] + 1), kept.col[c] + 1, v);
    for (const ConicForm::SdpEntry& e : r.sdp) {
      const auto [rr, cc] = packedEntry(e.pos);
      entries.emplace_back(std::make_pair(e.block + 1, cc + 1), rr + 1, e.val);
    }
    sortAndMerge(entries, Repeats::sum, Zeros::drop);
    if (entries.empty()) return false;
    sparseblock** tail = &in.constraints[i].blocks;
    for (std::size_t first = 0; first < entries.size();) {
      const int block = std::get<0>(entries[first]).first;
      std::size_t last = first;
      while (last < entries.size() && std::get<0>(entries[last]).first == block) ++last;
      const int count = static_cast<int>(last - first);
      sparseblock* b = *tail = allocate<sparseblock>(1);
      tail = &b->next;
      b->blocknum = block;
      b->blocksize = in.C.blocks[block].blocksize;
      b->constraintnum = i;
      b->numentries = count;
      b->entries = allocate<double>(count + 1);
      b->iindices = allocate<int>(count + 1);
      b->jindices = allocate<int>(count + 1);
      for (int t = 0; t < count; ++t) {
        const auto& [key, j, v] = entries[first + t];
        b->iindices[t + 1] = key.second;
        b->jindices[t + 1] = j;
        b->entries[t + 1] = v;
      }
      first = last;
    }
  }
  return true;
}

// CSDP's own start (initsoln) is X = alpha I with alpha = n max_i (1 + |a_i|) / (1 + |A_i|), far from every row on
// purpose, and it spends its first iterations shrinking it. Where one multiple of the identity meets every row (a
// graph program's unit trace and zeros off the diagonal, a max-cut relaxation's unit diagonal, an eigenvalue model's
// unit trace), the solve starts there instead, on the rows and still centred (X Z a multiple of the identity): 13
// to 20 iterations in place of 16 to 22 on those families (a fifth to a third less time), the same answers to the
// tolerances. Z and y stay CSDP's.
void startOnTheRows(Instance& in, double tol) {
  std::vector<double> trace(static_cast<std::size_t>(in.k) + 1, 0.0);  // <A_i, I>
  double ta = 0.0, tt = 0.0;
  for (int i = 1; i <= in.k; ++i) {
    for (const sparseblock* b = in.constraints[i].blocks; b; b = b->next)
      for (int e = 1; e <= b->numentries; ++e)
        if (b->iindices[e] == b->jindices[e]) trace[i] += b->entries[e];
    ta += trace[i] * in.a[i];
    tt += trace[i] * trace[i];
  }
  if (!(ta > 0.0)) return;
  const double alpha = ta / tt;  // the least-squares multiple
  for (int i = 1; i <= in.k; ++i)
    if (std::fabs(alpha * trace[i] - in.a[i]) > tol * (1.0 + std::fabs(in.a[i]))) return;
  for (int b = 1; b <= in.X.nblocks; ++b) {
    blockrec& r = in.X.blocks[b];
    if (r.blockcategory == DIAG) {
      std::fill(r.data.vec + 1, r.data.vec + r.blocksize + 1, alpha);
      continue;
    }
    std::fill(r.data.mat, r.data.mat + static_cast<std::size_t>(r.blocksize) * r.blocksize, 0.0);
    for (int j = 1; j <= r.blocksize; ++j) r.data.mat[ijtok(j, j, r.blocksize)] = alpha;
  }
}

SdpResult::Stop stopOf(int code) {
  switch (code) {
    case 0:
    case 1:
    case 2: return SdpResult::Stop::Converged;
    case 4: return SdpResult::Stop::IterationLimit;
    default: return SdpResult::Stop::Numerical;
  }
}

const char* reasonOf(int code) {
  switch (code) {
    case 3: return "a point accurate to reduced tolerances only";
    case 5: return "the edge of primal feasibility";
    case 6: return "the edge of dual feasibility";
    case 7: return "a lack of progress";
    case 8: return "a singular matrix";
    default: return "a numerical error";
  }
}

std::mutex& csdpLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

bool csdpTakes(const ConicForm& f) {
  const KeptParts kept = keptParts(f, 0.0);
  const double rows = kept.m;
  double nonzeros = 0.0, work = rows * rows * rows / 3.0;
  int largest = 1;
  for (int d : f.blockDim) {
    work += 15.0 * d * d * static_cast<double>(d);
    largest = std::max(largest, d);
  }
  for (const ConicForm::Row& r : f.rows) nonzeros += static_cast<double>(r.lp.size() + r.sdp.size());
  work += rows * nonzeros * largest;
  return kept.m >= 1 && work <= kMaxWorkPerIteration;
}

SdpResult runCsdp(const ConicForm& f, const SdpOptions& o, Progress& progress) {
  const KeptParts kept = keptParts(f, o.primalTol);
  SdpResult res;
  res.feasibilityOnly = zeroObjective(f);
  Instance in;
  buildCost(f, kept, res.feasibilityOnly, in);
  if (!buildRows(f, kept, in)) {
    res.why = "a row whose terms cancel out";
    return res;
  }

  // The hooks are per thread, but whether CSDP itself is reentrant is not documented: its runs take turns.
  std::lock_guard<std::mutex> serial(csdpLock());
  Hook hook{progress, o, f.constant};
  struct Installed {
    explicit Installed(Hook* h) { tHook = h; }
    ~Installed() { tHook = nullptr; }
  } installed(&hook);
  initsoln(in.n, in.k, in.C, in.a, in.constraints, &in.X, &in.y, &in.Z);
  startOnTheRows(in, o.primalTol);
  double pobj = 0.0, dobj = 0.0;
  const int code = easy_sdp(in.n, in.k, in.C, in.a, in.constraints, 0.0, &in.X, &in.y, &in.Z, &pobj, &dobj);

  // user_exit also runs once after the last iteration.
  res.iterations = std::min(hook.iterations, o.maxIterations);
  res.stop = hook.stopped ? SdpResult::Stop::TimeLimit : stopOf(code);
  res.type = code == 0   ? SdpResult::Type::Feasible
             : code == 1 ? SdpResult::Type::Infeasible
             : code == 2 ? SdpResult::Type::DualInfeasible
                         : SdpResult::Type::Unknown;
  res.why = reasonOf(code);
  // With the gap measured as tr(XZ), CSDP may call a point optimal whose objectives are far apart: on an unbounded
  // model it ended with 9e9 against 4.5e9. Such a point is no optimum.
  if (code == 0 && !hook.stopped && sdpGap(pobj, dobj) > 100.0 * o.gapTol) {
    res.stop = SdpResult::Stop::Numerical;
    res.why = "objectives that do not meet";
  }
  res.hasPoint = true;
  res.primalObj = (res.feasibilityOnly ? 0.0 : -pobj) + f.constant;
  res.dualObj = (res.feasibilityOnly ? 0.0 : -dobj) + f.constant;
  res.y.assign(f.rows.size(), 0.0);
  for (std::size_t i = 0; i < f.rows.size() && !res.feasibilityOnly; ++i)
    if (kept.row[i] >= 0) res.y[i] = -in.y[kept.row[i] + 1];
  res.x.assign(f.numCols(), 0.0);
  for (int j = 0; j < f.numCols() && kept.n > 0; ++j)
    if (kept.col[j] >= 0) res.x[j] = in.X.blocks[in.X.nblocks].data.vec[kept.col[j] + 1];
  for (std::size_t b = 0; b < f.blockDim.size(); ++b) {
    const int dim = f.blockDim[b];
    const double* m = in.X.blocks[b + 1].data.mat;
    std::vector<double>& packed = res.blocks.emplace_back(static_cast<std::size_t>(dim) * (dim + 1) / 2);
    for (int r = 0; r < dim; ++r)
      for (int c = 0; c <= r; ++c) packed[r * (r + 1) / 2 + c] = m[ijtok(r + 1, c + 1, dim)];
  }
  return res;
}

}  // namespace qvx::engine
