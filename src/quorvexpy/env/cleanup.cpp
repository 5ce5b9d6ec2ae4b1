#include "env/cleanup.hpp"

#include "module/state.hpp"
#include "py/error.hpp"

namespace qvx {

namespace {
void dispose_each(PyObject* list) {
    if (!PyList_Check(list)) return;  // a start-up that failed before the lists existed
    py::Ref dispose = py::check(PyUnicode_InternFromString("dispose"));
    const Py_ssize_t n = PyList_GET_SIZE(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref item = py::Ref::borrow(PyList_GetItem(list, i));
        if (!item) throw py::PythonError();
        py::check(PyObject_CallMethodNoArgs(item.get(), dispose.get()));
    }
}
}  // namespace

void cleanup() {
    // Models first: each library model is freed while the environment it was made under still exists.
    dispose_each(state().model_list.get());
    dispose_each(state().env_list.get());
}

}  // namespace qvx
