// Fuzz target of one data file reader, chosen by the suffix QVX_FUZZ_SUFFIX (.sol, .mst, .bas, .prm): the
// input is read into a small model with named and unnamed columns and rows, through the C API.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "quorvex.h"
#include "scratch_file.hpp"

namespace {

// max x + 2 y st x + y <= 4 (c0), x - y >= -2 (unnamed), 0 <= x, y <= 3, z in [0, 1]; x unnamed.
struct Fixture {
  QVXenv* env = nullptr;
  QVXmodel* model = nullptr;

  Fixture() {
    if (QVXloadenv(&env, "") || QVXsetintparam(env, "OutputFlag", 0) ||
        QVXnewmodel(env, &model, "fuzz", 0, nullptr, nullptr, nullptr, nullptr, nullptr))
      std::abort();
    double obj[] = {1, 2, 0}, ub[] = {3, 3, 1};
    const char* names[] = {nullptr, "y", "z"};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 1, 1, -1}, lb[] = {-QVX_INFINITY, -2}, rub[] = {4, QVX_INFINITY};
    const char* rows[] = {"c0", nullptr};
    if (QVXaddvars(model, 3, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, names) ||
        QVXaddrangeconstrs(model, 2, 4, beg, ind, val, lb, rub, rows))
      std::abort();
  }
  ~Fixture() {
    QVXfreemodel(model);
    QVXfreeenv(env);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  static const qvx_fuzz::ScratchFile file(QVX_FUZZ_SUFFIX);
  const char* path = file.write(data, size);
  QVXread(fixture.model, path);
  return 0;
}
