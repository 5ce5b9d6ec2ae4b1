// Reads and solves each model file given on the command line through the library's C API, printing one line
// per file: name, status, objective and wall seconds for read plus solve. Used by engine_vs_cli.sh.
#include <chrono>
#include <cstdio>

#include "quorvex.h"

int main(int argc, char** argv) {
  QVXenv* env = nullptr;
  if (QVXloadenv(&env, "") != 0) return 1;
  QVXsetintparam(env, "OutputFlag", 0);
  double total = 0.0;
  for (int k = 1; k < argc; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    QVXmodel* model = nullptr;
    int code = QVXreadmodel(env, argv[k], &model);
    if (code == 0) code = QVXoptimize(model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    double obj = 0.0;
    if (code == 0) {
      QVXgetintattr(model, "Status", &status);
      QVXgetdblattr(model, "ObjVal", &obj);
    }
    std::printf("%-48s code %6d status %d obj %18.10e %9.3f s\n", argv[k], code, status, obj, seconds);
    total += seconds;
    if (model) QVXfreemodel(model);
  }
  std::printf("total %.3f s\n", total);
  QVXfreeenv(env);
  return 0;
}
