// Linear rows for the library: merged row arrays, bound shifting, the shared row handles, and the single and block
// row additions.
#include "modelbuild/build.hpp"

#include "expr/support.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace qvx::build {

namespace {

// The terms of a LinExpr in insertion order: the Lists directly for the exact class, `size`, `getCoeff` and
// `getVar` by name for a subclass.
void read_terms(ModelCore* core, PyObject* expr, std::vector<Term>& terms) {
    if (Py_IS_TYPE(expr, linexpr_type())) {
        require_initialised(expr);
        const LinExprObject* e = as_linexpr(expr);
        const std::int32_t n = list_size(e->coeffs_);
        terms.reserve(n);
        for (std::int32_t i = 0; i < n; ++i) {
            const double c = to_float(list_item(e->coeffs_, i));
            terms.emplace_back(var_index(core, list_item(e->vars_, i)), c);
        }
        return;
    }
    const Py_ssize_t n = term_count(expr);
    std::vector<double> coeffs(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref position = py::check(PyLong_FromSsize_t(i));
        coeffs[i] = to_float(call_method(expr, cached().s_getCoeff, position.get()).get());
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref position = py::check(PyLong_FromSsize_t(i));
        terms.emplace_back(var_index(core, call_method(expr, cached().s_getVar, position.get()).get()), coeffs[i]);
    }
}

}  // namespace

namespace {

// Terms in ascending index order, equal indices in their order of insertion. A row written term by term is short:
// sorting it in place costs less than the buffer std::stable_sort allocates.
void sort_by_index(std::vector<Term>& terms) {
    const auto by_index = [](const Term& a, const Term& b) { return a.first < b.first; };
    if (std::is_sorted(terms.begin(), terms.end(), by_index)) return;
    if (terms.size() > 32) return std::stable_sort(terms.begin(), terms.end(), by_index);
    for (std::size_t i = 1; i < terms.size(); ++i) {
        const Term term = terms[i];
        std::size_t j = i;
        for (; j > 0 && terms[j - 1].first > term.first; --j) terms[j] = terms[j - 1];
        terms[j] = term;
    }
}

}  // namespace

void append_merged(std::vector<Term>& terms, Rows& rows) {
    sort_by_index(terms);
    rows.starts.push_back(rows.count());
    const std::size_t row_start = rows.indices.size();
    if (row_start == 0) {  // a first row takes its room at once; later rows grow the block as vectors do
        rows.indices.reserve(terms.size());
        rows.values.reserve(terms.size());
    }
    for (const Term& term : terms) {
        if (rows.indices.size() > row_start && rows.indices.back() == term.first) {
            rows.values.back() += term.second;
        } else {
            rows.indices.push_back(term.first);
            rows.values.push_back(term.second);
        }
    }
    checked_count(rows.indices.size(), "terms");
}

double linexpr_constant(PyObject* linexpr) {
    if (Py_IS_TYPE(linexpr, linexpr_type())) return as_linexpr(linexpr)->constant_;
    return to_float(call_method(linexpr, cached().s_getConstant).get());
}

double append_row(ModelCore* core, PyObject* linexpr, Rows& rows, std::vector<Term>& scratch) {
    if (!PyObject_TypeCheck(linexpr, linexpr_type())) py::raise(PyExc_TypeError, "Expect a LinExpr");
    scratch.clear();
    read_terms(core, linexpr, scratch);
    append_merged(scratch, rows);
    return linexpr_constant(linexpr);
}

double append_row(ModelCore* core, PyObject* linexpr, Rows& rows) {
    std::vector<Term> terms;
    return append_row(core, linexpr, rows, terms);
}

SideShift::SideShift(PyObject* bound) : SideShift(bound, bound == Py_None ? 0.0 : infinity()) {}

SideShift::SideShift(PyObject* bound, double inf) : open_(bound == Py_None), inf_(inf) {
    if (!open_) value_ = to_float(bound);
}

double SideShift::operator()(double constant) const {
    if (std::fabs(value_) >= inf_) return value_ >= 0 ? inf_ : -inf_;
    return value_ - constant;
}

std::pair<double, double> row_sides(PyObject* lb, PyObject* ub, double constant) {
    if (lb == Py_None && ub == Py_None)
        py::raise(PyExc_TypeError, "float() argument must be a string or a real number, not 'NoneType'");
    // QVX.INFINITY read once for both sides.
    const double inf = infinity();
    const SideShift lower(lb, inf), upper(ub, inf);
    return {lower.open() ? -inf : lower(constant), upper.open() ? inf : upper(constant)};
}

void add_constr_object(const Target& t) {
    append_handle(t, t.model->constrlist_, HandleKind::constr);
    append_handle(t, t.model->qconstrlist_, HandleKind::qconstr);
    append_handle(t, t.model->psdconstrlist_, HandleKind::psdconstr);
}

namespace {

// The buffers of one single-row addition. A row written term by term would otherwise pay four allocations and their
// release; the buffers are kept between rows, each call leasing them while it runs. A call that comes in while they
// are leased (a coefficient's __float__ may add a row) gets buffers of its own.
struct RowBuffers {
    Rows rows;
    std::vector<Term> terms;
};

class RowBuffersLease {
public:
    RowBuffersLease() {
        if (leased_) {
            own_ = std::make_unique<RowBuffers>();
            return;
        }
        leased_ = true;
        shared().rows.starts.clear();
        shared().rows.indices.clear();
        shared().rows.values.clear();
    }
    ~RowBuffersLease() {
        if (own_) return;
        leased_ = false;
        // A rare long row does not keep its room for every later one.
        if (shared().terms.capacity() > kKeptTerms) shared() = RowBuffers();
    }
    RowBuffersLease(const RowBuffersLease&) = delete;
    RowBuffersLease& operator=(const RowBuffersLease&) = delete;
    RowBuffers& get() { return own_ ? *own_ : shared(); }

private:
    static constexpr std::size_t kKeptTerms = 4096;
    static RowBuffers& shared() {
        static auto* buffers = new RowBuffers();  // the module's for the process, like its other caches
        return *buffers;
    }
    static inline bool leased_ = false;
    std::unique_ptr<RowBuffers> own_;
};

}  // namespace

py::Ref add_constr(PyObject* self, PyObject* linexpr, PyObject* lb, PyObject* ub, PyObject* name) {
    if (name == Py_None) py::raise(PyExc_TypeError, "expected bytes, NoneType found");
    // The default name, "", needs no encoding.
    const bool blank = PyUnicode_CheckExact(name) && PyUnicode_GET_LENGTH(name) == 0;
    py::Ref encoded = blank ? py::Ref() : str2chars(name);
    Target t = target(self);
    RowBuffersLease buffers;
    Rows& rows = buffers.get().rows;
    const double constant = append_row(t.core, linexpr, rows, buffers.get().terms);
    const auto [lower, upper] = row_sides(lb, ub, constant);
    solver::call(QVXaddrangeconstr(t.mdl, rows.count(), rows.indices.data(), rows.values.data(), lower, upper,
                                   blank ? "" : PyBytes_AS_STRING(encoded.get())));
    add_constr_object(t);
    return last_handle(t.model->constrlist_);
}

py::Ref add_constrs(PyObject* self, PyObject* linexprs, PyObject* lb, PyObject* ub, PyObject* names) {
    if (names == Py_None) py::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    // Each name's UTF-8 text as str2chars encodes it, kept by the str itself while `name_items` holds it.
    py::Ref name_items = py::check(PySequence_List(names));
    std::vector<const char*> name_ptrs(PyList_GET_SIZE(name_items.get()));
    for (std::size_t i = 0; i < name_ptrs.size(); ++i) {
        PyObject* name = PyList_GET_ITEM(name_items.get(), i);
        if (!PyUnicode_Check(name)) py::raise(PyExc_TypeError, "encoding without a string argument");
        Py_ssize_t size = 0;
        name_ptrs[i] = PyUnicode_AsUTF8AndSize(name, &size);
        if (!name_ptrs[i]) throw py::PythonError();
        if (std::strlen(name_ptrs[i]) != static_cast<std::size_t>(size))
            py::raise(PyExc_ValueError, "embedded null character");
    }

    Target t = target(self);
    py::Ref exprs = py::check(PySequence_Fast(linexprs, "expressions must be a sequence"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(exprs.get());
    if (static_cast<std::size_t>(n) != name_ptrs.size())
        py::raise(PyExc_ValueError, "names doesn't have enough elements");
    checked_count(n, "rows");
    Rows rows;
    rows.starts.reserve(n);
    std::vector<double> lower(lb == Py_None ? 0 : n), upper(ub == Py_None ? 0 : n);
    const SideShift lower_side(lb), upper_side(ub);
    std::vector<Term> terms;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double constant = append_row(t.core, PySequence_Fast_GET_ITEM(exprs.get(), i), rows, terms);
        if (!lower_side.open()) lower[i] = lower_side(constant);
        if (!upper_side.open()) upper[i] = upper_side(constant);
    }
    const Py_ssize_t first = add_row_block(t, rows, lb == Py_None ? nullptr : lower.data(),
                                           ub == Py_None ? nullptr : upper.data(), name_ptrs.data());
    return py::check(PyList_GetSlice(t.model->constrlist_, first, PyList_GET_SIZE(t.model->constrlist_)));
}

Py_ssize_t add_row_block(const Target& t, const Rows& rows, const double* lower, const double* upper,
                         const char** names) {
    const int n = checked_count(rows.starts.size(), "rows");
    solver::call(QVXaddrangeconstrs(t.mdl, n, rows.count(), rows.starts.data(), rows.indices.data(),
                                    rows.values.data(), lower, upper, names));
    const Py_ssize_t first = PyList_GET_SIZE(t.model->constrlist_);
    for (int i = 0; i < n; ++i) add_constr_object(t);
    return first;
}

}  // namespace qvx::build
