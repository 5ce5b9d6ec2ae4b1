// Model.ctypes: the view through which native code reads or replaces the library model of a Model.
#include "model/model_members.hpp"

#include "env/env.hpp"
#include "classes/classes.hpp"
#include "base/state.hpp"
#include "classes/toolkit.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

#include <cstdint>

// This is the Python source run by view_factory. It must bind the name "ctypes" in the namespace
// it is given.
extern const char ctypes_view_py_source[];

namespace qvx {

namespace {

// Gives the view the address of the library environment as an int. It gives 0 when envobj_ is not
// an Env instance.
py::Ref env_address(const py::Call& call) {
    py::check_cast(call[0], &model_class.type);
    PyObject* env = as_model(call[0])->envobj_;
    if (!PyObject_TypeCheck(env, &env_class.type)) return py::check(PyLong_FromLong(0));
    return py::check(PyLong_FromVoidPtr(reinterpret_cast<EnvObject*>(env)->env_));
}

// Lets the Python view ask for the Python side to be rebuilt after it has replaced the library
// model.
py::Ref reload_model(const py::Call& call) {
    py::check_cast(call[0], &model_class.type);
    reload(call[0]);
    return none();
}

// The factory, compiled once per process into a namespace of its own.
PyObject* view_factory() {
    // The factory is built on the first access of any model and kept with its own reference for
    // the life of the process.
    static PyObject* factory = nullptr;
    if (factory) return factory;
    py::Ref globals = py::check(PyDict_New());
    PyObject* module_globals = PyModule_GetDict(module_object());
    // These are the only names the view's source sees besides its own. A missing entry raises
    // SystemError before the source runs.
    const struct {
        const char* name;
        py::Ref value;
    } names[] = {
        {"__name__", py::check(PyUnicode_FromString("quorvexpy"))},
        {"__builtins__", py::Ref::borrow(PyEval_GetBuiltins())},
        {"constant", toolkit().constant},
        {"_ctypes", py::Ref::borrow(PyDict_GetItemString(module_globals, "_ctypes"))},
        {"_env_address", py::make_function({"_env_address", "model", env_address})},
        {"_reload", py::make_function({"_reload", "model", reload_model})},
    };
    for (const auto& entry : names) {
        if (!entry.value) py::raise_format(PyExc_SystemError, "'%s' is missing", entry.name);
        py::check_status(PyDict_SetItemString(globals.get(), entry.name, entry.value.get()));
    }
    run_source(ctypes_view_py_source, "quorvexpy/model/ctypes_view.py", globals.get());
    // The factory is looked up by name in the namespace the source filled.
    PyObject* made = PyDict_GetItemString(globals.get(), "ctypes");
    if (!made) py::raise(PyExc_SystemError, "the raw-pointer view is missing");
    factory = Py_NewRef(made);
    return factory;
}

py::Ref ctypes_view(const py::Call& call) {
    // The address of the mdl_ field itself is passed, not its value. The view can then read the
    // pointer or overwrite it in place, and then call _reload.
    py::Ref address = py::check(PyLong_FromVoidPtr(&as_model(call[0])->mdl_));
    return py::check(PyObject_CallFunctionObjArgs(view_factory(), call[0], address.get(), nullptr));
}

}  // namespace

// There is no setter, so the property is read-only.
void bind_raw_pointer_view(ClassBinder& b) { b.property("ctypes", ctypes_view, nullptr); }

}  // namespace qvx
