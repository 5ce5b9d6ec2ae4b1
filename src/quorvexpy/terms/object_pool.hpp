// Objects of one class kept after their last reference went, for the next object of the class: the expression
// operators make and drop several small objects each, and a kept one saves an allocation and its release. The owner
// decides what a kept object still holds; an object taken out gets a fresh reference count as if newly allocated.
#pragma once

#include "py/compat.hpp"

namespace qvx {

template <int N>
class ObjectPool {
public:
    // Keeps `object` (whose reference count reached 0); false when the pool is full.
    bool keep(PyObject* object) noexcept {
        if (count_ == N) return false;
        items_[count_++] = object;
        return true;
    }
    bool full() const noexcept { return count_ == N; }
    // The object `take` would give next (still kept), or null.
    PyObject* next() const noexcept { return count_ ? items_[count_ - 1] : nullptr; }
    // A kept object with one reference, or null.
    PyObject* take() noexcept {
        if (count_ == 0) return nullptr;
        PyObject* object = items_[--count_];
        py::renew_reference(object);
        return object;
    }

private:
    PyObject* items_[N];
    int count_ = 0;
};

}  // namespace qvx
