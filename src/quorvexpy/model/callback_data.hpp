// The typed readers of the data of a running callback step (`cbint`, `cbdbl`, `cbintat`, `cbdblat`), called by the
// getters of the what-code table. `model` is a Model.
#pragma once

#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

std::int32_t cb_int(PyObject* model, int what);
double cb_dbl(PyObject* model, int what);
std::int32_t cb_int_at(PyObject* model, int what, int index);
double cb_dbl_at(PyObject* model, int what, int index);

}  // namespace qvx
