#include "model/callback_data.hpp"

#include "module/error.hpp"
#include "solver/api.hpp"

namespace qvx {

// No model can be inside a callback step until the callback bridge runs solves with callbacks; the library answers
// a read without a running step with CB_INVALID_WHERE.
namespace {
[[noreturn]] void no_running_step() { raise_quorvex_error(QVX_CB_INVALID_WHERE); }
}  // namespace

std::int32_t cb_int(PyObject*, int) { no_running_step(); }
double cb_dbl(PyObject*, int) { no_running_step(); }
std::int32_t cb_int_at(PyObject*, int, int) { no_running_step(); }
double cb_dbl_at(PyObject*, int, int) { no_running_step(); }

}  // namespace qvx
