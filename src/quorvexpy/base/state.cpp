/*
 * Hands out the module's process-wide state and the recorded module object, each created on first
 * use and never freed.
 */
#include "base/state.hpp"

namespace qvx {

ModuleState& state() {
    static ModuleState* instance = new ModuleState();
    return *instance;
}

namespace {
py::Ref& recorded_module() {
    static py::Ref* module = new py::Ref();
    return *module;
}
}  // namespace

PyObject* module_object() { return recorded_module().get(); }

// Holds its own reference until forget_module drops it.
void record_module(PyObject* module) { recorded_module() = py::Ref::borrow(module); }

void forget_module() { recorded_module().reset(); }

}  // namespace qvx
