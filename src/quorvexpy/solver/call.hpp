// The module's thin layer over the C API: a nonzero return code becomes QuorvexError carrying it, and temporary
// arrays handed to the library are released on every path.
#pragma once

#include "classes/error.hpp"
#include "solver/api.hpp"

#include <cstddef>
#include <memory>

namespace qvx::solver {

// Checks the return code of a library call.
inline void call(int code) {
    if (code != 0) raise_quorvex_error(code);
}

// A C array of n elements for one library call, left uninitialised for the library to fill; freed when it goes out
// of scope, failure included.
template <class T>
class TempArray {
public:
    explicit TempArray(std::size_t n) : data_(n ? new T[n] : nullptr), size_(n) {}

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_;
};

}  // namespace qvx::solver
