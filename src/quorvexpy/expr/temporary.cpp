// Temporaries of a longer matrix expression: in `(a - b) / dt - 0.5 * (c + d)` every intermediate MLinExpr lives
// only on the interpreter's evaluation stack, and the next operation may write its cells over that one's rather than
// make a million new expressions and drop as many. The test is numpy's for its own temporaries: a reference count
// of 1 is the stack's only when the interpreter's loop called the operator with nothing but the interpreter and
// this module in between; code elsewhere (numpy's object loop over an array holding the operand, say) may hold its
// one reference while it calls, and then sees its operand unchanged.
#include "expr/dispatch.hpp"
#include "base/numpy_api.hpp"
#include "classes/classes.hpp"
#include "py/compat.hpp"

#include <dlfcn.h>
#include <execinfo.h>

namespace qvx {

namespace {

// Below this many cells the look at the call stack costs more than the cells it saves.
constexpr npy_intp kReuseFrom = 4096;
// Frames looked at between the operator and the interpreter's loop; more than this and the operand is not reused.
constexpr int kFramesSeen = 24;

struct CallerImages {
    const void* interpreter = nullptr;  // the shared object (or executable) holding the interpreter
    const void* module = nullptr;       // this module
    const void* eval_loop = nullptr;    // the interpreter's frame evaluation function
};

const void* image_of(const void* address) {
    Dl_info info;
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

CallerImages find_images() {
    CallerImages images;
    images.interpreter = image_of(reinterpret_cast<const void*>(&PyNumber_Add));
    images.module = image_of(reinterpret_cast<const void*>(&is_temporary));
    // Looked up by name: an interpreter that does not export it (or names it otherwise) never reuses an operand.
    images.eval_loop = py::eval_loop_address();
    if (images.eval_loop && image_of(images.eval_loop) != images.interpreter) images.eval_loop = nullptr;
    return images;
}

bool called_by_interpreter_loop() {
    static const CallerImages images = find_images();
    if (!images.interpreter || !images.module || !images.eval_loop) return false;
    void* frames[kFramesSeen];
    const int n = backtrace(frames, kFramesSeen);
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info)) return false;
        if (info.dli_fbase == images.interpreter && info.dli_saddr == images.eval_loop) return true;
        if (info.dli_fbase != images.interpreter && info.dli_fbase != images.module) return false;
    }
    return false;
}

bool private_array(PyObject* o) {
    if (!PyArray_CheckExact(o) || Py_REFCNT(o) != 1) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(o);
    const int needed = NPY_ARRAY_OWNDATA | NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_WRITEABLE;
    return PyArray_TYPE(array) == NPY_OBJECT && PyArray_CHKFLAGS(array, needed) && !PyArray_BASE(array) &&
           !reinterpret_cast<PyArrayObject_fields*>(array)->weakreflist && PyArray_SIZE(array) >= kReuseFrom;
}

}  // namespace

bool is_temporary(PyObject* m, PyObject* cells) {
    if (!Py_IS_TYPE(m, &mlinexpr_class.type) || Py_REFCNT(m) != 1 || !private_array(cells)) return false;
    return called_by_interpreter_loop();
}

}  // namespace qvx
