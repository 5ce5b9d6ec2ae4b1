#include "terms/list.hpp"
#include "base/real_numbers.hpp"
#include "py/compat.hpp"

#include "terms/block_memory.hpp"
#include "terms/object_pool.hpp"
#include "classes/pickle_refusal.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

#include <algorithm>
#include <new>

namespace qvx {

namespace {

// Keeps a pending exception away from the finalisers that releasing entries may run, and sets it again afterwards.
// Most releases happen with none pending: they pay one check.
class PendingError {
public:
    PendingError() noexcept {
        if (PyErr_Occurred()) exception_ = py::take_error();
    }
    ~PendingError() {
        py::set_error(exception_);
    }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;

private:
    PyObject* exception_ = nullptr;
};

// The slots that share the record's block: a vector made with room for its first entries needs one allocation.
PyObject** own_slots(ObjectVector* vector) { return reinterpret_cast<PyObject**>(vector + 1); }

template <class Part>
ListBlock* block_of(Part* part, std::int32_t back) {
    return reinterpret_cast<ListBlock*>(reinterpret_cast<char*>(part) - back);
}

void release_part(ListBlock* block) noexcept {
    if (--block->parts > 0) return;
    block_free(reinterpret_cast<char*>(block) - block->start);
}

}  // namespace

// Vectors live in the interpreter's small-block allocator (the lock is always held where they are made or freed):
// every operator makes and drops a few short ones, and a matrix operation a million, which it serves and takes back
// faster than the C library's heap.
ObjectVector* objvec_new(std::int32_t reserve) {
    const std::size_t bytes = sizeof(ObjectVector) + sizeof(PyObject*) * static_cast<std::size_t>(reserve);
    ObjectVector* vector = static_cast<ObjectVector*>(PyMem_Malloc(bytes));
    if (!vector) throw std::bad_alloc();
    *vector = ObjectVector{reserve > 0 ? own_slots(vector) : nullptr, 0, reserve, 1, 0};
    return vector;
}

void objvec_grow(ObjectVector* vector) {
    // The entries move to memory of the interpreter's: what a dropped wave left for the next one goes back first.
    release_kept_blocks();
    const std::int32_t capacity = vector->capacity < 4 ? 8 : vector->capacity * 2;
    const std::size_t bytes = sizeof(PyObject*) * static_cast<std::size_t>(capacity);
    const bool shared_block = vector->items == own_slots(vector);
    void* items = shared_block ? PyMem_Malloc(bytes) : PyMem_Realloc(vector->items, bytes);
    if (!items) throw std::bad_alloc();
    if (shared_block) std::copy_n(vector->items, vector->count, static_cast<PyObject**>(items));
    vector->items = static_cast<PyObject**>(items);
    vector->capacity = capacity;
}

void objvec_extend(ObjectVector* vector, ObjectVector* source, std::int32_t start, std::int32_t end) {
    if (end <= start) return;
    const std::int32_t n = end - start;
    while (vector->capacity - vector->count < n) objvec_grow(vector);
    // Read after the growth: the source may be the vector itself.
    PyObject* const* from = source->items + start;
    PyObject** to = vector->items + vector->count;
    for (std::int32_t i = 0; i < n; ++i) to[i] = Py_NewRef(from[i]);
    vector->count += n;
}

void objvec_release(ObjectVector* vector) noexcept {
    if (--vector->owners > 0) return;
    for (std::int32_t i = 0; i < vector->count; ++i) Py_DECREF(vector->items[i]);
    if (vector->items != own_slots(vector)) PyMem_Free(vector->items);
    if (vector->block) return release_part(block_of(vector, vector->block));
    PyMem_Free(vector);
}

ListBlock* list_block_init(void* memory, std::int32_t start, int lists, std::int32_t reserve, PyObject** out) noexcept {
    static_assert(sizeof(ListBlock) % alignof(ListObject) == 0 && sizeof(ListObject) % alignof(ObjectVector) == 0);
    auto* block = static_cast<ListBlock*>(memory);
    *block = ListBlock{1 + 2 * lists, start};
    char* base = static_cast<char*>(memory);
    char* next = base + sizeof(ListBlock);
    for (int i = 0; i < lists; ++i) {
        auto* list = reinterpret_cast<ListObject*>(next);
        out[i] = block_object_init(list, &list_class.type);
        list->size_ = 0;
        list->block_ = static_cast<std::int32_t>(next - base);
        next += sizeof(ListObject);
    }
    for (int i = 0; i < lists; ++i) {
        auto* vector = reinterpret_cast<ObjectVector*>(next);
        *vector = ObjectVector{reserve > 0 ? own_slots(vector) : nullptr, 0, reserve, 1,
                               static_cast<std::int32_t>(next - base)};
        as_list(out[i])->list_ = vector;
        next += sizeof(ObjectVector) + sizeof(PyObject*) * static_cast<std::size_t>(reserve);
    }
    return block;
}

void list_block_release_owner(ListBlock* block) noexcept { release_part(block); }

bool list_block_drop(ListBlock* block, PyObject* const* lists, int count) noexcept {
    if (block->parts != 1 + 2 * count) return false;
    for (int i = 0; i < count; ++i) {
        ListObject* list = as_list(lists[i]);
        if (Py_REFCNT(lists[i]) != 1 || !list->block_ || block_of(list, list->block_) != block) return false;
        ObjectVector* vector = list->list_;
        if (vector->owners != 1 || !vector->block || block_of(vector, vector->block) != block) return false;
    }
    // The entries go as the Lists' own release would let them go, in order, one List after the other.
    PendingError pending;
    for (int i = 0; i < count; ++i) {
        ObjectVector* vector = as_list(lists[i])->list_;
        for (std::int32_t j = 0; j < vector->count; ++j) Py_DECREF(vector->items[j]);
        if (vector->items != own_slots(vector)) PyMem_Free(vector->items);
    }
    block_free(reinterpret_cast<char*>(block) - block->start);
    return true;
}

namespace {

PyTypeObject* list_type() { return &list_class.type; }

// Lists of the class itself whose vectors went with them: every expression operator makes and drops some.
ObjectPool<64>& kept_lists() {
    static ObjectPool<64> pool;
    return pool;
}

// A List object of `type` holding `vector` (which it takes over, or releases when there is no memory for the object).
py::Ref list_holding(PyTypeObject* type, ObjectVector* vector, std::int32_t size) {
    PyObject* self = type == list_type() ? kept_lists().take() : nullptr;
    if (!self) self = type->tp_alloc(type, 0);
    if (!self) {
        objvec_release(vector);
        throw py::PythonError();
    }
    as_list(self)->list_ = vector;
    as_list(self)->size_ = size;
    as_list(self)->block_ = 0;
    return py::Ref::steal(self);
}

// What List() leaves behind, without the argument parsing of __init__: expressions make Lists on every operation.
py::Ref list_alloc(PyTypeObject* type, std::int32_t reserve = 0) { return list_holding(type, objvec_new(reserve), 0); }

void replace_vector(ListObject* list, ObjectVector* vector) noexcept {
    objvec_release(list->list_);
    list->list_ = vector;
}

// A private vector holding the List's first `size_` items; the List's share of the old one is released.
ObjectVector* private_copy(ListObject* list) {
    const std::int32_t n = std::min(list->size_, list->list_->count);
    ObjectVector* vector = objvec_new(n);
    try {
        objvec_extend(vector, list->list_, 0, n);
    } catch (...) {
        objvec_release(vector);
        throw;
    }
    return vector;
}

void make_append_safe(PyObject* self) {
    ListObject* list = as_list(self);
    if (list->list_->count != list->size_) list_detach(self);
}

void make_update_safe(PyObject* self) {
    if (as_list(self)->list_->owners != 1) list_detach(self);
}

// The checks run by name, so a subclass may change them; the class's own are called directly.
void run_check(PyObject* self, const char* name, void (*own)(PyObject*)) {
    if (Py_IS_TYPE(self, list_type())) return own(self);
    py::check(PyObject_CallMethod(self, name, nullptr));
}

// Every update is arithmetic on a coefficient, which acts on the value the coefficient stands for (real_value).
template <class Replace>
void update_each(PyObject* self, Replace&& replace) {
    run_check(self, "_make_update_safe", make_update_safe);
    ListObject* list = as_list(self);
    const std::int32_t n = list->size_;
    for (std::int32_t i = 0; i < n && i < std::min(list->size_, list->list_->count); ++i) {
        py::Ref item = py::Ref::borrow(list->list_->items[i]);
        py::Ref value = replace(real_value(item.get()).get());
        // The call may have changed the List (shared or shortened it): write only into a private vector, in range.
        if (list->list_->owners != 1) list_detach(self);
        if (i >= std::min(list->size_, list->list_->count)) break;
        Py_SETREF(list->list_->items[i], value.release());
    }
}

}  // namespace

py::Ref list_new(std::int32_t reserve) { return list_alloc(list_type(), reserve); }

py::Ref list_copy(PyObject* self) {
    // No vector of its own: the copy's one is the source's.
    ListObject* source = as_list(self);
    ++source->list_->owners;
    return list_holding(list_type(), source->list_, source->size_);
}

void list_detach(PyObject* self) {
    ListObject* list = as_list(self);
    replace_vector(list, private_copy(list));
}

void list_add(PyObject* self, PyObject* object) {
    run_check(self, "_make_append_safe", make_append_safe);
    ListObject* list = as_list(self);
    objvec_push(list->list_, object);
    ++list->size_;
}

void list_map(PyObject* self, PyObject* func) {
    update_each(self, [&](PyObject* item) { return py::check(PyObject_CallOneArg(func, item)); });
}

void list_imul(PyObject* self, double x) {
    py::Ref factor = py::check(PyFloat_FromDouble(x));
    update_each(self, [&](PyObject* item) { return py::check(PyNumber_Multiply(factor.get(), item)); });
}

void list_multiply_right(PyObject* self, PyObject* factor) {
    update_each(self, [&](PyObject* item) { return py::check(PyNumber_Multiply(item, factor)); });
}

void list_remove(PyObject* self, PyObject* indices) {
    py::Ref positions = py::Ref::borrow(indices);
    if (!PyList_Check(indices)) {
        positions = py::check(PyList_New(1));
        PyList_SET_ITEM(positions.get(), 0, Py_NewRef(indices));
    }
    ListObject* list = as_list(self);
    ObjectVector* kept = objvec_new();
    Py_ssize_t k = 0;
    try {
        for (std::int32_t j = 0; j < list->size_; ++j) {
            if (k < PyList_GET_SIZE(positions.get())) {
                py::Ref position = py::check(PyLong_FromLong(j));
                py::Ref listed = py::Ref::borrow(PyList_GET_ITEM(positions.get(), k));
                const int same = py::check_status(PyObject_RichCompareBool(position.get(), listed.get(), Py_EQ));
                if (same) {
                    ++k;
                    continue;
                }
            }
            objvec_push(kept, list_item(self, j));
        }
    } catch (...) {
        objvec_release(kept);
        throw;
    }
    replace_vector(list, kept);
    list->size_ = kept->count;  // size_ less the positions dropped
}

bool list_recycle(PyObject* self) noexcept {
    if (!Py_IS_TYPE(self, list_type()) || Py_REFCNT(self) != 1) return false;
    ObjectVector* vector = as_list(self)->list_;
    if (vector->owners != 1 || vector->items != own_slots(vector)) return false;
    as_list(self)->size_ = 0;
    // Entries are taken out before their references go, as list_clear does; a finaliser they run must not see the
    // exception that may be pending while the expression is released.
    PendingError pending;
    while (vector->count > 0) Py_DECREF(vector->items[--vector->count]);
    return true;
}

void list_clear(PyObject* self) noexcept {
    ListObject* list = as_list(self);
    ObjectVector* vector = list->list_;
    if (vector->owners == 1) {
        // Entries are taken out before their references go, so a finaliser that reaches this List sees it empty.
        while (vector->count > 0) Py_DECREF(vector->items[--vector->count]);
    } else if (auto* empty = static_cast<ObjectVector*>(PyMem_Malloc(sizeof(ObjectVector)))) {
        *empty = ObjectVector{nullptr, 0, 0, 1, 0};
        replace_vector(list, empty);
    }
    // Without memory for a new record the List keeps its share: at length 0 it shows nothing of it.
    list->size_ = 0;
}

namespace {

PyObject* list_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    return py::entry([&] { return list_alloc(type); });
}

void list_dealloc(PyObject* self) {
    {
        PendingError pending;
        objvec_release(as_list(self)->list_);
    }
    if (const std::int32_t back = as_list(self)->block_) return release_part(block_of(as_list(self), back));
    if (Py_IS_TYPE(self, list_type()) && kept_lists().keep(self)) return;
    Py_TYPE(self)->tp_free(self);
}

int list_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        static const py::Signature* signature = new py::Signature("data");
        // One empty list, made once, serves every call that omits `data`; it is only read.
        static PyObject* defaults = py::check(Py_BuildValue("(N)", PyList_New(0))).release();
        PyObject* data;
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, &data);
        ListObject* list = as_list(self);
        replace_vector(list, objvec_new());
        if (!PyList_Check(data)) py::raise(PyExc_TypeError, "Expect a list");
        py::Ref iterator = py::check(PyObject_GetIter(data));
        while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) objvec_push(list->list_, item.get());
        if (PyErr_Occurred()) throw py::PythonError();
        list->size_ = list->list_->count;
    });
}

Py_ssize_t list_length(PyObject* self) { return as_list(self)->size_; }

PyObject* list_subscript(PyObject* self, PyObject* key) {
    return py::entry([&] {
        const std::int32_t i = py::to_int(key);
        if (i < 0 || i >= as_list(self)->size_) py::raise(PyExc_IndexError, "list index out of range");
        return py::Ref::borrow(list_item(self, i));
    });
}

PyObject* list_inplace_add(PyObject* self, PyObject* other) {
    return py::entry([&] { return list_join(self, other); });
}

}  // namespace

py::Ref list_join(PyObject* self, PyObject* other) {
    if (PyList_Check(other)) {
        if (as_list(self)->size_ == 0)
            return py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(list_type()), other));
        py::Ref iterator = py::check(PyObject_GetIter(other));
        while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) list_add(self, item.get());
        if (PyErr_Occurred()) throw py::PythonError();
        return py::Ref::borrow(self);
    }
    if (PyObject_TypeCheck(other, list_type())) {
        if (as_list(self)->size_ == 0) return list_copy(other);
        const std::int32_t n = as_list(other)->size_;
        for (std::int32_t i = 0; i < n; ++i) {
            py::Ref item = py::Ref::borrow(list_item(other, i));
            list_add(self, item.get());
        }
        return py::Ref::borrow(self);
    }
    py::raise_format(PyExc_TypeError, "unsupport operation +=: `%s` and `%s`", py::type_name(Py_TYPE(self)),
                     py::type_name(Py_TYPE(other)));
}

namespace {

PyObject* list_add_operator(PyObject* left, PyObject* right) {
    if (!PyObject_TypeCheck(left, list_type())) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        py::Ref copy = list_copy(left);
        return py::check(list_inplace_add(copy.get(), right));
    });
}

py::Ref as_python_list(PyObject* self) {
    const std::int32_t n = as_list(self)->size_;
    py::Ref items = py::check(PyList_New(n));
    for (std::int32_t i = 0; i < n; ++i) PyList_SET_ITEM(items.get(), i, Py_NewRef(list_item(self, i)));
    return items;
}

PyObject* list_str(PyObject* self) {
    return py::entry([&] { return py::check(PyObject_Str(as_python_list(self).get())); });
}

PyObject* list_repr(PyObject* self) {
    return py::entry([&] { return py::check(PyObject_Repr(as_python_list(self).get())); });
}

constexpr char kListPickleMessage[] = "self.list_ cannot be converted to a Python object for pickling";

PyMethodDef list_methods[] = {
    QVX_PICKLE_REFUSAL(kListPickleMessage),
    {nullptr, nullptr, 0, nullptr},
};

PySequenceMethods list_sequence = {list_length};
PyMappingMethods list_mapping = {list_length, list_subscript, nullptr};
PyNumberMethods list_number = [] {
    PyNumberMethods methods{};
    methods.nb_add = list_add_operator;
    methods.nb_inplace_add = list_inplace_add;
    return methods;
}();

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(ListObject);
    t.tp_new = list_tp_new;
    t.tp_init = list_init;
    t.tp_dealloc = list_dealloc;
    t.tp_as_sequence = &list_sequence;
    t.tp_as_mapping = &list_mapping;
    t.tp_as_number = &list_number;
    t.tp_str = list_str;
    t.tp_repr = list_repr;
    t.tp_methods = list_methods;
}

py::Ref append_safe(const py::Call& call) {
    make_append_safe(call[0]);
    return py::Ref::borrow(Py_None);
}

py::Ref update_safe(const py::Call& call) {
    make_update_safe(call[0]);
    return py::Ref::borrow(Py_None);
}

void bind(ClassBinder& b) {
    b.method({"_make_append_safe", "self", append_safe});
    b.method({"_make_update_safe", "self", update_safe});
}

}  // namespace

ClassDef list_class{"quorvexpy.List", Listing::plain, nullptr, configure, bind};

}  // namespace qvx
