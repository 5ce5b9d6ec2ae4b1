// The model-building operations shared by the building methods of Model: merged term arrays for the library,
// bound shifting, the row handles, and the internal operations that add rows of each kind. Everything runs with the
// interpreter lock held and fails by throwing py::PythonError.
#pragma once

#include "model/model.hpp"
#include "py/ref.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvx::build {

// A model's fields and its library pointer for one building call (QuorvexError when it is disposed or busy).
struct Target {
    PyObject* self;
    ModelObject* model;
    ModelCore* core;
    QVXmodel* mdl;
};
Target target(PyObject* self);

// The value of QVX.INFINITY, read at each use.
double infinity();

// The library index of a variable handle of `core`'s model: exact handles read directly (a handle of another model
// is refused), anything else through its `index` property.
std::int32_t var_index(ModelCore* core, PyObject* var);

// Linear rows in the library's row array format: entries ascending by variable index within a row, repeated
// variables summed, zero sums kept. `starts` has one entry per row (no closing entry).
struct Rows {
    std::vector<int> starts;
    std::vector<int> indices;
    std::vector<double> values;
    int count() const { return static_cast<int>(indices.size()); }
};

// (index, coefficient) terms appended to `rows` as one row: sorted by index (stable), equal indices summed.
using Term = std::pair<int, double>;
void append_merged(std::vector<Term>& terms, Rows& rows);

// Appends the merged terms of a LinExpr (an instance of the class or a subclass) as one row; TypeError "Expect a
// LinExpr" for anything else. Returns the expression's constant.
double append_row(ModelCore* core, PyObject* linexpr, Rows& rows);
// The same with the caller's vector for the row's terms, for callers that append many rows.
double append_row(ModelCore* core, PyObject* linexpr, Rows& rows, std::vector<Term>& scratch);
// The constant of a LinExpr (its getConstant for a subclass).
double linexpr_constant(PyObject* linexpr);

// Quadratic terms in the library's arrays: term k is values[k] * x[rows[k]] * x[cols[k]].
struct QuadTerms {
    std::vector<int> rows, cols;
    std::vector<double> values;
    int count() const { return static_cast<int>(values.size()); }
};
// The quadratic terms of a QuadExpr as it holds them (var1, var2, coefficient).
QuadTerms quadratic_terms(ModelCore* core, PyObject* quadexpr);

// Whether a name stands for no name: None or the empty text.
bool is_blank_name(PyObject* name);

// `_dec_bound` of one side for many rows: the side and QVX.INFINITY read once. Shifting gives exactly
// +-QVX.INFINITY for a side at least that large, otherwise bound - constant; an open side (None) is not shifted.
class SideShift {
public:
    explicit SideShift(PyObject* bound);
    // With QVX.INFINITY as the caller read it.
    SideShift(PyObject* bound, double inf);
    bool open() const { return open_; }
    double operator()(double constant) const;

private:
    bool open_;
    double value_ = 0.0, inf_ = 0.0;
};

// The two sides of a range row: both shifted by `_dec_bound`, one open side made +-QVX.INFINITY; TypeError when both
// are open.
std::pair<double, double> row_sides(PyObject* lb, PyObject* ub, double constant);

// `_addConstrObject`: one new Constr, QConstr and PsdConstr handle for the row just added.
void add_constr_object(const Target& t);

// `_addConstr`: one linear range row from a LinExpr; returns the new Constr.
py::Ref add_constr(PyObject* self, PyObject* linexpr, PyObject* lb, PyObject* ub, PyObject* name);
// `_addConstrs`: a block of linear range rows in one library call (the same two sides for every row, each shifted by
// its expression's constant); returns the list of new Constr handles.
py::Ref add_constrs(PyObject* self, PyObject* linexprs, PyObject* lb, PyObject* ub, PyObject* names);
// A block of linear range rows in one library call, with their handles; returns the position of the first new
// Constr in the model's list. `lower`, `upper` (one per row, or null for open sides) and `names` (one per row) as
// QVXaddrangeconstrs takes them.
Py_ssize_t add_row_block(const Target& t, const Rows& rows, const double* lower, const double* upper,
                         const char** names);
// `_addQConstr` and `_addMQConstr`.
py::Ref add_qconstr(PyObject* self, PyObject* quadexpr, PyObject* lb, PyObject* ub, PyObject* name);
py::Ref add_mqconstr(PyObject* self, PyObject* mquadexpr, PyObject* lb, PyObject* ub, PyObject* name);
// `_addPsdConstr`.
py::Ref add_psdconstr(PyObject* self, PyObject* psdexpr, PyObject* lb, PyObject* ub, PyObject* name);
// `_addVars`: the new variables as a numpy object array of `shape`.
py::Ref add_vars(PyObject* self, PyObject* shape, PyObject* subscripts, PyObject* lb, PyObject* ub, PyObject* obj,
                 PyObject* vtype, PyObject* name);

// The entries of a square coefficient matrix C (numpy array or scipy sparse matrix) appended as the library stores
// them: row-major positions of the lower triangle of (C + C')/2, repeated sparse entries summed, each position once.
void append_matrix_entries(PyObject* matrix, std::vector<int>& positions, std::vector<double>& values);

// The text of a subscript written as a list with every blank removed: (1, 'a b') gives "[1,'ab']".
std::string subscript_text(PyObject* items);

// The last handle of one of the model's lists (a new reference).
py::Ref last_handle(PyObject* list);

// Appends the handle of the object at the end of one of the model's lists and returns it.
py::Ref append_handle(const Target& t, PyObject* list, HandleKind kind);

// numpy.array of items start .. end-1 (at least one) of a list of handles: a one-dimensional object array, made
// without numpy's probing of every item for the array protocols.
py::Ref object_array(PyObject* list, Py_ssize_t start, Py_ssize_t end);

// Model.addConstr(tconstr, name) looked up by name, so an override is honoured.
py::Ref call_add_constr(PyObject* self, PyObject* tconstr, PyObject* name);

// Throws QuorvexError "Invalid sense `<sense>`", with a note naming the senses there are.
[[noreturn]] void invalid_sense(PyObject* sense);

// Throws OverflowError when a count does not fit the library's 32-bit ints.
int checked_count(std::size_t n, const char* what);

}  // namespace qvx::build

namespace qvx::build {

// numpy.<name>, through the module's own import of numpy.
py::Ref numpy_attr(const char* name);

// The new row handles of a matrix comparison as a numpy array of the comparison's shape (a 0-d array for shape ()).
py::Ref handle_array(PyObject* handles, PyObject* shape);

}  // namespace qvx::build
