// multidict: splits a dictionary of parallel lists into a tuplelist of its keys and one tupledict per list position.
#include "containers/tupledict.hpp"
#include "containers/tuplelist.hpp"
#include "classes/functions.hpp"
#include "py/args.hpp"

#include <algorithm>

namespace qvx {

namespace {

// The shortest list starts at the value of QVX.MAXINT.
constexpr Py_ssize_t kNoLength = 2000000000;

// Visits the pairs of `d` in order, with the dictionary's own check that nothing resized it meanwhile.
template <class Visit>
void for_each_pair(PyObject* d, Visit&& visit) {
    // The size is taken before the loop and compared after each visit, because a visit may run
    // user hash or comparison code that changes `d`.
    const Py_ssize_t size = PyDict_GET_SIZE(d);
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(d, &position, &key, &value)) {
        // Key and value are held because the visit may remove them from `d`.
        py::Ref held_key = py::Ref::borrow(key);
        py::Ref held_value = py::Ref::borrow(value);
        visit(key, value);
        if (PyDict_GET_SIZE(d) != size) py::raise(PyExc_RuntimeError, "dictionary changed size during iteration");
    }
}

py::Ref multidict(const py::Call& call) {
    PyObject* d = call[0];
    py::check_exact_argument(d, &PyDict_Type, "d");
    // A None argument fails with the AttributeError that calling `items()` on None gives.
    if (d == Py_None) py::raise_format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "items");
    py::Ref keys = tuplelist_new();
    py::Ref result = py::check(PyList_New(0));
    py::check_status(PyList_Append(result.get(), keys.get()));
    // The first tupledict always exists, so an empty dictionary yields `[keys, tupledict]`.
    py::check_status(PyList_Append(result.get(), tupledict_new().get()));
    Py_ssize_t shortest = kNoLength;
    bool scalar = false;
    for_each_pair(d, [&](PyObject* key, PyObject* value) {
        tuplelist_append(keys.get(), key);
        if (is_tuple_row(value)) {
            shortest = std::min(shortest, Py_SIZE(value));
        } else {
            // One non-row value switches the whole dictionary to the single-tupledict layout.
            scalar = true;
        }
    });
    // The count starts at 1 because one tupledict already exists. With lists of lengths 3 and 2,
    // `shortest` is 2 and one tupledict is added, so the result holds keys plus two tupledicts and
    // the third list element is dropped.
    if (PyDict_GET_SIZE(d) > 0 && !scalar)
        for (Py_ssize_t m = 1; m < shortest; ++m) py::check_status(PyList_Append(result.get(), tupledict_new().get()));
    for_each_pair(d, [&](PyObject* key, PyObject* value) {
        if (scalar) {
            // In the scalar layout each value, even a list, is stored whole under its key in the
            // first tupledict.
            py::check_status(PyObject_SetItem(PyList_GET_ITEM(result.get(), 1), key, value));
            return;
        }
        for (Py_ssize_t m = 1; m < PyList_GET_SIZE(result.get()); ++m) {
            // Tupledict `m` receives element `m - 1` of the key's value.
            py::Ref element = py::check(PySequence_GetItem(value, m - 1));
            py::check_status(PyObject_SetItem(PyList_GET_ITEM(result.get(), m), key, element.get()));
        }
    });
    return result;
}

}  // namespace

// The single parameter `d` has no default, since `none_default` is left false.
const ModuleFunction multidict_module_function{"multidict", "d", multidict, R"(
        SIGNATURE:
            multidict(d)
        
        PURPOSE:
            Split a dictionary into several dictionaries
        
        ARGUMENTS:
            d: a dictionary whose values are lists of equal length (or single values).
        
        EXAMPLE:
            keys, dict1, dict2 = multidict({
                'key1': [1, 2],
                'key2': [1, 3],
                'key3': [1, 4]})
        )"};

}  // namespace qvx
