// The HiGHS release a process runs on. The race's work clock was fitted to one release's counts, and a solve's
// answer can differ between releases: the solve's header names the release, and an environment is refused when the
// HiGHS loaded is not the one the library was built against (a highsbox upgraded under an installed package).
#pragma once

#include <string>

namespace qvx::engine {

// "HiGHS 1.16.0": the release loaded.
std::string highsRelease();

// Why the HiGHS loaded cannot serve the library, or null when it is the release the library was built against.
const char* highsReleaseProblem();

}  // namespace qvx::engine
