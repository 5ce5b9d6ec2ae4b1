// Model.optimize, Model.computeIIS and Model.cleanupMilp: the calls that run a solver on the whole model.
#include "model/model_members.hpp"

#include "model/callback_bridge.hpp"
#include "classes/doc_text.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"
#include "solver/unlocked.hpp"
#include "solver/interrupt.hpp"
#include "terms/block_memory.hpp"

namespace qvx {

namespace {

// Registers the callback, then runs `solve` with the interpreter lock released and Ctrl-C turned into a stop; a Python
// exception raised meanwhile (by a callback, or by the SIGINT handler) comes before the library's code.
template <int (*Solve)(QVXmodel*)>
py::Ref run_solver(const py::Call& call) {
    PyObject* self = call[0];
    ModelObject* m = as_model(self);
    ModelCore& core = model_core(self);
    const bool with_callback = call[1] != Py_None;
    // Its steps would wait for the callback lock that the running step holds, for ever.
    if (with_callback && inside_callback_step())
        py::raise(PyExc_RuntimeError, "a solve with a callback cannot start inside a callback");
    Py_SETREF(m->callback_, Py_NewRef(call[1]));
    // The solver's stores take the memory kept for the next wave of expressions rather than pages of their own.
    release_kept_blocks();
    SolveScope scope(core);
    // The Model is the user data without an added reference: it outlives the solve, which holds it through `self`.
    solver::call(QVXsetcallbackfunc(scope.model(), with_callback ? PyCallback : nullptr, self));
    solver::InterruptStop interrupt(scope.model());
    const int code = solver::unlocked([&] { return Solve(scope.model()); });
    if (PyErr_Occurred()) throw py::PythonError();
    interrupt.finish();
    solver::call(code);
    return none();
}

py::Ref cleanup_milp(const py::Call& call) {
    int status = 0;
    solver::call(QVXcleanupmilp(model_core(call[0]).use(), &status));
    return py::check(PyLong_FromLong(status));
}

}  // namespace

void bind_solving(ClassBinder& b) {
    py::Ref none_default = py::check(PyTuple_Pack(1, Py_None));
    set_doc(b.method({"optimize", "self, callback", run_solver<QVXoptimize>}, none_default.get()),
            {"optimize(callback=None)",
             "Start model optimization. It may take some time, depends on the complexity of the\nproblem.",
             "callback: a function called as callback(model, where) during the solve.\n"
             "Only members whose names begin with \"_\" can be added to the model for context passing.",
             "m.optimize()\nprint(m.Status, m.ObjVal)"});
    set_doc(b.method({"computeIIS", "self, callback", run_solver<QVXcomputeIIS>}, none_default.get()),
            {"computeIIS(callback=None)",
             "Compute an IIS(Irreducible Inconsistent Subsystem).\n"
             "The subsystem is infeasible, and removing any one of its constraints or bounds makes it feasible.",
             "callback: a function called as callback(model, where) during the computation.",
             "m.computeIIS()\nprint([c.ConstrName for c in m.getConstrs() if c.IISConstr])"});
    b.method({"cleanupMilp", "self", cleanup_milp});
    b.internal("cleanupMilp");
}

}  // namespace qvx
