// The typed readers of the data of a running callback step (`cbint`, `cbdbl`, `cbintat`, `cbdblat`), called by the
// getters of the what-code table, and the step's array lengths they check element indices against. `model` is a
// Model.
#pragma once

#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

std::int32_t cb_int(PyObject* model, int what);
double cb_dbl(PyObject* model, int what);
// Element `index` of an array datum; IndexError outside the array (its length follows from the what code).
std::int32_t cb_int_at(PyObject* model, int what, int index);
double cb_dbl_at(PyObject* model, int what, int index);

// The callback bridge opens and closes each step of `model`; the lengths the array reads check indices against are
// read once per step, when first needed. One step runs at a time in the process (the callback lock).
void open_step(PyObject* model) noexcept;
void close_step() noexcept;

// The length of a staged solution: the larger of the presolved column count and the model's variable count.
std::int32_t staging_length(PyObject* model);

// RuntimeError "method can only be called in callback function" unless a callback step of `model` is running.
void require_callback_step(PyObject* model);

}  // namespace qvx
