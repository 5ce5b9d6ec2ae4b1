// The solver library's C API as the module sees it.
#pragma once

#include "quorvex.h"
