// The type slots shared by tuplelist and tupledict: a subclass of a builtin container (list, dict) that keeps a
// query index in an object field. The base's storage is traversed, cleared and freed as the base does it; clearing
// for the cycle collector also drops the index.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace qvx {

template <PyTypeObject* Base, class Object, PyObject* Object::*Index, PyObject* Object::*... Others>
struct IndexedContainer {
    static void configure(PyTypeObject& t) {
        t.tp_basicsize = sizeof(Object);
        t.tp_flags |= Py_TPFLAGS_HAVE_GC;
        t.tp_traverse = traverse;
        t.tp_clear = clear;
        t.tp_dealloc = dealloc;
    }

private:
    static Object* as(PyObject* self) { return reinterpret_cast<Object*>(self); }

    static void release(PyObject*& field) { Py_CLEAR(field); }

    static int traverse(PyObject* self, visitproc visit, void* arg) {
        if (int failed = Base->tp_traverse(self, visit, arg)) return failed;
        Py_VISIT(as(self)->*Index);
        return 0;
    }

    static int clear(PyObject* self) {
        Base->tp_clear(self);
        Py_SETREF(as(self)->*Index, Py_NewRef(Py_None));
        return 0;
    }

    static void dealloc(PyObject* self) {
        PyObject_GC_UnTrack(self);
        release(as(self)->*Index);
        (release(as(self)->*Others), ...);
        Base->tp_dealloc(self);
    }
};

}  // namespace qvx
