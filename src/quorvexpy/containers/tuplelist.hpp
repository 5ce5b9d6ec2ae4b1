// tuplelist: a list of equal-width rows (tuples or lists, or all scalars) answering wildcard pattern queries from a
// per-position index that the first query builds and every change of rows drops. tupledict and multidict build on
// the operations below; the class itself is defined in tuplelist.cpp, the query engine in query.cpp.
#pragma once

#include "py/ref.hpp"

#include <functional>

namespace qvx {

struct TuplelistObject {
    PyListObject list;
    PyObject* tuple_index_;  // list of one dict per row position (field value -> ascending row numbers), or None
    PyObject* wildcard_;     // str or None
    // Whether tuple_index_ is the engine's own build, set only by a query that installs one. An index stored from
    // outside (the property, a restored state) is not trusted to describe the rows: the next query builds its own.
    bool own_index;
};

inline TuplelistObject* as_tuplelist(PyObject* object) { return reinterpret_cast<TuplelistObject*>(object); }
bool is_tuplelist(PyObject* object);

// A row is a tuple row when it is a tuple or a list (subtypes included); any other item is a scalar row.
inline bool is_tuple_row(PyObject* row) { return PyTuple_Check(row) || PyList_Check(row); }

// A new empty tuplelist with the wildcard "*" and no index.
py::Ref tuplelist_new();
// A new tuplelist holding the items of the sequence `rows`, each checked against the first (the constructor).
py::Ref tuplelist_from(PyObject* rows);
// The row-shape check: `row` against the first row of `self`, or against `ref` while `self` is empty.
void check_row(PyObject* self, PyObject* row, PyObject* ref);
// Appends a row after the shape check; the index is dropped.
void tuplelist_append(PyObject* self, PyObject* row);
void drop_index(PyObject* self) noexcept;

// The query engine. Calls `take` with each row that matches `query` (a tuple of elements, or None), in ascending row
// order, until it returns false.
void for_each_match(PyObject* self, PyObject* query, const std::function<bool(PyObject* row)>& take);
// `_select`: a new tuplelist of the matching rows.
py::Ref select_rows(PyObject* self, PyObject* query);

}  // namespace qvx
