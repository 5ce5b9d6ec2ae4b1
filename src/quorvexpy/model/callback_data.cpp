#include "model/callback_data.hpp"

#include "model/model.hpp"
#include "classes/error.hpp"
#include "py/error.hpp"
#include "solver/call.hpp"

#include <algorithm>

namespace qvx {

namespace {

// The running step's lengths, read on first use (-1 until then); the callback lock makes it the only one.
struct StepSizes {
    PyObject* model = nullptr;
    std::int32_t presolved_columns = -1;
    std::int32_t model_columns = -1;
};
StepSizes step_sizes;

template <class T>
T read_scalar(PyObject* model, int what) {
    require_callback_step(model);
    const ModelObject* m = as_model(model);
    T value{};
    solver::call(QVXcbget(m->cbdata_, m->where_, what, &value));
    return value;
}

std::int32_t model_columns(PyObject* model) {
    if (step_sizes.model == model && step_sizes.model_columns >= 0) return step_sizes.model_columns;
    std::int32_t n = 0;
    solver::call(QVXgetintattr(model_core(model).use(), "NumVars", &n));
    if (step_sizes.model == model) step_sizes.model_columns = n;
    return n;
}

std::int32_t presolved_columns(PyObject* model) {
    if (step_sizes.model == model && step_sizes.presolved_columns >= 0) return step_sizes.presolved_columns;
    const std::int32_t n = read_scalar<std::int32_t>(model, QVX_CB_PRE_NUMVARS);
    if (step_sizes.model == model) step_sizes.presolved_columns = n;
    return n;
}

// The length of the array behind `what`: presolved columns (one more for the column starts), presolved rows or
// nonzeros read on demand, or the model's own columns.
std::int32_t array_length(PyObject* model, int what) {
    switch (what) {
        case QVX_CB_PRE_LHS:
        case QVX_CB_PRE_RHS: return read_scalar<std::int32_t>(model, QVX_CB_PRE_NUMCONSTRS);
        case QVX_CB_PRE_ELEMENTS:
        case QVX_CB_PRE_INDICES: return read_scalar<std::int32_t>(model, QVX_CB_PRE_NUMNZS);
        case QVX_CB_MIP_SOL:
        case QVX_CB_MIP_REL: return model_columns(model);
        default: {
            const std::int32_t n = presolved_columns(model);
            return what == QVX_CB_PRE_STARTS ? n + 1 : n;
        }
    }
}

// The library's array for `what` with `index` checked against its length; null when the library has none.
template <class T>
const T* read_array(PyObject* model, int what, int index) {
    require_callback_step(model);
    const ModelObject* m = as_model(model);
    const T* data = nullptr;
    solver::call(QVXcbget(m->cbdata_, m->where_, what, static_cast<void*>(&data)));
    const std::int32_t n = array_length(model, what);
    if (index < 0 || index >= n)
        py::raise_format(PyExc_IndexError, "callback data index %d out of range (%d elements)", index, n);
    return data;
}

}  // namespace

void require_callback_step(PyObject* model) {
    if (!as_model(model)->cbdata_) py::raise(PyExc_RuntimeError, "method can only be called in callback function");
}

std::int32_t cb_int(PyObject* model, int what) { return read_scalar<std::int32_t>(model, what); }

double cb_dbl(PyObject* model, int what) { return read_scalar<double>(model, what); }

std::int32_t cb_int_at(PyObject* model, int what, int index) {
    const std::int32_t* data = read_array<std::int32_t>(model, what, index);
    // The library never hands out a missing int array; an int has no "undefined" to answer with.
    if (!data) raise_quorvex_error(QVX_DATA_NOT_AVAILABLE);
    return data[index];
}

double cb_dbl_at(PyObject* model, int what, int index) {
    const double* data = read_array<double>(model, what, index);
    return data ? data[index] : QVX_UNDEFINED;
}

void open_step(PyObject* model) noexcept { step_sizes = {model, -1, -1}; }

void close_step() noexcept { step_sizes = StepSizes(); }

std::int32_t staging_length(PyObject* model) {
    require_callback_step(model);
    return std::max(presolved_columns(model), model_columns(model));
}

}  // namespace qvx
