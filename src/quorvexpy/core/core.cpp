#include "core/core.hpp"

#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "py/error.hpp"

#include <pythread.h>

namespace qvx {

ModelCore* ModelCore::create(QVXmodel* model) { return new ModelCore(model); }

void ModelCore::release() noexcept {
    if (alive_ && owner_) QVXfreemodel(model_);
    delete this;
}

QVXmodel* ModelCore::use_slow() const {
    if (!alive_) raise_model_error(kModelDisposedMessage);
    // Callbacks run on the solving thread and may read from the model they are called for.
    if (solver_thread_ != PyThread_get_thread_ident()) raise_model_error(kModelBusyMessage);
    return model_;
}

QVXmodel* ModelCore::use_exclusive() const {
    if (!alive_) raise_model_error(kModelDisposedMessage);
    if (solving_) raise_busy();
    return model_;
}

void ModelCore::raise_busy() const {
    raise_model_error(solver_thread_ == PyThread_get_thread_ident() ? kModelInCallbackMessage : kModelBusyMessage);
}

QVXmodel* use_model(const ModelCore* core) {
    if (!core) raise_model_error(kModelDisposedMessage);
    return core->use();
}

SolveScope::SolveScope(ModelCore& core) : core_(core) {
    core.use_exclusive();
    core.incref();  // the core outlives the solve whatever other threads do to the model meanwhile
    core.solving_ = true;
    core.solver_thread_ = PyThread_get_thread_ident();
}

SolveScope::~SolveScope() {
    core_.solving_ = false;
    core_.solver_thread_ = 0;
    core_.decref();
}

void raise_model_error(const char* message, int code) {
    PyObject* type = reinterpret_cast<PyObject*>(&quorvex_error_class.type);
    py::Ref error = py::check(PyObject_CallFunction(type, "is", code, message));
    PyErr_SetObject(type, error.get());
    throw py::PythonError();
}

}  // namespace qvx
