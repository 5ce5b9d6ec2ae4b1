#include "env/cleanup.hpp"

#include "base/state.hpp"
#include "py/error.hpp"

namespace qvx {

namespace {
// The entries are the objects themselves or weak references to them (models); a model already freed is skipped.
void dispose_each(PyObject* list, bool (*busy)(PyObject*)) {
    if (!PyList_Check(list)) return;  // a start-up that failed before the lists existed
    py::Ref dispose = py::check(PyUnicode_InternFromString("dispose"));
    // A snapshot: a dispose method (possibly a subclass's) may change the list while it is walked.
    py::Ref entries = py::check(PyList_GetSlice(list, 0, PyList_GET_SIZE(list)));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
        PyObject* entry = PyList_GET_ITEM(entries.get(), i);
        py::Ref target = py::Ref::borrow(PyWeakref_CheckRef(entry) ? PyWeakref_GET_OBJECT(entry) : entry);
        if (target.get() == Py_None || (busy && busy(target.get()))) continue;
        py::check(PyObject_CallMethodNoArgs(target.get(), dispose.get()));
    }
}
}  // namespace

void cleanup(bool (*busy)(PyObject*)) {
    // Models first: each library model is freed while the environment it was made under still exists.
    dispose_each(state().model_list.get(), busy);
    dispose_each(state().env_list.get(), nullptr);
    // As disposeDefaultEnv leaves it: an exit handler that runs after this one (registered before the import) and
    // makes a Model gets a fresh default environment rather than the disposed one.
    state().default_env = py::Ref::borrow(Py_None);
}

}  // namespace qvx
