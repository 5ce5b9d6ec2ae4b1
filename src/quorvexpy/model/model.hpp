// The Model object: its C layout, shared with the subsystems that build, query and call back into a model, and the
// internal operations they use.
#pragma once

#include "attrs/attributes.hpp"
#include "core/core.hpp"
#include "core/handle.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

struct ModelObject {
    PyObject_HEAD
    QVXmodel* mdl_;  // the library model as the raw-pointer view sees it; calls go through core_
    PyObject* Params;
    PyObject* params;
    PyObject* envobj_;
    PyObject* attrs_;
    PyObject* callback_;
    void* cbdata_;
    std::int32_t where_;
    std::uint8_t terminate_;
    std::uint8_t usersolflags_;
    PyObject* usersol_;
    PyObject* varlist_;
    PyObject* constrlist_;
    PyObject* qconstrlist_;
    PyObject* soslist_;
    PyObject* genconstrlist_;
    PyObject* psdvarlist_;
    PyObject* psdconstrlist_;
    std::int32_t owned_;
    ModelCore* core_;  // null until the model has a library model
    PyObject* weakreflist;  // the module's list of models refers to a model only weakly
};

inline ModelObject* as_model(PyObject* object) { return reinterpret_cast<ModelObject*>(object); }

// The core of a model for a library call: QuorvexError when the model has no live library model or another thread
// is solving it.
ModelCore& model_core(PyObject* model);

// The model's own library environment (QVXgetenv), for the parameter calls; raises as model_core does.
QVXenv* model_env(PyObject* model);

// Model.new: a Model owning `mdl` (not in the model list), its handle lists built from the library's counts. On
// failure `mdl` is freed.
py::Ref model_new(QVXmodel* mdl);

// `_getAttrType`: the kind of a handle, or TypeError "type {} temporary not support".
HandleKind attr_type(PyObject* object);

}  // namespace qvx
