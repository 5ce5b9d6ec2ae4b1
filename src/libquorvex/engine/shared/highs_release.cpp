/*
 * Reports the HiGHS release loaded at run time as "HiGHS major.minor.patch" and compares it with
 * the release the code was compiled against.
 */
#include "engine/shared/highs_release.hpp"

#include <HConfig.h>
#include <interfaces/highs_c_api.h>

namespace qvx::engine {

namespace {

std::string release(long long major, long long minor, long long patch) {
  return "HiGHS " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace

std::string highsRelease() { return release(Highs_versionMajor(), Highs_versionMinor(), Highs_versionPatch()); }

const char* highsReleaseProblem() {
  // Computed on the first call and kept for the process. An empty string means the releases match,
  // and it is returned as null.
  static const std::string problem = [] {
    const std::string built = release(HIGHS_VERSION_MAJOR, HIGHS_VERSION_MINOR, HIGHS_VERSION_PATCH);
    const std::string loaded = highsRelease();
    return loaded == built ? std::string() : loaded + " is loaded; the library was built against " + built;
  }();
  return problem.empty() ? nullptr : problem.c_str();
}

}  // namespace qvx::engine
