// The library hides its C++ symbols; the file layer's entry points stay visible because the library's
// own tests call them directly, at the level of a Problem. Headers of this folder include their
// neighbours by relative path so that those tests need no extra include directory.
#pragma once

#define QVX_IO_API __attribute__((visibility("default")))
