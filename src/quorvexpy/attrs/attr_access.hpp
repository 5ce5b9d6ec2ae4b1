// What reading and writing attributes share: the name check against the attribute table and the library, the index
// array of the objects, and the numpy arrays exchanged with the library.
#pragma once

#include "attrs/attributes.hpp"
#include "base/numpy_api.hpp"
#include "solver/api.hpp"

#include <memory>

namespace qvx {

// The library's data types, in its numbering.
enum class AttrType : int { chars, ints, doubles, strings, matrices };

struct ResolvedAttr {
    py::Ref canonical;  // the canonical name (str) from the attribute table
    const char* name;   // its UTF-8 text, kept by `canonical`: the name of every library call of the access
    AttrType type;
};

// The canonical name of `attrname` from the attribute table, or null.
py::Ref normAttrName(PyObject* attrname);

// Checks `attrname` against the table and the library's kind for it; AttributeError "Attribute `{}` does not exist"
// (with the name as written) for an unknown name or another kind.
ResolvedAttr resolve_attr(ModelCore* core, PyObject* attrname, ObjectKind kind);

[[noreturn]] void raise_no_attribute(PyObject* name);

// The library indices of the objects, in their order. A handle's own access (one object) needs no allocation.
class ObjectIndices {
public:
    npy_intp size() const { return size_; }
    const int* data() const { return size_ <= kInline ? inline_ : heap_.get(); }
    int* allocate(npy_intp size);

private:
    static constexpr npy_intp kInline = 8;
    npy_intp size_ = 0;
    int inline_[kInline];
    std::unique_ptr<int[]> heap_;
};
// Every handle among `objs` must be of `kind`; TypeError before anything is read or written otherwise.
ObjectIndices object_indices(const ModelCore* core, PyObject* objs, ObjectKind kind);

// The object count as the library's int.
int library_count(npy_intp size);

// A new one-dimensional array of `size` elements of numpy type `type`, uninitialised (object arrays hold null elements, which numpy reads as None).
py::Ref new_vector(npy_intp size, int type);

inline PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

template <class T>
T* array_data(const py::Ref& array) {
    return static_cast<T*>(PyArray_DATA(as_array(array.get())));
}

}  // namespace qvx
