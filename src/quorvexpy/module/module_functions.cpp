// The module functions that act on the default environment and on the models bound to the caller's global names.
#include "env/env.hpp"
#include "env/names.hpp"
#include "env/output.hpp"
#include "env/params.hpp"
#include "model/model.hpp"
#include "classes/classes.hpp"
#include "classes/functions.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"
#include "solver/file_signals.hpp"
#include "solver/unlocked.hpp"

#include <vector>

namespace qvx {

namespace {

// A new reference to None, the result of each function here that has no value to return.
py::Ref none() { return py::Ref::borrow(Py_None); }

// This text is spliced into docstrings by adjacent-literal concatenation.
#define QVX_APPLIES_TO_MODELS "The change applies to the default Environment and to all models that models() would list."

// A global name and the Model bound to it, each held by its own reference.
struct NamedModel {
    py::Ref name, model;
};

// _models: every global name of the calling code bound to a Model, in the order of its globals. The module's
// functions add no frame, so the current globals are the caller's.
std::vector<NamedModel> _models() {
    std::vector<NamedModel> found;
    // PyEval_GetGlobals returns a borrowed dict, or null when no Python frame is running; in that
    // case the list comes back empty.
    PyObject* globals = PyEval_GetGlobals();
    if (!globals) return found;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    // PyDict_Next yields borrowed pointers, and the Refs take their own references so the list
    // stays valid if globals change. A model bound to two names appears twice, once for each name.
    while (PyDict_Next(globals, &position, &key, &value))
        if (PyObject_TypeCheck(value, &model_class.type)) found.push_back({py::Ref::borrow(key), py::Ref::borrow(value)});
    return found;
}

// A disposed model has no environment left to change: it is passed over rather than failing the whole call.
bool has_environment(PyObject* model) {
    // A null core, or one that is no longer alive, counts as having no environment.
    const ModelCore* core = as_model(model)->core_;
    return core && core->alive();
}

QVXenv* environment_of(PyObject* model) {
    // Raises the model-disposed error when the library returns no environment for the model.
    QVXenv* env = QVXgetenv(model_core(model).use());
    if (!env) raise_model_error(kModelDisposedMessage);
    return env;
}

// The default environment, if there is one, then the environment of every live model found by _models.
template <class Action>
void for_each_environment(Action&& action) {
    py::Ref env = default_env(false);
    // The default environment is skipped when default_env returns None.
    if (env.get() != Py_None) action(live_env(env.get()));
    // A model bound to several names has its environment visited once for each name.
    for (const NamedModel& entry : _models())
        if (has_environment(entry.model.get())) action(environment_of(entry.model.get()));
}

py::Ref set_param(const py::Call& call) {
    // The default environment is changed through its Python setParam method, while the models'
    // environments use _setParam directly.
    py::Ref env = default_env(false);
    if (env.get() != Py_None) {
        // The name is interned once on first use, and release leaves the static holding the
        // reference for the life of the process.
        static PyObject* method = py::check(PyUnicode_InternFromString("setParam")).release();
        py::check(PyObject_CallMethodObjArgs(env.get(), method, call[0], call[1], nullptr));
    }
    for (const NamedModel& entry : _models())
        if (has_environment(entry.model.get())) _setParam(environment_of(entry.model.get()), call[0], call[1]);
    return none();
}

py::Ref read_params(const py::Call& call) {
    for_each_environment([&](QVXenv* env) {
        // The name is converted inside the action, once for each environment. With no default
        // environment and no live models, the file name is never checked and nothing happens.
        py::Ref name = str2chars(call[0], "file name");
        solver::file_call(QVXreadparams(env, PyBytes_AS_STRING(name.get())));
    });
    return none();
}

py::Ref reset_params(const py::Call&) {
    for_each_environment([](QVXenv* env) { QVXresetparams(env); });
    return none();
}

py::Ref write_params(const py::Call& call) {
    py::Ref env = default_env(false);
    // Without a default environment only a message is printed and None is returned; no exception
    // is raised.
    if (env.get() == Py_None) {
        print_format("Failed to write parameters because default environment has been disposed");
        return none();
    }
    QVXenv* library_env = live_env(env.get());
    py::Ref name = str2chars(call[0], "file name");
    solver::file_call(QVXwriteparams(library_env, PyBytes_AS_STRING(name.get())));
    return none();
}

void print_param_entry(PyObject* row) {
    // Each row of the parameter table holds its display name at position 0, a type at 1 and a
    // description at 2; the type's `__name__` is what gets printed.
    PyObject* type = PyList_GET_ITEM(row, 1);
    py::Ref type_name = py::check(PyObject_GetAttrString(type, "__name__"));
    print_format("%S (%S)\n    %S", PyList_GET_ITEM(row, 0), type_name.get(), PyList_GET_ITEM(row, 2));
}

py::Ref param_help(const py::Call& call) {
    PyObject* table = state().param_table.get();
    PyObject* name = call[0];
    // None prints every parameter, in the table's iteration order.
    if (name == Py_None) {
        Py_ssize_t position = 0;
        PyObject *key, *row;
        while (PyDict_Next(table, &position, &key, &row)) print_param_entry(row);
        return none();
    }
    // The name is normalised first, so both the wildcard test and the exact lookup work on the
    // table's key form.
    py::Ref key = normalised_key(name);
    // Any '?' or '*' switches to wildcard mode. Every table key is tested against the pattern with
    // fnmatch.fnmatch, and the display names of the matches are printed together as a single list.
    if (PyUnicode_FindChar(key.get(), '?', 0, PY_SSIZE_T_MAX, 1) >= 0 ||
        PyUnicode_FindChar(key.get(), '*', 0, PY_SSIZE_T_MAX, 1) >= 0) {
        py::Ref fnmatch = py::check(PyImport_ImportModule("fnmatch"));
        py::Ref match = py::check(PyObject_GetAttrString(fnmatch.get(), "fnmatch"));
        py::Ref names = py::check(PyList_New(0));
        Py_ssize_t position = 0;
        PyObject *table_key, *row;
        while (PyDict_Next(table, &position, &table_key, &row)) {
            py::Ref hit = py::check(PyObject_CallFunctionObjArgs(match.get(), table_key, key.get(), nullptr));
            if (py::check_status(PyObject_IsTrue(hit.get())))
                py::check_status(PyList_Append(names.get(), PyList_GET_ITEM(row, 0)));
        }
        print_format("Matching parameters: %R", names.get());
        return none();
    }
    // An unknown exact name prints nothing and returns None; only an error during the lookup
    // itself raises.
    PyObject* row = PyDict_GetItemWithError(table, key.get());
    if (row) print_param_entry(row);
    else if (PyErr_Occurred()) throw py::PythonError();
    return none();
}

py::Ref read(const py::Call& call) {
    // Without an env argument, default_env(true) supplies one. Either way it must be an Env
    // instance before live_env is taken from it.
    py::Ref env = call[1] == Py_None ? default_env(true) : py::Ref::borrow(call[1]);
    py::check_cast(env.get(), &env_class.type);
    QVXenv* library_env = live_env(env.get());
    py::Ref name = str2chars(call[0], "file name");
    const char* path = PyBytes_AS_STRING(name.get());
    QVXmodel* model = nullptr;
    // The library holds the environment only to check it and to make the model, not while it reads the file.
    solver::file_call(solver::unlocked([&] { return QVXreadmodel(library_env, path, &model); }));
    // On success, model holds the new library model, which model_new wraps in a Python object.
    return model_new(model);
}

py::Ref models(const py::Call&) {
    const std::vector<NamedModel> found = _models();
    // When the caller has no globals bound to a Model, the no-models message is printed instead of
    // an empty listing.
    if (found.empty()) {
        print_format("%s", kNoModelsMessage);
        return none();
    }
    print_format("%s", kLoadedModelsMessage);
    // Prints one line for each name, in the order of the caller's globals.
    for (const NamedModel& entry : found) print_format("%S : %S", entry.name.get(), entry.model.get());
    return none();
}

py::Ref version(const py::Call&) {
    int major = 0, minor = 0, technical = 0;
    // The outputs start at 0, so any number the library leaves unset is reported as 0.
    QVXversion(&major, &minor, &technical);
    return py::check(Py_BuildValue("(iii)", major, minor, technical));
}

py::Ref system(const py::Call& call) {
    py::Ref os = py::check(PyImport_ImportModule("os"));
    py::Ref function = py::check(PyObject_GetAttrString(os.get(), "system"));
    // The keyword dict is copied, or made empty when there were none. The positional tuple
    // call.star is passed on unchanged to os.system.
    py::Ref keywords = py::check(call.kwstar ? PyDict_Copy(call.kwstar) : PyDict_New());
    py::check(PyObject_Call(function.get(), call.star, keywords.get()));
    return none();
}

}  // namespace

// Each entry gives the Python name, the argument list, the implementation and the docstring. This
// docstring joins a shared head, raw text and the QVX_APPLIES_TO_MODELS note.
const ModuleFunction set_param_module_function{"setParam", "name, value", set_param, QVX_SET_PARAM_DOC_HEAD R"(
        EXAMPLE:
            setParam("MaxTime", 10)
            setParam("MIP/GapRel", "default")
        
        NOTE:
            )" QVX_APPLIES_TO_MODELS R"(
            The parameter is left unchanged when more than one name matches.
        )"};

const ModuleFunction read_params_module_function{"readParams", "filename", read_params, R"(
        SIGNATURE:
            readParams(filename)
        
        PURPOSE:
            Read parameter settings from a file
        
        ARGUMENTS:
            filename: name of the parameter file; ".prm" is the valid suffix
        
        EXAMPLE:
            readParams("settings.prm")
        
        NOTE:
            )" QVX_APPLIES_TO_MODELS R"(
        )"};

const ModuleFunction write_params_module_function{"writeParams", "filename", write_params, R"(
        SIGNATURE:
            writeParams(filename)
        
        PURPOSE:
            Writes the parameter settings of the current default Environment to a file.
        
        ARGUMENTS:
            filename: name of the parameter file, such as "settings.prm"
        
        EXAMPLE:
            writeParams("settings.prm")
        
        NOTE:
            An error is reported when the default Environment has been released.
        )"};

const ModuleFunction reset_params_module_function{"resetParams", "", reset_params, R"(
        SIGNATURE:
            resetParams()
        
        PURPOSE:
            Set all parameters to their default values.
        
        EXAMPLE:
            resetParams()
        
        NOTE:
            )" QVX_APPLIES_TO_MODELS R"(
        )"};

// Called with None, paramHelp lists every parameter, as param_help handles that case first.
const ModuleFunction param_help_module_function{"paramHelp", "name", param_help, R"(
        SIGNATURE:
            paramHelp(paramname)
        
        PURPOSE:
            Print help documentation for the solver's parameters.
        
        ARGUMENTS:
            paramname: name of a parameter; it may hold "*" and "?" wildcards
        
        EXAMPLE:
            paramHelp()
            paramHelp("MaxTime")
            paramHelp("MIP/*")
        )", true};

const ModuleFunction read_module_function{"read", "filename, env", read, R"(
        SIGNATURE:
            read(filename, env=None)
        
        PURPOSE:
            Read a model from a file
        
        ARGUMENTS:
            filename: name of the model file; its suffix chooses the format (such as ".mps", ".lp", ".qps",
                ".dat-s"), with a further suffix for compressed files (such as ".gz", ".bz2")
            env: optional custom Environment; the default Environment is used without one
        
        EXAMPLE:
            model = read("afiro.mps")
        )", true};

const ModuleFunction models_module_function{"models", "", models, R"(
        SIGNATURE:
            models()
        
        PURPOSE:
            Return all current instantiated models except those in the user's data structure
        
        EXAMPLE:
            models()
        )"};

const ModuleFunction version_module_function{"version", "", version, R"(
        SIGNATURE:
            version()
        
        PURPOSE:
            Retrieve version numbers of Quorvex. Method returns a tuple with 3 numbers:
            major version number
            minor version number
            technical version number
        
        EXAMPLE:
            major, minor, technical = version()
        )"};

const ModuleFunction system_module_function{"system", "*args, **kwargs", system, R"(
        SIGNATURE:
            system(command)
        
        PURPOSE:
            Start a process in shell to execute commands or scripts
        
        ARGUMENTS:
            command: the command line to run
        
        EXAMPLE:
            system("ls")
        )"};

}  // namespace qvx
