#include "model/callback_bridge.hpp"
#include "py/compat.hpp"

#include "classes/classes.hpp"
#include "model/callback_data.hpp"
#include "model/model.hpp"
#include "base/state.hpp"
#include "py/error.hpp"
#include "solver/call.hpp"
#include "solver/interrupt.hpp"
#include "solver/unlocked.hpp"

namespace qvx {

namespace {

thread_local int steps_on_this_thread = 0;

// `except Exception: traceback.print_exc()`: the pending exception is printed as the one being handled, then
// dropped. Anything else (KeyboardInterrupt, SystemExit) goes on.
void print_and_drop_exception() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::PythonError();
    py::Ref exception = py::Ref::steal(py::take_error());
    py::Ref saved = py::Ref::steal(PyErr_GetHandledException());
    PyErr_SetHandledException(exception.get());
    py::Ref module = py::Ref::steal(PyImport_ImportModule("traceback"));
    py::Ref printed = module ? py::Ref::steal(PyObject_CallMethod(module.get(), "print_exc", nullptr)) : py::Ref();
    PyErr_SetHandledException(saved.get());
    if (!printed) throw py::PythonError();
}

// Ends the step's state on every path, so the callback methods refuse to run outside it.
class StepState {
public:
    explicit StepState(ModelObject* m) : m_(m) {}
    ~StepState() {
        // Unwinding a thread that the interpreter ends while the step runs Python: the lock is gone, and with it the
        // right to touch any object (the solution array would be freed beside the interpreter's own clean-up).
        if (!py::holds_interpreter()) return;
        close_step();
        Py_SETREF(m_->usersol_, Py_NewRef(Py_None));
        m_->cbdata_ = nullptr;
    }
    StepState(const StepState&) = delete;
    StepState& operator=(const StepState&) = delete;

private:
    ModelObject* m_;
};

// Whether the step must end with `model.cbUseSolution()` looked up by name: a solution is staged, or a subclass
// put its own method in place of Model's, which sees every step. Model's own submits nothing otherwise.
bool submission_due(PyObject* model) {
    if (as_model(model)->usersolflags_ != 0) return true;
    if (Py_TYPE(model) == &model_class.type) return false;
    py::Ref name = py::check(PyUnicode_InternFromString("cbUseSolution"));
    return py::type_lookup(Py_TYPE(model), name.get()) != py::type_lookup(&model_class.type, name.get());
}

// `_call_with_model`: one step with both locks held. The staged solution's array is made by the first callback
// method that stages a value, so a step that stages nothing costs nothing per column.
int call_with_model(void* cbdata, int where, PyObject* model) {
    py::Ref hold = py::Ref::borrow(model);
    ModelObject* m = as_model(model);
    m->cbdata_ = cbdata;
    m->terminate_ = 0;
    m->usersolflags_ = 0;
    m->where_ = where;
    StepState state(m);
    open_step(model);
    if (m->callback_ == Py_None) return 0;
    py::Ref callback = py::Ref::borrow(m->callback_);
    py::Ref where_object = py::check(PyLong_FromLong(where));
    py::Ref result = py::Ref::steal(PyObject_CallFunctionObjArgs(callback.get(), model, where_object.get(), nullptr));
    if (result && submission_due(model)) result = py::Ref::steal(PyObject_CallMethod(model, "cbUseSolution", nullptr));
    if (!result) print_and_drop_exception();
    return m->terminate_ ? kStopCode : 0;
}

// The callback lock as a context manager: __enter__ and __exit__ looked up on its type.
py::Ref lock_method(PyObject* lock, const char* name) {
    return py::check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(lock)), name));
}

int run_step(void* cbdata, int where, PyObject* model) {
    py::Ref lock = state().callback_lock;
    py::Ref exit = lock_method(lock.get(), "__exit__");
    py::check(PyObject_CallOneArg(lock_method(lock.get(), "__enter__").get(), lock.get()));
    int result;
    try {
        result = call_with_model(cbdata, where, model);
    } catch (py::PythonError& e) {
        // __exit__ sees the exception, releases the lock and does not suppress it.
        e.restore();
        py::Ref v = py::Ref::steal(py::take_error());
        py::Ref tb = py::Ref::steal(PyException_GetTraceback(v.get()));
        PyObject* t = reinterpret_cast<PyObject*>(Py_TYPE(v.get()));
        py::Ref released = py::Ref::steal(PyObject_CallFunctionObjArgs(exit.get(), lock.get(), t, v.get(),
                                                                       tb ? tb.get() : Py_None, nullptr));
        if (!released) throw py::PythonError();
        py::set_error(v.release());
        throw py::PythonError();
    }
    py::check(PyObject_CallFunctionObjArgs(exit.get(), lock.get(), Py_None, Py_None, Py_None, nullptr));
    return result;
}

}  // namespace

int PyCallback(QVXmodel*, void* cbdata, int where, void* usrdata) {
    solver::CallBack back;
    const PyGILState_STATE gil = PyGILState_Ensure();
    int result = -1;
    // A step that failed earlier in this solve left its exception pending: no further Python runs.
    if (!PyErr_Occurred()) {
        ++steps_on_this_thread;
        try {
            solver::PythonSigint python_sigint;
            const int step = run_step(cbdata, where, static_cast<PyObject*>(usrdata));
            python_sigint.finish();
            result = step;
        } catch (abi::__forced_unwind&) {
            // The interpreter ends this thread at shutdown: the library's frames let that unwinding through.
            throw;
        } catch (py::PythonError& e) {
            e.restore();
            py::add_traceback("quorvexpy.PyCallback", "quorvexpy", 0);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (...) {  // no error of ours may unwind into the library's frames
            PyErr_SetString(PyExc_SystemError, "unexpected C++ exception in the callback bridge");
        }
        --steps_on_this_thread;
    }
    PyGILState_Release(gil);
    return result;
}

bool inside_callback_step() noexcept { return steps_on_this_thread > 0; }

}  // namespace qvx
