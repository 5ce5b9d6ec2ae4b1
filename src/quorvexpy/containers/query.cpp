// The pattern query engine of tuplelist. Each query element constrains one leading row position: the wildcard
// constrains nothing, a tuple or list gives alternatives, anything else a value. The per-position index maps field
// values to ascending row numbers; the lists of the constrained positions are intersected shortest first until
// checking the remaining candidates row by row is cheaper.
//
// The index is public (a property, pickled with the container). An index assigned from outside is replaced by a build
// of the engine's own before its first use; the engine's own may still have been edited in place or outdated by a
// change made through the list type's own methods, so it is checked where it is read, and when it does not describe
// the rows the way a build would, the query drops it and runs again on a fresh build.
#include "containers/tuplelist.hpp"

#include "py/error.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvx {

namespace {

using Row = std::int32_t;
using Rows = std::vector<Row>;

// Row numbers travel as 32-bit signed integers.
constexpr Py_ssize_t kRowLimit = 2000000000;

struct StaleIndex {};

Py_ssize_t row_count(PyObject* self) { return PyList_GET_SIZE(self); }

// Row i as it is now (user code run by a comparison may have shortened the list): null when it no longer exists.
py::Ref row_at(PyObject* self, Row i) {
    return i < row_count(self) ? py::Ref::borrow(PyList_GET_ITEM(self, i)) : py::Ref();
}

Py_ssize_t width_of(PyObject* row) { return is_tuple_row(row) ? Py_SIZE(row) : 1; }

PyObject* sequence_item(PyObject* sequence, Py_ssize_t i) {
    return PyTuple_Check(sequence) ? PyTuple_GET_ITEM(sequence, i) : PyList_GET_ITEM(sequence, i);
}

// Field j of a row: the row itself for a scalar row.
py::Ref field(PyObject* row, Py_ssize_t j) {
    if (!is_tuple_row(row)) return py::Ref::borrow(row);
    if (j >= Py_SIZE(row))
        py::raise(PyExc_IndexError, PyTuple_Check(row) ? "tuple index out of range" : "list index out of range");
    return py::Ref::borrow(sequence_item(row, j));
}

// The build makes up to one list per row and position, none of which can be part of a cycle; letting the cyclic
// collector run every few hundred of them makes the build several times slower when most field values are distinct.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable()) {}
    ~CollectorPause() {
        if (was_enabled_ && py::holds_interpreter()) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    int was_enabled_;
};

// One pass over the rows into a new index; the caller installs it only once it is complete.
py::Ref build_index(PyObject* self, Py_ssize_t width) {
    CollectorPause pause;
    py::Ref index = py::check(PyList_New(width));
    for (Py_ssize_t j = 0; j < width; ++j) PyList_SET_ITEM(index.get(), j, py::check(PyDict_New()).release());
    // Rows made by loops over a product of index sets repeat the same field object in consecutive rows; its list is
    // reused without a dictionary lookup (the same object is always the same dictionary entry).
    std::vector<py::Ref> last_key(static_cast<std::size_t>(width));
    std::vector<PyObject*> last_rows(static_cast<std::size_t>(width), nullptr);
    for (Py_ssize_t i = 0; i < row_count(self); ++i) {
        py::Ref row = py::Ref::borrow(PyList_GET_ITEM(self, i));
        py::Ref number = py::check(PyLong_FromSsize_t(i));
        for (Py_ssize_t j = 0; j < width; ++j) {
            py::Ref key = field(row.get(), j);
            const std::size_t slot = static_cast<std::size_t>(j);
            if (key.get() == last_key[slot].get()) {
                py::check_status(PyList_Append(last_rows[slot], number.get()));
                continue;
            }
            PyObject* dict = PyList_GET_ITEM(index.get(), j);
            PyObject* rows = PyDict_GetItemWithError(dict, key.get());
            if (rows) {
                py::check_status(PyList_Append(rows, number.get()));
            } else {
                if (PyErr_Occurred()) throw py::PythonError();
                py::Ref fresh = py::check(PyList_New(1));
                PyList_SET_ITEM(fresh.get(), 0, Py_NewRef(number.get()));
                py::check_status(PyDict_SetItem(dict, key.get(), fresh.get()));
                rows = fresh.get();
            }
            last_key[slot] = std::move(key);
            last_rows[slot] = rows;
        }
    }
    return index;
}

py::Ref current_index(PyObject* self, Py_ssize_t width) {
    TuplelistObject* list = as_tuplelist(self);
    if (list->tuple_index_ != Py_None && list->own_index) return py::Ref::borrow(list->tuple_index_);
    const Py_ssize_t rows = row_count(self);
    py::Ref index = build_index(self, width);
    // A hash or comparison that changed the rows during the build leaves this query with an index it checks as it
    // reads; it is not kept for the next one.
    if (row_count(self) == rows) {
        Py_SETREF(list->tuple_index_, Py_NewRef(index.get()));
        list->own_index = true;
    }
    return index;
}

// An inverted list: an index list read on first use, or row numbers the engine made.
class RowList {
public:
    explicit RowList(py::Ref source) : source_(std::move(source)) {}
    explicit RowList(Rows rows) : rows_(std::move(rows)), read_(true) {}

    Py_ssize_t size() const {
        return read_ ? static_cast<Py_ssize_t>(rows_.size()) : PyList_GET_SIZE(source_.get());
    }

    // The row numbers, each an int below `nrows` and above the one before it.
    const Rows& rows(Py_ssize_t nrows) { return read(nrows); }
    Rows release(Py_ssize_t nrows) { return std::move(read(nrows)); }

private:
    Rows& read(Py_ssize_t nrows) {
        if (read_) return rows_;
        PyObject* list = source_.get();
        const Py_ssize_t n = PyList_GET_SIZE(list);
        rows_.reserve(static_cast<std::size_t>(n));
        long previous = -1;
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject* item = PyList_GET_ITEM(list, k);
            if (!PyLong_Check(item)) throw StaleIndex{};
            int overflow = 0;
            const long row = PyLong_AsLongAndOverflow(item, &overflow);
            if (overflow || row <= previous || row >= nrows) throw StaleIndex{};
            rows_.push_back(static_cast<Row>(row));
            previous = row;
        }
        read_ = true;
        return rows_;
    }

    py::Ref source_;
    Rows rows_;
    bool read_ = false;
};

// The index list of `key` at one position, or null when the position's dictionary does not hold the key.
py::Ref lookup(PyObject* index, Py_ssize_t position, PyObject* key) {
    if (position >= PyList_GET_SIZE(index)) throw StaleIndex{};
    py::Ref dict = py::Ref::borrow(PyList_GET_ITEM(index, position));
    if (!PyDict_Check(dict.get())) throw StaleIndex{};
    py::Ref rows = py::Ref::borrow(PyDict_GetItemWithError(dict.get(), key));
    if (!rows) {
        if (PyErr_Occurred()) throw py::PythonError();
        return rows;
    }
    if (!PyList_Check(rows.get())) throw StaleIndex{};
    return rows;
}

// The union of ascending lists: the runs are merged pairwise, neighbours first, so k lists of T numbers in all cost
// T log k; a number held by several lists is kept once.
Rows unite(std::vector<RowList>& lists, Py_ssize_t nrows) {
    Rows all;
    std::vector<std::size_t> bounds{0};
    for (RowList& list : lists) {
        const Rows& rows = list.rows(nrows);
        all.insert(all.end(), rows.begin(), rows.end());
        bounds.push_back(all.size());
    }
    for (std::size_t step = 1; step + 1 < bounds.size(); step *= 2) {
        for (std::size_t r = 0; r + step + 1 < bounds.size(); r += 2 * step) {
            const std::size_t end = bounds[std::min(r + 2 * step, bounds.size() - 1)];
            std::inplace_merge(all.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                               all.begin() + static_cast<std::ptrdiff_t>(bounds[r + step]),
                               all.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// One query run over a fixed view of the tuplelist.
class Query {
public:
    Query(PyObject* self, PyObject* elements) : self_(self), elements_(elements) {}

    void run(const std::function<bool(PyObject* row)>& take) {
        const Py_ssize_t nrows = row_count(self_);
        if (nrows == 0) return;
        if (elements_ == Py_None) py::raise(PyExc_TypeError, "object of type 'NoneType' has no len()");
        if (PyTuple_GET_SIZE(elements_) == 0) return take_all(take);
        if (nrows >= kRowLimit) py::raise(PyExc_OverflowError, "a tuplelist holds fewer than 2000000000 rows");
        const Py_ssize_t width = width_of(PyList_GET_ITEM(self_, 0));
        index_ = current_index(self_, width);
        if (!PyList_CheckExact(index_.get()) || PyList_GET_SIZE(index_.get()) != width) throw StaleIndex{};
        if (PyTuple_GET_SIZE(elements_) > width) return;
        mark_wildcards();
        std::optional<std::vector<RowList>> lists = inverted_lists(nrows);
        if (!lists) return take_all(take);
        if (lists->empty()) return;
        std::stable_sort(lists->begin(), lists->end(),
                         [](const RowList& a, const RowList& b) { return a.size() < b.size(); });
        bool complete = false;
        const Rows candidates = intersect(*lists, width, nrows, complete);
        for (const Row i : candidates) {
            py::Ref row = row_at(self_, i);
            if (!row || (!complete && !matches(row.get()))) continue;
            if (!take(row.get())) return;
        }
    }

private:
    // `_match`: whether a row fits the whole query.
    bool matches(PyObject* row) const {
        const Py_ssize_t n = PyTuple_GET_SIZE(elements_);
        if (!is_tuple_row(row)) return wildcard_[0] || fits(PyTuple_GET_ITEM(elements_, 0), row);
        if (Py_SIZE(row) < n) return false;
        for (Py_ssize_t p = 0; p < n; ++p) {
            if (wildcard_[static_cast<std::size_t>(p)]) continue;
            if (p >= Py_SIZE(row)) return false;  // shortened by a comparison
            py::Ref value = py::Ref::borrow(sequence_item(row, p));
            if (!fits(PyTuple_GET_ITEM(elements_, p), value.get())) return false;
        }
        return true;
    }

    void take_all(const std::function<bool(PyObject* row)>& take) {
        for (Row i = 0; i < row_count(self_); ++i) {
            py::Ref row = py::Ref::borrow(PyList_GET_ITEM(self_, i));
            if (!take(row.get())) return;
        }
    }

    // Which elements equal the wildcard; compared once per query rather than once per row.
    void mark_wildcards() {
        py::Ref wildcard = py::Ref::borrow(as_tuplelist(self_)->wildcard_);
        for (Py_ssize_t p = 0; p < PyTuple_GET_SIZE(elements_); ++p) {
            PyObject* element = PyTuple_GET_ITEM(elements_, p);
            wildcard_.push_back(py::check_status(PyObject_RichCompareBool(element, wildcard.get(), Py_EQ)) != 0);
        }
    }

    // A field against one element: one of the alternatives, or the value.
    static bool fits(PyObject* element, PyObject* value) {
        if (!is_tuple_row(element)) return !py::check_status(PyObject_RichCompareBool(element, value, Py_NE));
        py::Ref members = py::Ref::borrow(element);
        for (Py_ssize_t m = 0; m < Py_SIZE(element); ++m) {
            py::Ref member = py::Ref::borrow(sequence_item(element, m));
            if (py::check_status(PyObject_RichCompareBool(member.get(), value, Py_EQ))) return true;
        }
        return false;
    }

    // `_inv_lists`: one list per constrained position, none at all (nothing matches), or no value (nothing is
    // constrained).
    std::optional<std::vector<RowList>> inverted_lists(Py_ssize_t nrows) {
        std::vector<RowList> lists;
        bool constrained = false;
        for (Py_ssize_t p = 0; p < PyTuple_GET_SIZE(elements_); ++p) {
            if (wildcard_[static_cast<std::size_t>(p)]) continue;
            constrained = true;
            PyObject* element = PyTuple_GET_ITEM(elements_, p);
            if (!is_tuple_row(element)) {
                py::Ref rows = lookup(index_.get(), p, element);
                if (!rows || PyList_GET_SIZE(rows.get()) == 0) return std::vector<RowList>{};
                lists.emplace_back(std::move(rows));
                continue;
            }
            py::Ref members = py::Ref::borrow(element);
            std::vector<RowList> found;
            for (Py_ssize_t m = 0; m < Py_SIZE(element); ++m) {
                py::Ref member = py::Ref::borrow(sequence_item(element, m));
                if (py::Ref rows = lookup(index_.get(), p, member.get())) found.emplace_back(std::move(rows));
            }
            if (found.size() == 1) {
                lists.push_back(std::move(found.front()));
            } else {
                lists.emplace_back(unite(found, nrows));
            }
            if (lists.back().size() == 0) return std::vector<RowList>{};
        }
        if (!constrained) return std::nullopt;
        return lists;
    }

    // Intersects the lists, shortest first, while merging is cheaper than checking the candidates left;
    // `complete` tells whether every list took part.
    static Rows intersect(std::vector<RowList>& lists, Py_ssize_t width, Py_ssize_t nrows, bool& complete) {
        Rows current = lists.front().release(nrows);
        complete = lists.size() == 1;
        for (std::size_t k = 1; k < lists.size(); ++k) {
            const std::int64_t a = static_cast<std::int64_t>(current.size());
            const std::int64_t b = lists[k].size();
            if (a * width < (a + b) + (a * b / nrows) * width) break;
            const Rows& other = lists[k].rows(nrows);
            Rows common;
            common.reserve(std::min(current.size(), other.size()));
            std::set_intersection(current.begin(), current.end(), other.begin(), other.end(),
                                  std::back_inserter(common));
            current = std::move(common);
            complete = k + 1 == lists.size();
        }
        return current;
    }

    PyObject* self_;
    PyObject* elements_;
    py::Ref index_;
    std::vector<bool> wildcard_;
};

}  // namespace

void for_each_match(PyObject* self, PyObject* query, const std::function<bool(PyObject* row)>& take) {
    py::Ref hold = py::Ref::borrow(self);
    py::Ref elements = py::Ref::borrow(query);
    // A stale index is found before any row is taken, so the second run starts from scratch.
    try {
        Query(self, query).run(take);
        return;
    } catch (StaleIndex&) {
    }
    drop_index(self);
    try {
        Query(self, query).run(take);
    } catch (StaleIndex&) {
        py::raise(PyExc_RuntimeError, "tuplelist changed during the query");
    }
}

py::Ref select_rows(PyObject* self, PyObject* query) {
    py::Ref result = tuplelist_new();
    for_each_match(self, query, [&](PyObject* row) {
        tuplelist_append(result.get(), row);
        return true;
    });
    return result;
}

}  // namespace qvx
