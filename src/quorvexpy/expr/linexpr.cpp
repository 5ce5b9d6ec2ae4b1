// LinExpr: terms (coefficient, variable) in insertion order plus a constant.
#include "expr/support.hpp"
#include "py/args.hpp"
#include "expr/text.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "classes/doc_text.hpp"
#include "py/compat.hpp"
#include "terms/block_memory.hpp"
#include "terms/list.hpp"
#include "terms/object_pool.hpp"
#include "classes/classes.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace qvx {

namespace {

LinExprObject* lin(PyObject* self) {
    require_initialised(self);
    return as_linexpr(self);
}

bool exact(PyObject* self) { return Py_IS_TYPE(self, &linexpr_class.type); }

// Appends a coefficient object (a float) and its variable; the two Lists stay in step.
void push_term(PyObject* self, PyObject* coeff, PyObject* var) {
    list_add(as_linexpr(self)->coeffs_, coeff);
    list_add(as_linexpr(self)->vars_, var);
}

// Coefficient floats by value. A model repeats a few coefficients over many rows (a step, its negation, a weight):
// one shared object per value saves making and releasing a float for each term. Direct-mapped on the value's bits
// (so 0.0 and -0.0, or two NaNs, are never confused); a new value takes its slot over.
class FloatCache {
public:
    py::Ref get(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Slot& slot = slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kLog2Slots)];
        if (slot.object && slot.bits == bits) return py::Ref::borrow(slot.object);
        py::Ref made = py::check(PyFloat_FromDouble(value));
        Py_XSETREF(slot.object, Py_NewRef(made.get()));
        slot.bits = bits;
        return made;
    }

private:
    struct Slot {
        std::uint64_t bits = 0;
        PyObject* object = nullptr;
    };
    static constexpr int kLog2Slots = 6;
    Slot slots_[1 << kLog2Slots];
};

py::Ref float_object(double value) {
    if (value == 1.0) return py::Ref::borrow(cached().one);
    if (value == -1.0) return py::Ref::borrow(cached().minus_one_float);
    static auto* floats = new FloatCache();  // the module's for the process, like the other cached objects
    return floats->get(value);
}

py::Ref get_constant(PyObject* self) {
    if (exact(self)) return py::check(PyFloat_FromDouble(lin(self)->constant_));
    return call_method(self, cached().s_getConstant);
}

void add_constant(PyObject* self, PyObject* c) {
    py::Ref current = py::check(PyFloat_FromDouble(lin(self)->constant_));
    py::Ref sum = py::check(PyNumber_Add(current.get(), c));
    lin(self)->constant_ = to_float(sum.get());
}

void call_add_constant(PyObject* self, PyObject* c) {
    if (exact(self)) return add_constant(self, c);
    call_method(self, cached().s_addConstant, c);
}

// Reads item i of a sequence argument: exact lists and tuples and float arrays directly, others by subscript. Without
// `sized`, the argument need only be indexable: its length is not asked, and an item past the end is the
// subscript's own IndexError.
class Items {
public:
    explicit Items(PyObject* seq, bool sized = true) : seq_(seq) {
        if (PyList_CheckExact(seq) || PyTuple_CheckExact(seq)) {
            fast_ = PySequence_Fast_ITEMS(seq);
            size_ = PySequence_Fast_GET_SIZE(seq);
        } else if (PyArray_Check(seq) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(seq)) == 1 &&
                   is_real_type(PyArray_TYPE(reinterpret_cast<PyArrayObject*>(seq)))) {
            // A numeric array is read as float64 once: its items convert to the same values one by one.
            doubles_ = float_array(seq, 0, 0, NPY_ARRAY_IN_ARRAY);
            size_ = PyArray_DIM(as_doubles(), 0);
        } else if (sized) {
            size_ = PyObject_Length(seq);
            if (size_ < 0) throw py::PythonError();
        }
    }
    Py_ssize_t size() const { return size_; }
    py::Ref get(Py_ssize_t i) const {
        if (fast_ && i < size_) return py::Ref::borrow(fast_[i]);
        if (doubles_ && i < size_)
            return py::check(PyFloat_FromDouble(static_cast<const double*>(PyArray_DATA(as_doubles()))[i]));
        if (PySequence_Check(seq_) && Py_TYPE(seq_)->tp_as_sequence->sq_item)
            return py::check(PySequence_GetItem(seq_, i));
        py::Ref index = py::check(PyLong_FromSsize_t(i));
        return py::check(PyObject_GetItem(seq_, index.get()));
    }

private:
    static bool is_real_type(int type) {
        return PyTypeNum_ISBOOL(type) || PyTypeNum_ISINTEGER(type) || PyTypeNum_ISFLOAT(type);
    }
    PyArrayObject* as_doubles() const { return reinterpret_cast<PyArrayObject*>(doubles_.get()); }

    PyObject* seq_;
    PyObject** fast_ = nullptr;
    py::Ref doubles_;
    Py_ssize_t size_ = 0;
};

void add_terms(PyObject* self, PyObject* coeffs, PyObject* vars) {
    lin(self);
    if (is_term_sequence(coeffs)) {
        const Items cs(coeffs), vs(vars, false);
        for (Py_ssize_t i = 0; i < cs.size(); ++i) {
            py::Ref c = cs.get(i);
            if (equals_zero(c.get())) continue;
            py::Ref v = vs.get(i);
            if (!is_var(v.get())) raise_quorvex_message("Expect a list of var");
            // A float coefficient is stored as given; anything else as its float value.
            if (PyFloat_CheckExact(c.get())) {
                push_term(self, c.get(), v.get());
            } else {
                linexpr_addterm(self, to_float(c.get()), v.get());
            }
        }
        return;
    }
    if (!is_var(vars)) raise_quorvex_message("Expect a var");
    if (equals_zero(coeffs)) return;
    linexpr_addterm(self, to_float(coeffs), vars);
}

void call_add_terms(PyObject* self, PyObject* coeffs, PyObject* vars) {
    if (exact(self)) return add_terms(self, coeffs, vars);
    call_method(self, cached().s_addTerms, coeffs, vars);
}

void reset(PyObject* self, std::int32_t reserve = 0) {
    LinExprObject* e = as_linexpr(self);
    py::Ref coeffs = list_new(reserve);
    py::Ref vars = list_new(reserve);
    Py_XSETREF(e->coeffs_, coeffs.release());
    Py_XSETREF(e->vars_, vars.release());
    e->constant_ = 0.0;
}

void copy_from(PyObject* self, PyObject* other) {
    LinExprObject* source = lin(other);
    py::Ref coeffs = list_copy(source->coeffs_);
    py::Ref vars = list_copy(source->vars_);
    Py_SETREF(as_linexpr(self)->coeffs_, coeffs.release());
    Py_SETREF(as_linexpr(self)->vars_, vars.release());
    call_add_constant(self, get_constant(other).get());
}

int linexpr_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        static const py::Signature* signature = new py::Signature("arg1, arg2");
        static PyObject* defaults = py::check(Py_BuildValue("(iO)", 0, Py_None)).release();
        PyObject* arg[2];
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, arg);
        reset(self);
        if (arg[1] != Py_None) return call_add_terms(self, arg[0], arg[1]);
        if (is_var(arg[0])) return call_add_terms(self, cached().one, arg[0]);
        if (is_linexpr(arg[0])) return copy_from(self, arg[0]);
        if (PyList_Check(arg[0]) || PyTuple_Check(arg[0]) || PyArray_Check(arg[0]))
            return add_pairs(self, arg[0], false, call_add_terms);
        py::Ref value = py::check(PyNumber_Float(arg[0]));
        as_linexpr(self)->constant_ = PyFloat_AS_DOUBLE(value.get());
    });
}

int linexpr_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_linexpr(self)->coeffs_);
    Py_VISIT(as_linexpr(self)->vars_);
    return 0;
}

int linexpr_clear(PyObject* self) {
    Py_CLEAR(as_linexpr(self)->coeffs_);
    Py_CLEAR(as_linexpr(self)->vars_);
    return 0;
}

// LinExpr objects of the class itself kept for reuse: every operator makes one or more and drops them again. Spares
// kept Lists that nothing else held, emptied in place with their vectors' own slots: a reused one saves the five
// allocations of a new object (the object, two Lists, two vectors). Shells lost their Lists (others shared them):
// a sum that shares its operand's terms takes one.
struct KeptExpressions {
    ObjectPool<64> spares;
    ObjectPool<64> shells;
};

KeptExpressions& kept() {
    static KeptExpressions instance;
    return instance;
}

bool keep_spare(PyObject* self) noexcept {
    LinExprObject* e = as_linexpr(self);
    if (kept().spares.full() || !e->coeffs_ || !e->vars_) return false;
    if (!list_recycle(e->coeffs_) || !list_recycle(e->vars_)) return false;
    e->constant_ = 0.0;
    // Releasing the entries may have run code that filled the pool meanwhile.
    return kept().spares.keep(self);
}

// A spare with room for `reserve` terms (a new reference), or null.
PyObject* take_spare(std::int32_t reserve) noexcept {
    PyObject* next = kept().spares.next();
    if (!next || list_room(as_linexpr(next)->coeffs_) < reserve) return nullptr;
    return kept().spares.take();
}

// A LinExpr of the class without Lists and with constant 0.
py::Ref linexpr_shell() {
    if (PyObject* shell = kept().shells.take()) {
        as_linexpr(shell)->constant_ = 0.0;
        return py::Ref::steal(shell);
    }
    PyTypeObject* t = &linexpr_class.type;
    py::Ref self = py::check(t->tp_alloc(t, 0));
    // Its only references go to Lists, which the collector does not follow: a LinExpr can never be part of a cycle
    // the collector could find, and tracking the temporaries of every operator only makes each collection longer.
    PyObject_GC_UnTrack(self.get());
    return self;
}

// A LinExpr made with its Lists and their first slots in one block of block_alloc: a matrix operation makes a
// million expressions and drops as many, and the interpreter's allocator hands the pages of each such wave back to
// the system, to fault them in afresh for the next one. The object gets the collector's header
// that the interpreter's own allocation gives an untracked object (zeroed), checked once against the size the
// interpreter counts for one; it is never tracked, so the collector never reads more of it. Where the check fails
// (or the build traces references, or the release is not one of 3.11 to 3.13, whose collector header is two words
// that read zero when untracked), expressions are made the interpreter's way.
// Blocks hold a few terms: a longer expression keeps its entries in vectors of their own anyway.
constexpr std::int32_t kBlockTerms = 32;
constexpr std::int32_t kCollectorHeader = 16;

bool heap_blocks_fit() {
#if defined(Py_TRACE_REFS) || defined(Py_GIL_DISABLED) || PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030E0000
    return false;
#else
    const unsigned long flags = linexpr_class.type.tp_flags;
    if (!(flags & Py_TPFLAGS_HAVE_GC) || (flags & Py_TPFLAGS_MANAGED_DICT) ||
        linexpr_class.type.tp_basicsize != static_cast<Py_ssize_t>(sizeof(LinExprObject)))
        return false;
    py::Ref probe = linexpr_shell();
    const std::size_t counted = py::size_of(probe.get());
    return counted == sizeof(LinExprObject) + kCollectorHeader;
#endif
}

ListBlock* block_after(PyObject* self) {
    static_assert(sizeof(LinExprObject) % alignof(ListBlock) == 0);
    return reinterpret_cast<ListBlock*>(reinterpret_cast<char*>(self) + sizeof(LinExprObject));
}

py::Ref linexpr_block(std::int32_t reserve) {
    const std::size_t bytes = kCollectorHeader + sizeof(LinExprObject) + list_block_bytes(2, reserve);
    static_assert(kCollectorHeader + sizeof(LinExprObject) + sizeof(ListBlock) +
                      2 * (sizeof(ListObject) + sizeof(ObjectVector) + kBlockTerms * sizeof(PyObject*)) <=
                  kLargestBlock);
    char* memory = static_cast<char*>(block_alloc(bytes));
    if (!memory) throw std::bad_alloc();
    std::memset(memory, 0, kCollectorHeader);
    PyObject* self = block_object_init(memory + kCollectorHeader, &linexpr_class.type);
    PyObject* lists[2];
    list_block_init(block_after(self), kCollectorHeader + sizeof(LinExprObject), 2, reserve, lists);
    *as_linexpr(self) = LinExprObject{*self, lists[0], lists[1], 0.0, true};
    return py::Ref::steal(self);
}

void linexpr_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    const bool own_class = Py_IS_TYPE(self, &linexpr_class.type);
    if (own_class && keep_spare(self)) return;
    LinExprObject* e = as_linexpr(self);
    if (own_class && e->in_block_ && e->coeffs_ && e->vars_) {
        PyObject* const lists[] = {e->coeffs_, e->vars_};
        if (list_block_drop(block_after(self), lists, 2)) return;
    }
    linexpr_clear(self);
    if (own_class && as_linexpr(self)->in_block_) return list_block_release_owner(block_after(self));
    if (own_class && kept().shells.keep(self)) return;
    Py_TYPE(self)->tp_free(self);
}

// The value of a variable at the current solution, read by name (one solver read).
py::Ref solution_value(PyObject* var, PyObject* x_name) { return call_method(var, cached().s_getAttr, x_name); }

PyObject* linexpr_str(PyObject* self) {
    return py::entry([&] {
        LinExprObject* e = lin(self);
        std::string s;
        const Py_ssize_t n = term_count(self);
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::Ref var = py::Ref::borrow(list_at(e->vars_, i));
            py::Ref name = handle_name(var.get(), cached().s_VarName);
            py::Ref coeff = py::Ref::borrow(list_at(e->coeffs_, i));
            term_to_str(s, coeff.get(), name.get());
        }
        py::Ref constant = py::check(PyFloat_FromDouble(e->constant_));
        term_to_str(s, constant.get(), Py_None);
        return frame_terms("LinExpr", s);
    });
}

PyObject* linexpr_repr(PyObject* self) {
    if (exact(self)) return linexpr_str(self);
    return py::entry([&] { return call_method(self, cached().s_str); });
}

PyObject* linexpr_iadd(PyObject* self, PyObject* other) {
    return py::entry([&] {
        if (!add_to_linear_part(self, other)) raise_operands("unsupport operation +=", self, other);
        return py::Ref::borrow(self);
    });
}

PyObject* linexpr_isub(PyObject* self, PyObject* other) { return subtract_in_place(self, other, linexpr_iadd); }

PyObject* linexpr_imul(PyObject* self, PyObject* other) {
    return py::entry([&] {
        LinExprObject* e = lin(self);
        if (!is_number(other)) raise_operands("unsupport operation *=", self, other);
        // Every product is formed before the expression changes, so a refused factor leaves it as it was.
        py::Ref factor_object = real_value(other);
        const double factor = to_float(factor_object.get());
        py::Ref constant = py::check(PyFloat_FromDouble(e->constant_));
        py::Ref product = py::check(PyNumber_InPlaceMultiply(constant.get(), factor_object.get()));
        const double scaled = to_float(product.get());
        py::Ref coeffs = list_copy(e->coeffs_);
        list_imul(coeffs.get(), factor);
        Py_SETREF(e->coeffs_, coeffs.release());
        e->constant_ = scaled;
        return py::Ref::borrow(self);
    });
}

// Members --------------------------------------------------------------------------------------------------------

py::Ref m_add_terms(const py::Call& call) {
    add_terms(call[0], call[1], call[2]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_add(const py::Call& call) {
    py::check_argument(call[1], &linexpr_class.type, "expr");
    const double mult = py::to_double(call[2]);
    if (mult == 0.0) return py::Ref::borrow(Py_None);
    if (call[1] == Py_None) py::raise(PyExc_TypeError, "Argument `expr` cannot be None");
    linexpr_addexpr(call[0], mult, call[1]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_get_coeff(const py::Call& call) {
    return py::Ref::borrow(list_at(lin(call[0])->coeffs_, py::to_int(call[1])));
}

py::Ref m_get_var(const py::Call& call) {
    return py::Ref::borrow(list_at(lin(call[0])->vars_, py::to_int(call[1])));
}

py::Ref m_get_value(const py::Call& call) {
    PyObject* self = call[0];
    LinExprObject* e = lin(self);
    py::Ref value = py::check(PyFloat_FromDouble(e->constant_));
    const Py_ssize_t n = term_count(self);
    if (n == 0) return value;
    py::Ref x_name = qvx_attr_name("X");
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref var = py::Ref::borrow(list_at(e->vars_, i));
        py::Ref x = solution_value(var.get(), x_name.get());
        py::Ref coeff = py::Ref::borrow(list_at(e->coeffs_, i));
        py::Ref term = py::check(PyNumber_Multiply(coeff.get(), x.get()));
        value = py::check(PyNumber_Add(value.get(), term.get()));
    }
    return value;
}

py::Ref m_add_constant(const py::Call& call) {
    add_constant(call[0], call[1]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_get_constant(const py::Call& call) { return py::check(PyFloat_FromDouble(lin(call[0])->constant_)); }

py::Ref m_size(const py::Call& call) { return py::check(PyLong_FromLong(list_size(lin(call[0])->coeffs_))); }

py::Ref m_clear(const py::Call& call) {
    LinExprObject* e = lin(call[0]);
    list_clear(e->coeffs_);
    list_clear(e->vars_);
    e->constant_ = 0.0;
    return py::Ref::borrow(Py_None);
}

py::Ref m_remove(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* item = call[1];
    LinExprObject* e = lin(self);
    if (PyLong_Check(item)) {
        list_remove(e->coeffs_, item);
        list_remove(e->vars_, item);
    } else if (is_var(item)) {
        py::Ref positions = matching_positions(e->vars_, item);
        if (PyList_GET_SIZE(positions.get()) > 0) {
            list_remove(e->coeffs_, positions.get());
            list_remove(e->vars_, positions.get());
        }
    } else {
        py::raise(PyExc_TypeError, "Argument `item` should be an integer or Var");
    }
    return py::Ref::borrow(Py_None);
}

PyNumberMethods linexpr_number = [] {
    PyNumberMethods m{};
    m.nb_inplace_add = linexpr_iadd;
    m.nb_inplace_subtract = linexpr_isub;
    m.nb_inplace_multiply = linexpr_imul;
    return m;
}();

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(LinExprObject);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_init = linexpr_init;
    t.tp_traverse = linexpr_traverse;
    t.tp_clear = linexpr_clear;
    t.tp_dealloc = linexpr_dealloc;
    t.tp_str = linexpr_str;
    t.tp_repr = linexpr_repr;
    t.tp_as_number = &linexpr_number;
    t.tp_doc = "Linear expression: a sum of coefficient times variable terms plus a constant.";
}

void bind(ClassBinder& b) {
    b.undocument_slots();
    set_doc(b.method({"addTerms", "self, coeffs, vars", m_add_terms}),
            {"addTerms(coeffs, vars)", "Add one term or a list of terms to the expression.",
             "coeffs: a coefficient, or a list of coefficients.\nvars: a variable, or a list of variables.",
             "expr.addTerms([1.0, 2.0], [x, y])"});
    py::Ref one = py::check(Py_BuildValue("(d)", 1.0));
    set_doc(b.method({"add", "self, expr, mult", m_add}, one.get()),
            {"add(expr, mult=1.0)", "Add a linear expression times a multiplier.",
             "expr: the linear expression to add.\nmult: the multiplier, 1.0 by default.", "expr.add(x + y, 2.0)"});
    set_doc(b.method({"getCoeff", "self, index", m_get_coeff}),
            {"getCoeff(index)", "Obtain the coefficient of the term at a position.", "index: the term position."});
    set_doc(b.method({"getVar", "self, index", m_get_var}),
            {"getVar(index)", "Obtain the variable of the term at a position.", "index: the term position."});
    set_doc(b.method({"getValue", "self", m_get_value}),
            {"getValue()", "Obtain the value of the expression at the current solution."});
    set_doc(b.method({"addConstant", "self, c", m_add_constant}),
            {"addConstant(c)", "Add a constant to the expression.", "c: the constant."});
    set_doc(b.method({"getConstant", "self", m_get_constant}),
            {"getConstant()", "Obtain the constant of the expression."});
    set_doc(b.method({"size", "self", m_size}), {"size()", "Obtain the number of terms of the expression."});
    set_doc(b.method({"clear", "self", m_clear}), {"clear()", "Remove every term and set the constant to 0."});
    set_doc(b.method({"remove", "self, item", m_remove}),
            {"remove(item)", "Remove the term at a position, or every term of a variable.",
             "item: a term position or a variable."});
}

}  // namespace

ClassDef linexpr_class{"quorvexpy.LinExpr", Listing::documented, &operand_class.type, configure, bind,
                       "LinExpr(arg1=0, arg2=None): a linear expression from a constant, a variable, a coefficient "
                       "and a variable, lists of coefficients and variables, a list of (coefficient, variable) pairs "
                       "or another linear expression."};

py::Ref linexpr_new(double constant, std::int32_t reserve) {
    if (PyObject* spare = take_spare(reserve)) {
        as_linexpr(spare)->constant_ = constant;
        return py::Ref::steal(spare);
    }
    static const bool use_blocks = heap_blocks_fit();
    if (use_blocks && reserve <= kBlockTerms) {
        py::Ref self = linexpr_block(reserve);
        as_linexpr(self.get())->constant_ = constant;
        return self;
    }
    py::Ref self = linexpr_shell();
    reset(self.get(), reserve);
    as_linexpr(self.get())->constant_ = constant;
    return self;
}

py::Ref linexpr_sharing(PyObject* source) {
    py::Ref self = linexpr_shell();
    LinExprObject* e = as_linexpr(self.get());
    e->coeffs_ = list_copy(as_linexpr(source)->coeffs_).release();
    e->vars_ = list_copy(as_linexpr(source)->vars_).release();
    return self;
}

void linexpr_addterm(PyObject* self, double coeff, PyObject* var) {
    if (coeff == 0.0) return;
    lin(self);
    push_term(self, float_object(coeff).get(), var);
}

namespace {

// Appends mult times each coefficient of `source` (read by position: it may be `target` itself, growing).
void append_scaled(PyObject* target, PyObject* source, double mult) {
    for (std::int32_t i = 0, n = list_size(source); i < n; ++i) {
        py::Ref scaled = scaled_coefficient(mult, list_item(source, i));
        list_add(target, scaled.get());
    }
}

}  // namespace

py::Ref scaled_coefficient(double mult, PyObject* c) {
    // For a float coefficient the interpreter's product is the product of the doubles.
    if (PyFloat_CheckExact(c)) return float_object(mult * PyFloat_AS_DOUBLE(c));
    py::Ref factor = py::check(PyFloat_FromDouble(mult));
    return py::check(PyNumber_Multiply(factor.get(), c));
}

void linexpr_addexpr(PyObject* self, double mult, PyObject* other) {
    if (mult == 0.0) return;
    LinExprObject* e = lin(self);
    LinExprObject* source = lin(other);
    // Joining reads the other Lists without changing them (also when `other` is `self`); scaled coefficients are
    // appended one by one.
    py::Ref coeffs = py::Ref::borrow(source->coeffs_);
    py::Ref vars = py::Ref::borrow(source->vars_);
    double constant = source->constant_;
    if (mult == 1.0) {
        py::Ref joined_coeffs = list_join(e->coeffs_, coeffs.get());
        Py_SETREF(e->coeffs_, joined_coeffs.release());
    } else {
        append_scaled(e->coeffs_, coeffs.get(), mult);
        constant *= mult;
    }
    py::Ref joined_vars = list_join(e->vars_, vars.get());
    Py_SETREF(e->vars_, joined_vars.release());
    e->constant_ = constant + e->constant_;
}

bool is_term_sequence(PyObject* coeffs) {
    return PyList_Check(coeffs) || PyTuple_Check(coeffs) || PyObject_TypeCheck(coeffs, &list_class.type) ||
           PyArray_Check(coeffs);
}

py::Ref matching_positions(PyObject* handles, PyObject* item) {
    py::Ref positions = py::check(PyList_New(0));
    const std::int32_t n = list_size(handles);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!same_handle(list_item(handles, i), item)) continue;
        py::Ref position = py::check(PyLong_FromLong(i));
        py::check_status(PyList_Append(positions.get(), position.get()));
    }
    return positions;
}

bool same_handle(PyObject* handle, PyObject* other) {
    if ((Py_IS_TYPE(handle, &var_class.type) || Py_IS_TYPE(handle, &psdvar_class.type)) &&
        PyObject_TypeCheck(other, Py_TYPE(handle))) {
        const HandleObject* a = as_handle(handle);
        const HandleObject* b = as_handle(other);
        return a->mdl_ == b->mdl_ && a->index_ == b->index_;
    }
    py::Ref same = call_method(handle, cached().s_sameAs, other);
    return py::check_status(PyObject_IsTrue(same.get())) == 1;
}

}  // namespace qvx
