// Writes the fuzz targets' seed files: every model of the test data given on the command line, as each
// model format that can hold it, compressed, and with a parameter file; the plain LPs listed before "--"
// are solved too, for their solution, start and basis files.
// Usage: make_seeds OUTDIR LPFILE... [-- MODELFILE...]; OUTDIR/<target>/ receives each target's seeds.
#include <cstdio>
#include <filesystem>
#include <string>

#include "quorvex.h"

namespace fs = std::filesystem;

namespace {

// Writes the model to OUTDIR/target/stem+suffix; a format that cannot hold the model is skipped.
void seed(QVXmodel* m, const fs::path& out, const char* target, const std::string& stem, const char* suffix) {
  fs::create_directories(out / target);
  QVXwrite(m, (out / target / (stem + suffix)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR LPFILE... [-- MODELFILE...]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  QVXenv* env = nullptr;
  if (QVXloadenv(&env, "") || QVXsetintparam(env, "OutputFlag", 0)) return 1;
  bool solve = true;
  for (int a = 2; a < argc; ++a) {
    if (std::string(argv[a]) == "--") {
      solve = false;
      continue;
    }
    QVXmodel* m = nullptr;
    if (QVXreadmodel(env, argv[a], &m)) {
      std::fprintf(stderr, "%s: not read\n", argv[a]);
      continue;
    }
    std::string stem = fs::path(argv[a]).filename().string();
    stem = stem.substr(0, stem.find('.'));
    seed(m, out, "mps_free", stem, ".mps");
    seed(m, out, "lp", stem, ".lp");
    seed(m, out, "cbf", stem, ".cbf");
    seed(m, out, "gz", stem, ".mps.gz");
    seed(m, out, "bz2", stem, ".mps.bz2");
    QVXsetdblparam(QVXgetenv(m), "MaxTime", 12.5);
    QVXsetintparam(QVXgetenv(m), "Presolve", 0);
    seed(m, out, "prm", stem, ".prm");
    if (!solve || QVXoptimize(m)) {
      QVXfreemodel(m);
      continue;
    }
    seed(m, out, "sol", stem, ".sol");
    seed(m, out, "bas", stem, ".bas");
    seed(m, out, "mst", stem, ".mst");
    QVXfreemodel(m);
  }
  QVXfreeenv(env);
  return 0;
}
