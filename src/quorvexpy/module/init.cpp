// The module definition and its start-up sequence: the create step, the exec step and the module body.
#include "env/cleanup.hpp"
#include "model/model.hpp"
#include "module/callback_readers.hpp"
#include "pickle/pickling.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "classes/functions.hpp"
#include "base/state.hpp"
#include "classes/toolkit.hpp"
#include "solver/file_signals.hpp"
#include "solver/unlocked.hpp"
#include "py/compat.hpp"

#include <cctype>
#include <cstdint>

// Python source text that build_constants runs in the module's namespace under the file name
// quorvexpy/constants.py.
extern const char constants_py_source[];

namespace qvx {

namespace {

// The names that publish_all puts in `__all__`, in this order; `from quorvexpy import *` takes
// only these.
constexpr const char* kAll[] = {
    "QVX",       "models",      "disposeDefaultEnv", "multidict",  "paramHelp", "quicksum",   "read",
    "readParams", "resetParams", "setParam",          "system",     "writeParams", "version",  "QuorvexError",
    "tuplelist", "tupledict",   "Var",               "MVar",       "Constr",    "QConstr",    "SOS",
    "GenConstr", "MConstr",     "MQConstr",          "PsdVar",     "PsdConstr", "LinExpr",    "QuadExpr",
    "MLinExpr",  "MQuadExpr",   "PsdExpr",           "TempConstr", "Column",    "Env",        "Model",
};

// The helpers that the constants source borrows while it runs; they leave the namespace afterwards.
constexpr const char* kLentToConstants[] = {"constant", "documented_constant", "cbint", "cbdbl", "cbintat",
                                            "cbdblat", "_reader"};

// PyDict_SetItemString adds its own reference to value; check_status turns a failure status into a
// thrown error.
void set_item(PyObject* globals, const char* name, PyObject* value) {
    py::check_status(PyDict_SetItemString(globals, name, value));
}

// The module is built for one minor version of the interpreter; another one gets a warning.
void check_version() {
    // Reads up to four dot-separated numbers from the start of the runtime version string. For
    // "3.11.4 (main...)" it reads 3, then 11, then 4, and stops at the space because no '.'
    // follows, leaving numbers at {3, 11, 4, 0}.
    int numbers[4] = {0, 0, 0, 0};
    const char* c = Py_GetVersion();
    for (int i = 0; i < 4 && std::isdigit(static_cast<unsigned char>(*c)); ++i) {
        while (std::isdigit(static_cast<unsigned char>(*c))) numbers[i] = numbers[i] * 10 + (*c++ - '0');
        if (*c != '.') break;
        ++c;
    }
    // Only major and minor are compared, so a runtime with a different patch release gets no
    // warning.
    if (numbers[0] == PY_MAJOR_VERSION && numbers[1] == PY_MINOR_VERSION) return;
    // When warnings are turned into errors, PyErr_WarnFormat returns -1 and check_status makes the
    // whole start-up fail.
    py::check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                      "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                                      PY_MAJOR_VERSION, PY_MINOR_VERSION, "quorvexpy", "does not match", numbers[0],
                                      numbers[1]));
}

// The module enters the module table before its body runs; an existing entry of the same name is kept.
void enter_module_table(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();
    // The lookup returns a borrowed pointer, or null when the name is absent; an entry that is
    // already present is left in place.
    if (PyDict_GetItemString(modules, "quorvexpy")) return;
    set_item(modules, "quorvexpy", module);
}

// The internal types, then the 25 classes in order, each bound under its class name.
void ready_types(PyObject* module) {
    // The internal function type is readied first, before any function object is made by the later
    // start-up steps.
    py::check_status(PyType_Ready(py::function_type()));
    load_toolkit();
    for (ClassDef* cls : all_classes()) {
        ready_class(*cls);
        // PyModule_AddObjectRef adds its own reference, so the statically allocated type object is
        // never given away.
        py::check_status(PyModule_AddObjectRef(module, cls->name(), reinterpret_cast<PyObject*>(&cls->type)));
    }
}

void import_as(PyObject* globals, const char* module, const char* name) {
    set_item(globals, name, py::check(PyImport_ImportModule(module)).get());
}

// `from scipy import sparse` falls back on the module table when scipy lacks the attribute.
void import_modules(PyObject* globals) {
    import_as(globals, "os", "os");
    import_as(globals, "inspect", "inspect");
    import_as(globals, "itertools", "itertools");
    import_as(globals, "ctypes", "_ctypes");
    import_as(globals, "fnmatch", "fnmatch");
    import_as(globals, "numpy", "_np");
    // This is the equivalent of `from scipy import sparse`: scipy is imported as an absolute
    // import (level 0) with fromlist ['sparse'], so the submodule gets loaded, and is then read as
    // an attribute.
    py::Ref name = py::check(PyUnicode_FromString("sparse"));
    py::Ref fromlist = py::check(PyList_New(1));
    PyList_SET_ITEM(fromlist.get(), 0, Py_NewRef(name.get()));
    py::Ref scipy = py::check(PyImport_ImportModuleLevel("scipy", globals, nullptr, fromlist.get(), 0));
    py::Ref sparse = py::Ref::steal(PyObject_GetAttr(scipy.get(), name.get()));
    // A missing attribute falls back on sys.modules['scipy.sparse']. Any other error propagates,
    // and a missing entry there raises ImportError, as a failed from-import would.
    if (!sparse) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::PythonError();
        PyErr_Clear();
        sparse = py::Ref::borrow(PyDict_GetItemString(PyImport_GetModuleDict(), "scipy.sparse"));
        if (!sparse) py::raise_format(PyExc_ImportError, "cannot import name %S", name.get());
    }
    set_item(globals, "_sp", sparse.get());
    for (const char* module : {"time", "pydoc", "threading", "traceback", "atexit", "numbers"})
        import_as(globals, module, module);
}

void publish_all(PyObject* globals) {
    py::Ref all = py::check(PyList_New(0));
    for (const char* name : kAll)
        py::check_status(PyList_Append(all.get(), py::check(PyUnicode_FromString(name)).get()));
    set_item(globals, "__all__", all.get());
}

// Another thread solves the model, or reads or writes a file of it, with the interpreter lock released.
bool used_elsewhere(PyObject* model) {
    // A model whose core is null counts as not in use.
    const ModelCore* core = as_model(model)->core_;
    return core && core->solving();
}

py::Ref run_cleanup(const py::Call&) {
    // Passes used_elsewhere as the test that cleanup applies to models, and returns None as a
    // Python callable must.
    cleanup(used_elsewhere);
    return py::Ref::borrow(Py_None);
}

// The exit hook: one callable, registered once per start-up.
void register_exit_hook(PyObject* globals) {
    // The Python hook goes through atexit and runs while the interpreter is still usable.
    // finish_unlocked_calls is registered with Py_AtExit, which runs after finalisation and fails
    // only when its fixed table is full.
    py::Ref hook = py::make_function({"cleanup", "", run_cleanup});
    py::Ref atexit = py::Ref::borrow(PyDict_GetItemString(globals, "atexit"));
    py::check(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    if (Py_AtExit(solver::finish_unlocked_calls) != 0) py::raise(PyExc_RuntimeError, "no room for an exit function");
}

py::Ref take_item(PyObject* globals, const char* name) {
    // The Ref keeps the value alive after its dict entry is deleted. A name that the constants
    // source should have left behind but did not raises SystemError.
    py::Ref value = py::Ref::borrow(PyDict_GetItemString(globals, name));
    if (!value) py::raise_format(PyExc_SystemError, "start-up left no '%s'", name);
    py::check_status(PyDict_DelItemString(globals, name));
    return value;
}

// The namespaces and the class QVX, built by the embedded constants source in the module's namespace.
void build_constants(PyObject* globals) {
    // Lends the toolkit's constant factories and the four readers to the namespace, only for the
    // run of the constants source.
    set_item(globals, "constant", toolkit().constant.get());
    set_item(globals, "documented_constant", toolkit().documented_constant.get());
    add_callback_readers(globals);
    run_source(constants_py_source, "quorvexpy/constants.py", globals);
    // Each lent helper must still be present or take_item raises. The returned values are dropped,
    // so the helpers leave the public namespace.
    for (const char* name : kLentToConstants) take_item(globals, name);
    ModuleState& s = state();
    // The six lookup tables defined by the source move into module state and are removed from
    // globals.
    s.attr_table = take_item(globals, "_attr_table");
    s.param_table = take_item(globals, "_param_table");
    s.where_table = take_item(globals, "_where_table");
    s.what_table = take_item(globals, "_what_table");
    s.error_table = take_item(globals, "_error_table");
    s.status_table = take_item(globals, "_status_table");
}

void run_startup(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);
    // `__builtins__` is set first, so code run in this namespace, including the constants source,
    // can resolve built-in names.
    set_item(globals, "__builtins__", py::check(PyImport_ImportModule("builtins")).get());
    check_version();
    enter_module_table(module);
    ModuleState& s = state();
    // Every state slot holds None before any later step can fail or read it, so none is ever left
    // null. default_env, model_list, env_list and callback_lock are replaced further down, and the
    // six tables in build_constants.
    for (py::Ref* variable : {&s.default_env, &s.model_list, &s.env_list, &s.callback_lock, &s.attr_table,
                              &s.param_table, &s.where_table, &s.what_table, &s.error_table, &s.status_table})
        *variable = py::Ref::borrow(Py_None);
    ready_types(module);

    // The imports must come before register_exit_hook and the Lock creation, which read 'atexit'
    // and 'threading' back from globals.
    import_modules(globals);
    publish_all(globals);
    s.default_env = py::Ref::borrow(Py_None);
    s.model_list = py::check(PyList_New(0));
    s.env_list = py::check(PyList_New(0));
    register_exit_hook(globals);
    solver::register_signal_check();
    py::Ref threading = py::Ref::borrow(PyDict_GetItemString(globals, "threading"));
    s.callback_lock = py::check(PyObject_CallMethod(threading.get(), "Lock", nullptr));
    bind_quorvex_error_members();
    bind_module_functions(globals);
    // A high `__array_priority__` makes numpy defer to this class's reflected operators when a
    // numpy array is the other operand.
    ClassBinder(operand_class).value("__array_priority__", py::check(PyLong_FromLong(1000)).get());
    // Runs after the classes are readied and the module functions are bound, so the tables are in
    // module state before any class's bind step runs.
    build_constants(globals);
    // Each class gets its optional bind step first and then its pickling support.
    for (ClassDef* cls : all_classes()) {
        ClassBinder binder(*cls);
        if (cls->bind) cls->bind(binder);
        bind_pickling(binder, *cls);
    }
    bind_reconstructors(globals);
    // An empty `__test__` dict gives doctest nothing extra to collect from the module.
    set_item(globals, "__test__", py::check(PyDict_New()).get());
}

// The first interpreter that creates the module; the module never loads into another.
std::int64_t& owning_interpreter() {
    // -1 means no interpreter has created the module yet.
    static std::int64_t id = -1;
    return id;
}

PyObject* module_create(PyObject* spec, PyModuleDef*) {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    // PyInterpreterState_GetID returns -1 only on error, with an exception already set, so
    // returning null reports that error.
    if (current == -1) return nullptr;
    // The first successful create records the current interpreter. A create from any other
    // interpreter, such as a subinterpreter, fails with ImportError.
    if (owning_interpreter() == -1) {
        owning_interpreter() = current;
    } else if (owning_interpreter() != current) {
        PyErr_SetString(PyExc_ImportError, "Interpreter change detected - this module can only be loaded into one "
                                           "interpreter per process.");
        return nullptr;
    }
    // Once module_exec has recorded a module, that same object is returned again with a new
    // reference instead of building a second one.
    if (module_object()) return Py_NewRef(module_object());
    return py::entry([&] {
        py::Ref name = py::check(PyObject_GetAttrString(spec, "name"));
        py::Ref module = py::check(PyModule_NewObject(name.get()));
        PyObject* dict = PyModule_GetDict(module.get());
        // Copies spec attributes onto the module. loader, origin and parent are copied even when
        // None, but `__path__` only when not None, so a non-package module gets no `__path__`.
        const struct {
            const char* from;
            const char* to;
            bool none_ok;
        } copies[] = {{"loader", "__loader__", true},
                      {"origin", "__file__", true},
                      {"parent", "__package__", true},
                      {"submodule_search_locations", "__path__", false}};
        for (const auto& copy : copies) {
            py::Ref value = py::Ref::steal(PyObject_GetAttrString(spec, copy.from));
            // A spec that lacks an attribute is skipped; any other lookup error propagates.
            if (!value) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::PythonError();
                PyErr_Clear();
                continue;
            }
            if (copy.none_ok || value.get() != Py_None) set_item(dict, copy.to, value.get());
        }
        return module;
    });
}

int module_exec(PyObject* module) {
    if (PyObject* recorded = module_object()) {
        // A second exec on the recorded module does nothing, while an exec on a different module
        // object is refused.
        if (recorded == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'quorvexpy' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    // Recorded before start-up so that module_create and module_exec see it. It is forgotten again
    // on failure, so a later import can retry from scratch.
    record_module(module);
    const int status = py::entry_status([&] { run_startup(module); });
    if (status == 0) return 0;
    // Adds a traceback frame naming the start-up step to the pending error. If no error was set,
    // an ImportError is set, so exec never returns -1 without an exception.
    py::add_traceback("init quorvexpy", "quorvexpy/module/init.cpp", __LINE__);
    forget_module();
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init quorvexpy");
    return -1;
}

// Multi-phase initialisation: create makes or reuses the module object, exec runs start-up, and
// the zero entry ends the list.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// m_size is 0: the module keeps its state in the process-wide state(), not in per-module memory.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "quorvexpy", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace qvx

// Returns the definition rather than a module, which selects multi-phase initialisation.
PyMODINIT_FUNC PyInit_quorvexpy() { return PyModuleDef_Init(&qvx::module_definition); }

// The package's extension is its __init__, so the loader may also look for this name.
PyMODINIT_FUNC PyInit___init__() { return PyModuleDef_Init(&qvx::module_definition); }
