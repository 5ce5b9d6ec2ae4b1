// Parameter names, matching and setting.
#include "env/params.hpp"

#include "env/names.hpp"
#include "env/output.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

namespace qvx {

namespace {

// The row is borrowed from the table and is null when the key is absent. A lookup error, such as
// an unhashable key, is thrown instead of being taken as absent.
PyObject* table_row(PyObject* key) {
    PyObject* row = PyDict_GetItemWithError(state().param_table.get(), key);
    if (!row && PyErr_Occurred()) throw py::PythonError();
    return row;
}

// Row item 0 is the canonical name and item 1 is the value type. The type pointer is borrowed from
// the table row.
ParamMatch match_of(PyObject* row) {
    return {py::Ref::borrow(PyList_GET_ITEM(row, 0)), PyList_GET_ITEM(row, 1)};
}

bool fnmatches(PyObject* fnmatch, PyObject* key, PyObject* pattern) {
    py::Ref result = py::check(PyObject_CallFunctionObjArgs(fnmatch, key, pattern, nullptr));
    return py::check_status(PyObject_IsTrue(result.get()));
}

py::Ref fnmatch_function() {
    py::Ref module = py::check(PyImport_ImportModule("fnmatch"));
    return py::check(PyObject_GetAttrString(module.get(), "fnmatch"));
}

}  // namespace

py::Ref normParamName(PyObject* name) {
    py::Ref key = normalised_key(name);
    PyObject* row = table_row(key.get());
    return py::Ref::borrow(row ? PyList_GET_ITEM(row, 0) : Py_None);
}

// An exact normalised key wins. Otherwise the key is used as an fnmatch pattern against every
// table key; for example, "mip_*rel" returns its row if it matches exactly one key. Several
// matches print their canonical names and, like no match at all, return an empty ParamMatch.
ParamMatch _matchParam(PyObject* name) {
    py::Ref key = normalised_key(name);
    if (PyObject* row = table_row(key.get())) return match_of(row);

    py::Ref fnmatch = fnmatch_function();
    py::Ref rows = py::check(PyList_New(0));
    PyObject *table_key, *row;
    Py_ssize_t position = 0;
    while (PyDict_Next(state().param_table.get(), &position, &table_key, &row))
        if (fnmatches(fnmatch.get(), table_key, key.get())) py::check_status(PyList_Append(rows.get(), row));
    const Py_ssize_t count = PyList_GET_SIZE(rows.get());
    if (count == 1) return match_of(PyList_GET_ITEM(rows.get(), 0));
    if (count > 1) {
        py::Ref names = py::check(PyList_New(count));
        for (Py_ssize_t i = 0; i < count; ++i)
            PyList_SET_ITEM(names.get(), i, Py_NewRef(PyList_GET_ITEM(PyList_GET_ITEM(rows.get(), i), 0)));
        print_format("Matching parameters: %R", names.get());
    }
    return {};
}

py::Ref _getDefault(QVXenv* env, PyObject* name, PyObject* type) {
    py::Ref bytes = str2chars(name);
    const char* text = PyBytes_AS_STRING(bytes.get());
    if (type == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        // Only the last output, the default, is kept; the other three outputs of the info call all
        // write into the same scratch variable.
        int scratch, value;
        solver::call(QVXgetintparaminfo(env, text, &scratch, &scratch, &scratch, &value));
        return py::check(PyLong_FromLong(value));
    }
    if (type == reinterpret_cast<PyObject*>(&PyFloat_Type)) {
        double scratch, value;
        solver::call(QVXgetdblparaminfo(env, text, &scratch, &scratch, &scratch, &value));
        return py::check(PyFloat_FromDouble(value));
    }
    // The parameter's current string is read but discarded; only the default in `value` is
    // returned.
    char current[QVX_MAX_STRLEN], value[QVX_MAX_STRLEN];
    solver::call(QVXgetstrparaminfo(env, text, current, value));
    value[QVX_MAX_STRLEN - 1] = '\0';
    return chars2str(value);
}

bool _setParam(QVXenv* env, PyObject* name, PyObject* value) {
    ParamMatch match = _matchParam(name);
    // An unknown or ambiguous name is reported on standard output and gives false instead of
    // raising.
    if (!match.name) {
        print_format("No parameters matching '%S' found", name);
        return false;
    }
    py::Ref chosen = py::Ref::borrow(value);
    // The string "default" in any letter case, such as "Default", is replaced by the library's
    // default for this parameter before conversion.
    if (PyUnicode_Check(value)) {
        py::Ref lowered = py::check(PyObject_CallMethod(value, "lower", nullptr));
        if (PyUnicode_Check(lowered.get()) && PyUnicode_CompareWithASCIIString(lowered.get(), "default") == 0)
            chosen = _getDefault(env, match.name.get(), match.type);
    }
    // The line comes before the conversion, so it is printed also when the value then fails to convert.
    print_format("Set parameter %S to value %S", match.name.get(), chosen.get());

    py::Ref bytes = str2chars(match.name.get());
    const char* canonical = PyBytes_AS_STRING(bytes.get());
    // The value is converted to the parameter's type: int() for int parameters, float() for float
    // parameters and str() for anything else. For example, 2.7 given for an int parameter becomes
    // 2.
    if (match.type == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        py::Ref number = py::check(PyNumber_Long(chosen.get()));
        solver::call(QVXsetintparam(env, canonical, py::to_int(number.get())));
    } else if (match.type == reinterpret_cast<PyObject*>(&PyFloat_Type)) {
        py::Ref number = py::check(PyNumber_Float(chosen.get()));
        solver::call(QVXsetdblparam(env, canonical, PyFloat_AS_DOUBLE(number.get())));
    } else {
        py::Ref text = py::check(PyObject_Str(chosen.get()));
        py::Ref encoded = str2chars(text.get());
        solver::call(QVXsetstrparam(env, canonical, PyBytes_AS_STRING(encoded.get())));
    }
    return true;
}

}  // namespace qvx
