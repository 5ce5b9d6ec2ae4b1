/*
 * Maps each handle kind to its class and back, turns a handle into its index with a check for
 * removed objects, and builds new handles. handle_type reads a fixed table ordered like
 * HandleKind. handle_kind scans that table for an exact type before it tries subclasses.
 * live_index_in builds on index_in and handle_kind, and new_handle gives every handle its own
 * reference to the core.
 */
#include "core/handle.hpp"

#include "classes/classes.hpp"

namespace qvx {

PyTypeObject* handle_type(HandleKind kind) {
    // The entries must follow the order of HandleKind's enumerators, because the kind's value is
    // used directly as the index into this static table.
    static ClassDef* const classes[kHandleKinds] = {&var_class,       &constr_class,    &qconstr_class, &psdvar_class,
                                                    &psdconstr_class, &genconstr_class, &sos_class};
    return &classes[static_cast<int>(kind)]->type;
}

bool handle_kind(PyObject* object, HandleKind* kind) {
    PyTypeObject* type = Py_TYPE(object);
    for (int k = 0; k < kHandleKinds; ++k) {
        if (type == handle_type(static_cast<HandleKind>(k))) {
            *kind = static_cast<HandleKind>(k);
            return true;
        }
    }
    // Subclasses are tested only after no exact type matched, so an instance of one of the seven
    // classes is always given that class's kind.
    for (int k = 0; k < kHandleKinds; ++k) {
        if (PyType_IsSubtype(type, handle_type(static_cast<HandleKind>(k)))) {
            *kind = static_cast<HandleKind>(k);
            return true;
        }
    }
    return false;
}

std::int32_t live_index_in(const ModelCore* core, PyObject* object) {
    const std::int32_t index = index_in(core, object);
    HandleKind kind;
    // A non-negative index is live and is returned. A negative index is returned as is only when
    // the object is not recognised as a handle; a handle from another model has already raised
    // inside index_in.
    if (index >= 0 || !handle_kind(object, &kind)) return index;
    struct Removed {
        int code;
        const char* message;
    };
    static constexpr Removed removed[kHandleKinds] = {
        {QVX_MODEL_INVALID_COL_IDX, "Variable has been removed from the model"},
        {QVX_MODEL_INVALID_ROW_IDX, "Constraint has been removed from the model"},
        {QVX_MODEL_INVALID_ROW_IDX, "Quadratic constraint has been removed from the model"},
        {QVX_MODEL_INVALID_SYM_MAT_IDX, "Semidefinite variable has been removed from the model"},
        {QVX_MODEL_INVALID_ROW_IDX, "Semidefinite constraint has been removed from the model"},
        {QVX_MODEL_INVALID_INDICATOR_ROW_IDX, "General constraint has been removed from the model"},
        {QVX_MODEL_INVALID_SOS_IDX, "SOS constraint has been removed from the model"},
    };
    const Removed& r = removed[static_cast<int>(kind)];
    raise_model_error(r.message, r.code);
}

py::Ref new_handle(HandleKind kind, ModelCore* core, std::int32_t index) {
    PyTypeObject* type = handle_type(kind);
    py::Ref handle = py::check(type->tp_alloc(type, 0));
    // The handle takes its own core reference before storing the pointer, so the caller's
    // reference is left untouched.
    core->incref();
    as_handle(handle.get())->mdl_ = core;
    as_handle(handle.get())->index_ = index;
    as_handle(handle.get())->hash_ = index;
    return handle;
}

}  // namespace qvx
