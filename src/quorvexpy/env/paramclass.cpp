// ParamClass: model.Params.NAME reads and model.Params.NAME = value sets a parameter of the model's environment.
#include "env/env.hpp"
#include "env/params.hpp"
#include "core/core.hpp"
#include "classes/pickle_refusal.hpp"

#include "classes/classes.hpp"
#include "base/strings.hpp"
#include "solver/call.hpp"

namespace qvx {

namespace {

// The accessor keeps the model's core rather than the raw environment: the environment is the model's own and goes
// with it, so a disposed model raises here instead of handing a freed handle to the library.
struct ParamObject {
    PyObject_HEAD
    ModelCore* core_;  // counted reference; null for an accessor made by calling the class
};

// use_model raises for a null, dead or busy core. A live model for which the library returns no
// environment raises the disposed message as well.
QVXenv* bound_env(PyObject* self) {
    QVXenv* env = QVXgetenv(use_model(reinterpret_cast<ParamObject*>(self)->core_));
    if (!env) raise_model_error(kModelDisposedMessage);
    return env;
}

void param_dealloc(PyObject* self) {
    // A null core belongs to an accessor made by calling the class, and there is nothing to
    // release.
    if (ModelCore* core = reinterpret_cast<ParamObject*>(self)->core_) core->decref();
    Py_TYPE(self)->tp_free(self);
}

py::Ref getIntParam(QVXenv* env, const char* name) {
    int value;
    solver::call(QVXgetintparam(env, name, &value));
    return py::check(PyLong_FromLong(value));
}

py::Ref getDblParam(QVXenv* env, const char* name) {
    double value;
    solver::call(QVXgetdblparam(env, name, &value));
    return py::check(PyFloat_FromDouble(value));
}

py::Ref getStrParam(QVXenv* env, const char* name) {
    char value[QVX_MAX_STRLEN];
    solver::call(QVXgetstrparam(env, name, value));
    // The buffer's last byte is always terminated, whatever the library wrote, so chars2str never
    // reads past the buffer.
    value[QVX_MAX_STRLEN - 1] = '\0';
    return chars2str(value);
}

// The name is resolved as setParam resolves it: case is ignored, "/" and "_" are treated alike,
// and a wildcard pattern is accepted if it matches exactly one name. A name that matches nothing
// or several parameters raises AttributeError.
py::Ref param_value(PyObject* self, PyObject* name) {
    if (!PyUnicode_Check(name))
        py::raise_format(PyExc_TypeError, "attribute name must be string, not '%.200s'", Py_TYPE(name)->tp_name);
    ParamMatch match = _matchParam(name);
    if (!match.name) py::raise_format(PyExc_AttributeError, "Param `%U` does not exist", name);
    QVXenv* env = bound_env(self);
    py::Ref bytes = str2chars(match.name.get());
    const char* canonical = PyBytes_AS_STRING(bytes.get());
    // The type stored in the table picks the getter; any type other than int or float is read as a
    // string.
    if (match.type == reinterpret_cast<PyObject*>(&PyLong_Type)) return getIntParam(env, canonical);
    if (match.type == reinterpret_cast<PyObject*>(&PyFloat_Type)) return getDblParam(env, canonical);
    return getStrParam(env, canonical);
}

PyObject* param_getattro(PyObject* self, PyObject* name) {
    // Real attributes and methods come first. Only an AttributeError falls through to the
    // parameter lookup; any other error propagates.
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return py::entry([&] { return param_value(self, name); });
}

int param_setattro(PyObject* self, PyObject* name, PyObject* value) {
    // Deletion goes to the generic path; only assignment sets a parameter, and the bool that
    // _setParam returns is dropped.
    if (!value) return PyObject_GenericSetAttr(self, name, value);
    return py::entry_status([&] { _setParam(bound_env(self), name, value); });
}

// Calling __getattr__ explicitly skips the generic lookup and reads the parameter directly.
PyObject* getattr_method(PyObject* self, PyObject* name) {
    return py::entry([&] { return param_value(self, name); });
}

PyMethodDef methods[] = {
    {"__getattr__", getattr_method, METH_O, nullptr},
    QVX_PICKLE_REFUSAL(kEnvPickleMessage),
    {nullptr, nullptr, 0, nullptr},
};

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(ParamObject);
    t.tp_dealloc = param_dealloc;
    t.tp_getattro = param_getattro;
    t.tp_setattro = param_setattro;
    t.tp_methods = methods;
}

}  // namespace

ClassDef paramclass_class{"quorvexpy.ParamClass", Listing::plain, nullptr, configure};

// The type call leaves core_ null, and it is bound here; the accessor takes its own reference to
// the core.
py::Ref new_paramclass(ModelCore* core) {
    py::Ref object = py::check(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&paramclass_class.type)));
    core->incref();
    reinterpret_cast<ParamObject*>(object.get())->core_ = core;
    return object;
}

ModelCore* paramclass_core(PyObject* object) {
    // null is returned both for an object that is not a ParamClass and for an accessor that has no
    // core.
    if (!PyObject_TypeCheck(object, &paramclass_class.type)) return nullptr;
    return reinterpret_cast<ParamObject*>(object)->core_;
}

}  // namespace qvx
