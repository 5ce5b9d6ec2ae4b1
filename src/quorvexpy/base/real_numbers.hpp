// Numbers from numpy as the real values they stand for: a complex number has none, whatever numpy's own float
// conversion keeps of it, and an array converts to float64 as numpy's float conversion does, by value.
#pragma once

#include "base/numpy_api.hpp"
#include "py/ref.hpp"

namespace qvx {

// Python's complex and numpy's complex scalars.
bool is_complex_number(PyObject* o);
// TypeError as float() of a Python complex raises it.
[[noreturn]] void refuse_complex(PyObject* o);

// numpy.asarray(o, dtype=float64) with PyArray_FROMANY's depths and requirements, where numpy's safe cast would
// refuse arrays of numbers: an object array converts by float() of each cell (a cell that is no real number raises
// as float() does), a long double one by numpy's cast. A complex array is refused with the safe cast's TypeError
// instead of losing its imaginary parts.
py::Ref float_array(PyObject* o, int min_depth, int max_depth, int requirements);

}  // namespace qvx
