// How fast and how compactly the store takes a large model: 1e6 columns added one call at a time, then 1e6
// rows of 10 nonzeros one call at a time; then the same model again in one block call of each kind.
// Prints time per call and per nonzero, the store's resident memory per nonzero, and the time of one
// attribute read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quorvex.h"

namespace {

constexpr int kCols = 1000000;
constexpr int kRows = 1000000;
constexpr int kRowNnz = 10;

// Resident set size in bytes, from the kernel's own count.
double residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0.0;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void check(int code, const char* what) {
  if (code != 0) {
    std::fprintf(stderr, "%s failed: %d %s\n", what, code, QVXexplainerror(code));
    std::exit(1);
  }
}

struct Rows {
  std::vector<int> beg, ind;
  std::vector<double> val, lb, ub;
};

Rows makeRows() {
  Rows r;
  r.beg.reserve(kRows);
  r.ind.reserve(static_cast<size_t>(kRows) * kRowNnz);
  r.val.reserve(static_cast<size_t>(kRows) * kRowNnz);
  int cols[kRowNnz];
  for (int i = 0; i < kRows; ++i) {
    r.beg.push_back(static_cast<int>(r.ind.size()));
    for (int k = 0; k < kRowNnz; ++k) cols[k] = static_cast<int>((i * 7919LL + k * 100003LL) % kCols);
    std::sort(cols, cols + kRowNnz);
    for (int k = 0; k < kRowNnz; ++k) {
      r.ind.push_back(cols[k]);
      r.val.push_back(1.0 + (i + k) % 7);
    }
  }
  r.lb.assign(kRows, -QVX_INFINITY);
  r.ub.assign(kRows, 1.0);
  return r;
}

void report(const char* what, double seconds, double bytes) {
  const double nnz = static_cast<double>(kRows) * kRowNnz;
  std::printf("%-28s %8.3f s  %7.1f ns/nonzero  %6.1f bytes/nonzero\n", what, seconds, seconds * 1e9 / nnz,
              bytes / nnz);
}

}  // namespace

int main() {
  QVXenv* env = nullptr;
  check(QVXloadenv(&env, ""), "loadenv");
  Rows rows = makeRows();

  QVXmodel* m = nullptr;
  double before = residentBytes();
  check(QVXnewmodel(env, &m, "single", 0, nullptr, nullptr, nullptr, nullptr, nullptr), "newmodel");
  auto t0 = std::chrono::steady_clock::now();
  for (int j = 0; j < kCols; ++j) check(QVXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 10.0, 'C', nullptr), "addvar");
  double colSeconds = secondsSince(t0);
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRows; ++i)
    check(QVXaddrangeconstr(m, kRowNnz, rows.ind.data() + rows.beg[i], rows.val.data() + rows.beg[i],
                            -QVX_INFINITY, 1.0, nullptr),
          "addrangeconstr");
  double rowSeconds = secondsSince(t0);
  double singleBytes = residentBytes() - before;
  std::printf("columns one at a time: %.1f ns per call\n", colSeconds * 1e9 / kCols);
  std::printf("rows one at a time:    %.1f ns per call\n", rowSeconds * 1e9 / kRows);
  report("one call per object", colSeconds + rowSeconds, singleBytes);
  check(QVXfreemodel(m), "freemodel");

  before = residentBytes();
  check(QVXnewmodel(env, &m, "block", 0, nullptr, nullptr, nullptr, nullptr, nullptr), "newmodel");
  std::vector<double> obj(kCols, 1.0), ub(kCols, 10.0);
  double inputBytes = residentBytes() - before;
  t0 = std::chrono::steady_clock::now();
  check(QVXaddvars(m, kCols, 0, nullptr, nullptr, nullptr, obj.data(), nullptr, ub.data(), nullptr, nullptr),
        "addvars");
  check(QVXaddrangeconstrs(m, kRows, static_cast<int>(rows.ind.size()), rows.beg.data(), rows.ind.data(),
                           rows.val.data(), rows.lb.data(), rows.ub.data(), nullptr),
        "addrangeconstrs");
  double blockSeconds = secondsSince(t0);
  double blockBytes = residentBytes() - before - inputBytes;
  report("one block call of each kind", blockSeconds, blockBytes);

  int nnz = 0;
  check(QVXgetintattr(m, "NumNZs", &nnz), "NumNZs");
  std::printf("nonzeros in the store: %d\n", nnz);

  // Attribute reads are the other hot path: one object per call, as a modelling layer reads them.
  double sum = 0.0, bound = 0.0;
  t0 = std::chrono::steady_clock::now();
  for (int j = 0; j < kCols; ++j) {
    check(QVXgetdblattrlist(m, "UB", 1, &j, &bound), "UB");
    sum += bound;
  }
  std::printf("attribute reads one at a time: %.1f ns per call (checksum %g)\n",
              secondsSince(t0) * 1e9 / kCols, sum);
  QVXfreemodel(m);
  QVXfreeenv(env);
  return 0;
}
