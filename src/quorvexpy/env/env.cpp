// The Env class, the default environment and disposeDefaultEnv.
#include "env/env.hpp"
#include "py/compat.hpp"

#include "base/numpy_api.hpp"
#include "env/params.hpp"
#include "core/core.hpp"
#include "classes/pickle_refusal.hpp"
#include "classes/classes.hpp"
#include "classes/functions.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "solver/call.hpp"
#include "solver/file_signals.hpp"

namespace qvx {

namespace {

EnvObject* as_env(PyObject* self) { return reinterpret_cast<EnvObject*>(self); }

py::Ref none() { return py::Ref::borrow(Py_None); }

// The method is looked up by name instead of calling dispose directly, so a subclass that
// overrides dispose has its version run.
void call_dispose(PyObject* self) {
    py::Ref name = py::check(PyUnicode_InternFromString("dispose"));
    py::check(PyObject_CallMethodNoArgs(self, name.get()));
}

// Registers `self` once, also when a second __init__ recreates it.
void list_environment(PyObject* self) {
    PyObject* list = state().env_list.get();
    if (!py::check_status(PySequence_Contains(list, self))) py::check_status(PyList_Append(list, self));
}

// setParam is called through the method, so any override applies. The key and value are held for
// the call, because setParam may remove them from the dict. A change in the dict's size stops the
// loop with Python's own iteration error, since PyDict_Next cannot walk a dict that was resized.
void apply_params(PyObject* self, PyObject* params) {
    py::Ref set_param = py::check(PyUnicode_InternFromString("setParam"));
    const Py_ssize_t size = PyDict_GET_SIZE(params);
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(params, &position, &key, &value)) {
        py::Ref held_key = py::Ref::borrow(key), held_value = py::Ref::borrow(value);
        py::check(PyObject_CallMethodObjArgs(self, set_param.get(), key, value, nullptr));
        if (PyDict_GET_SIZE(params) != size) py::raise(PyExc_RuntimeError, "dictionary changed size during iteration");
    }
}

int env_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        // The signature and defaults are built once and kept for the life of the process. The
        // defaults give logfilename '', empty False and params None.
        static const py::Signature* signature = new py::Signature("logfilename, empty, params");
        static PyObject* defaults = py::check(Py_BuildValue("(sOO)", "", Py_False, Py_None)).release();
        PyObject* arg[3];
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, arg);
        PyObject *logfilename = arg[0], *empty = arg[1], *params = arg[2];
        py::check_str_argument(logfilename, "logfilename");
        // Only an exact dict is accepted; an instance of a dict subclass is refused here.
        if (params != Py_None && !PyDict_CheckExact(params))
            py::raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                             "params", "dict", Py_TYPE(params)->tp_name);

        EnvObject* env = as_env(self);
        // `empty` is converted before any state changes, so a value that fails to convert leaves
        // an environment made by an earlier __init__ untouched.
        const std::int32_t empty_value = py::to_int(empty);
        // A second __init__ must not leak the environment of the first.
        if (env->owned_) call_dispose(self);
        env->empty_ = empty_value;
        // owned_ is cleared before the create call. If the call raises, live_env and dispose treat
        // the environment as never made.
        env->owned_ = 0;
        // The truth value of `empty` chooses the create call, while empty_ keeps its integer
        // value; for example empty=2 stores 2 and makes an empty environment.
        if (py::check_status(PyObject_IsTrue(empty))) {
            solver::call(QVXemptyenv(&env->env_));
        } else {
            py::Ref name = str2chars(logfilename);
            solver::call(QVXloadenv(&env->env_, PyBytes_AS_STRING(name.get())));
        }
        // owned_ is set only after the library call succeeded. If applying params raises below,
        // the environment stays owned but is not yet listed, so only its finalizer disposes it.
        env->owned_ = 1;
        if (params != Py_None) apply_params(self, params);
        list_environment(self);
    });
}

void env_finalize(PyObject* self) {
    // An error already pending, for example when the object dies while an exception unwinds, is
    // saved and restored afterwards, because calling dispose needs a clear error state.
    PyObject* pending = py::take_error();
    try {
        call_dispose(self);
    } catch (py::PythonError& e) {
        // An exception may not leave a finalizer, so a failing dispose is reported as unraisable.
        e.restore();
        PyErr_WriteUnraisable(self);
    }
    py::set_error(pending);
}

void env_dealloc(PyObject* self) {
    // This runs tp_finalize (dispose) at most once. A negative result means the finalizer revived
    // the object, and then the memory must not be freed.
    if (PyObject_CallFinalizerFromDealloc(self) < 0) return;  // resurrected
    Py_TYPE(self)->tp_free(self);
}

PyMethodDef pickling_methods[] = {
    QVX_PICKLE_REFUSAL(kEnvPickleMessage),
    {nullptr, nullptr, 0, nullptr},
};

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(EnvObject);
    t.tp_init = env_init;
    t.tp_finalize = env_finalize;
    t.tp_dealloc = env_dealloc;
    t.tp_methods = pickling_methods;
    t.tp_doc = "\n    Quorvex runtime environment of a model and its configuration. A default Env is created for the "
               "process;\n    it can be released with disposeDefaultEnv().\n    ";
}

EnvObject* self_env(const py::Call& call) { return as_env(call[0]); }

py::Ref start(const py::Call& call) {
    solver::call(QVXstartenv(live_env(call[0])));
    return none();
}

py::Ref reset_param(const py::Call& call) {
    QVXresetparams(live_env(call[0]));
    return none();
}

py::Ref set_param(const py::Call& call) {
    // The result is False, after a message has been printed, when no single parameter matches the
    // name.
    return py::Ref::borrow(_setParam(live_env(call[0]), call[1], call[2]) ? Py_True : Py_False);
}

py::Ref write_params(const py::Call& call) {
    QVXenv* env = live_env(call[0]);
    py::Ref name = str2chars(call[1], "file name");
    solver::file_call(QVXwriteparams(env, PyBytes_AS_STRING(name.get())));
    return none();
}

py::Ref dispose(const py::Call& call) {
    EnvObject* env = self_env(call);
    // Repeated calls are harmless: only the first dispose after a successful create frees the
    // library environment. owned_ is cleared before the free, so a later dispose or the finalizer
    // never frees it twice.
    if (env->owned_ == 1) {
        env->owned_ = 0;
        QVXfreeenv(env->env_);
    }
    return none();
}

constexpr const char* kInitDoc = R"(
        SIGNATURE:
            __init__(logfilename='', empty=False)
        
        PURPOSE:
            Construct an Environment
        
        ARGUMENTS:
            logfilename: name of the log file; '' writes no log file
            empty: True makes an empty Environment that must be started before use
            params: optional dict of parameter names and values applied to the new Environment
        
        EXAMPLE:
            env = Env("solve.log")
            model = Model("demo", env)
        )";

constexpr const char* kStartDoc = R"(
        SIGNATURE:
            start()
        
        PURPOSE:
            start an Environment. When the Environment is empty, you must call start before
            you can use it.
        
        EXAMPLE:
            env = Env(empty=True)
            env.setParam("MaxTime", 10)
            env.start()
        )";

constexpr const char* kResetParamDoc = R"(
        SIGNATURE:
            resetParam()
        
        PURPOSE:
            Reset all parameter to default values
        
        EXAMPLE:
            env.resetParam()
        )";

constexpr const char* kSetParamDoc = QVX_SET_PARAM_DOC_HEAD R"(
        EXAMPLE:
            env.setParam("MaxTime", 10)
            env.setParam("MIP/GapRel", "default")
        
        NOTE:
            The parameter is left unchanged when more than one name matches.
        )";

constexpr const char* kWriteParamsDoc = R"(
        SIGNATURE:
            writeParams(filename)
        
        PURPOSE:
            Write parameter settings to a file
        
        ARGUMENTS:
            filename: name of the parameter file, such as "settings.prm"
        
        EXAMPLE:
            env.writeParams("settings.prm")
        )";

constexpr const char* kDisposeDoc = R"(
        SIGNATURE:
            dispose()
        
        PURPOSE:
            Release the resources associated with the Environment.
        
        EXAMPLE:
            env.dispose()
        )";

void bind(ClassBinder& b) {
    // The attribute engine and the native kernels read numpy arrays through the C API; members are bound after the
    // body imported numpy, so a missing numpy has already failed the import with the body's own error.
    import_numpy();
    b.method({"start", "self", start, kStartDoc});
    b.method({"resetParam", "self", reset_param, kResetParamDoc});
    b.method({"setParam", "self, paramname, newvalue", set_param, kSetParamDoc});
    b.method({"writeParams", "self, filename", write_params, kWriteParamsDoc});
    b.method({"dispose", "self", dispose, kDisposeDoc});
}

py::Ref dispose_default_env(const py::Call&) {
    // default_env(false) does not create an environment just to dispose it. Resetting the slot to
    // None makes the next default_env(true) build a new Env.
    py::Ref env = default_env(false);
    if (env.get() != Py_None) call_dispose(env.get());
    state().default_env = none();
    return none();
}

}  // namespace

const ModuleFunction dispose_default_env_module_function{"disposeDefaultEnv", "", dispose_default_env, R"(
        SIGNATURE:
            disposeDefaultEnv()
        
        PURPOSE:
            Releases the resources associated with the default Environment.
        
        EXAMPLE:
            disposeDefaultEnv()
        
        NOTE:
            The default Environment is created again automatically when it is needed after being disposed.
        )"};

ClassDef env_class{"quorvexpy.Env", Listing::documented, nullptr, configure, bind, kInitDoc};

QVXenv* live_env(PyObject* env) {
    // An object that is not an Env (or an instance of a subclass) is rejected before its memory is
    // read as an EnvObject.
    py::check_cast(env, &env_class.type);
    EnvObject* object = as_env(env);
    if (object->owned_ != 1) raise_model_error("Environment is not usable: it was disposed or never created");
    return object->env_;
}

py::Ref default_env(bool create) {
    py::Ref& slot = state().default_env;
    // The Env is made by calling the type, so Env.__init__ runs and the default environment is
    // listed for the exit hook like any other Env.
    if (slot.get() == Py_None && create)
        slot = py::check(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&env_class.type)));
    return slot;
}

}  // namespace qvx
