// One attribute of one handle or of the model, the read behind `v.X` and `m.ObjVal`: the name is resolved once per
// name object and the number read with one library call into a numpy scalar, without the value array of the general
// path. Anything else (strings, a library error, a busy or dead model) takes the general path, which raises as it
// always did.
#include "attrs/attr_access.hpp"
#include "py/compat.hpp"

#include "core/core.hpp"
#include "py/error.hpp"

#include <numpy/arrayscalars.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace qvx {

namespace {

struct Resolution {
    bool known = false;  // false: no attribute of any kind has this name
    std::string name;    // canonical name for the library calls
    AttrType type = AttrType::doubles;
    ObjectKind kind = ObjectKind::model;
    // Whether the class of `kind`'s objects defines the name itself (-1: not asked yet). The classes are immutable,
    // so the answer holds for the process.
    int defined = -1;
    // "Attribute `{}` does not exist" for this name, made at its first refusal: numpy asks every handle it converts
    // for the same few special names.
    py::Ref missing;
};

// Keyed by the name object itself, which the cache keeps alive so that its address is never reused: attribute syntax
// passes the same interned str at every read. Bounded; a full cache starts over.
class ResolutionCache {
public:
    Resolution* find(PyObject* attrname) {
        // A loop reads one name over and over: the last name found is answered before the table is searched.
        if (attrname == last_name_) return last_;
        const auto found = entries_.find(attrname);
        if (found == entries_.end()) return nullptr;
        last_name_ = attrname;
        return last_ = &found->second;
    }
    Resolution& add(PyObject* attrname, Resolution resolution) {
        if (entries_.size() >= kLimit) clear();
        Py_INCREF(attrname);
        return entries_.emplace(attrname, std::move(resolution)).first->second;
    }

private:
    void clear() {
        last_name_ = nullptr;
        last_ = nullptr;
        for (auto& entry : entries_) Py_DECREF(entry.first);
        entries_.clear();
    }
    PyObject* last_name_ = nullptr;
    Resolution* last_ = nullptr;
    static constexpr std::size_t kLimit = 256;
    std::unordered_map<PyObject*, Resolution> entries_;
};

ResolutionCache& cache() {
    static auto* instance = new ResolutionCache();  // lives as long as the interpreter's interned names
    return *instance;
}

// The resolution of a name, or false when only the general path can tell (the library refused the name).
bool resolve(ModelCore* core, PyObject* attrname, Resolution& r) {
    py::Ref canonical = normAttrName(attrname);
    if (!canonical) return true;
    const char* name = PyUnicode_AsUTF8(canonical.get());
    if (!name) throw py::PythonError();
    int type = -1, kind = -1, settable = 0;
    if (QVXgetattrinfo(use_model(core), name, &type, &kind, &settable) != 0) return false;
    if (type < 0 || type > static_cast<int>(AttrType::matrices)) return false;
    r.known = true;
    r.name = name;
    r.type = static_cast<AttrType>(type);
    r.kind = static_cast<ObjectKind>(kind);
    return true;
}

// A new numpy float64 scalar holding `value`, made as numpy's scalar allocator makes it (zeroed object memory, then
// the header) without the call through the generic scalar type's slot.
PyObject* new_float64(double value) {
    PyTypeObject* type = &PyDoubleArrType_Type;
    if (type->tp_itemsize != 0 || type->tp_flags & Py_TPFLAGS_HAVE_GC) {
        PyObject* scalar = PyArrayScalar_New(Double);
        if (scalar) PyArrayScalar_ASSIGN(scalar, Double, value);
        return scalar;
    }
    void* memory = PyObject_Malloc(type->tp_basicsize);
    if (!memory) return PyErr_NoMemory();
    std::memset(memory, 0, type->tp_basicsize);
    PyObject* scalar = PyObject_Init(static_cast<PyObject*>(memory), type);
    PyArrayScalar_ASSIGN(scalar, Double, value);
    return scalar;
}

// The float64 scalar holding `value`: the whole result of `v.X`. The scalar returned last is kept, and once nobody
// else holds it (a loop that reads a value, uses it and drops it) it is handed out again with the new value, which
// spares an allocation and a deallocation per read. Nothing can tell it from a new one: a scalar that only this
// holds is unreachable, and numpy's scalars take no weak references.
PyObject* float64_scalar(double value) {
    static PyObject* kept = nullptr;  // owned; lives as long as the module
    if (kept && Py_REFCNT(kept) == 1) {
        PyArrayScalar_VAL(kept, Double) = value;
        return Py_NewRef(kept);
    }
    PyObject* scalar = new_float64(value);
    if (scalar) Py_XSETREF(kept, Py_NewRef(scalar));
    return scalar;
}

PyObject* number_scalar(ModelCore* core, const Resolution& r, int index) {
    QVXmodel* model = core->raw();
    const bool of_model = r.kind == ObjectKind::model;
    if (r.type == AttrType::doubles) {
        double value = 0.0;
        const int status = of_model ? QVXgetdblattr(model, r.name.c_str(), &value)
                                    : QVXgetdblattrlist(model, r.name.c_str(), 1, &index, &value);
        return status == 0 ? float64_scalar(value) : nullptr;
    }
    int value = 0;
    const int status = of_model ? QVXgetintattr(model, r.name.c_str(), &value)
                                : QVXgetintattrlist(model, r.name.c_str(), 1, &index, &value);
    if (status != 0) return nullptr;
    PyObject* scalar = PyArrayScalar_New(Int);
    if (scalar) PyArrayScalar_ASSIGN(scalar, Int, value);
    return scalar;
}

// Only interned names are kept: a name made afresh for each read would fill the cache with one-off entries.
bool readable(const ModelCore* core, PyObject* attrname) {
    return PyUnicode_CheckExact(attrname) && PyUnicode_CHECK_INTERNED(attrname) && core && core->alive() &&
           !core->solving();
}

// The resolution of `attrname` for a read of `core`'s model, made at the name's first use. Null when the read is left
// to the general path (see readable; or the library refused the name), or when resolving raised: then `*raised` is
// set, with the exception.
Resolution* resolution_for(ModelCore* core, PyObject* attrname, bool* raised) {
    if (!readable(core, attrname)) return nullptr;
    if (Resolution* r = cache().find(attrname)) return r;
    Resolution fresh;
    try {
        if (!resolve(core, attrname, fresh)) return nullptr;
    } catch (py::PythonError& error) {
        error.restore();
        *raised = true;
        return nullptr;
    }
    return &cache().add(attrname, std::move(fresh));
}

// The answer of a read without a resolution: served (with the exception) only when resolving raised.
bool unresolved(bool raised, PyObject** result) {
    if (raised) *result = nullptr;
    return raised;
}

bool read_number(ModelCore* core, const Resolution& r, int index, PyObject** result) {
    if (r.type != AttrType::doubles && r.type != AttrType::ints) return false;
    *result = number_scalar(core, r, index);
    // A library refusal is raised by the general path, with its own message.
    return *result != nullptr || PyErr_Occurred();
}

}  // namespace

bool read_single(ModelCore* core, PyObject* attrname, ObjectKind kind, int index, PyObject** result) {
    bool raised = false;
    Resolution* r = resolution_for(core, attrname, &raised);
    if (!r) return unresolved(raised, result);
    if (!r->known || r->kind != kind) {
        if (!r->missing) r->missing = py::Ref::steal(PyUnicode_FromFormat("Attribute `%U` does not exist", attrname));
        if (r->missing) PyErr_SetObject(PyExc_AttributeError, r->missing.get());
        *result = nullptr;
        return true;
    }
    return read_number(core, *r, index, result);
}

bool read_before_members(ModelCore* core, PyTypeObject* type, PyObject* attrname, ObjectKind kind, int index,
                         PyObject** result) {
    bool raised = false;
    Resolution* r = resolution_for(core, attrname, &raised);
    if (!r) return unresolved(raised, result);
    if (!r->known || r->kind != kind) return false;
    if (r->defined < 0) r->defined = py::type_lookup(type, attrname) != nullptr;
    return !r->defined && read_number(core, *r, index, result);
}

}  // namespace qvx
