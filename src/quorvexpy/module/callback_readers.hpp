// The Python callables `cbint`, `cbdbl`, `cbintat` and `cbdblat` over the typed callback readers; the what-code
// table's getters call them.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// Adds the four readers to `globals` under their names.
void add_callback_readers(PyObject* globals);

}  // namespace qvx
