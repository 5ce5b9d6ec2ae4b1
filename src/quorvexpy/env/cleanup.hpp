// The exit hook's work: dispose every listed model, then every listed environment, in creation order.
#pragma once

namespace qvx {

// Throws py::PythonError when a dispose call raises; the remaining entries are left alone.
void cleanup();

}  // namespace qvx
