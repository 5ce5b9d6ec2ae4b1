// The solver library's C API as the module sees it.
#pragma once

#if __has_include("quorvex.h")
#include "quorvex.h"
#else
#include "quorvex_codes.h"
extern "C" {
const char* QVXexplainerror(int code);
int QVXversion(int* major, int* minor, int* technical);
}
#endif
