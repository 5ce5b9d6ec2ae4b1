// A scipy sparse matrix (or sparse array) read in compressed rows or columns straight from its buffers: no Python
// object per stored entry. The index arrays are read as they are when they hold 32- or 64-bit integers; the values
// as float64 (converted once when the matrix holds another type).
#pragma once

#include "base/numpy_api.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

class CompressedView {
public:
    // `by_columns` asks for compressed columns (CSC), else compressed rows (CSR); another format is converted with
    // the matrix's own tocsr()/tocsc(). Raises ValueError `invalid_message` when the index arrays name a position
    // outside the matrix or outside their own arrays: nothing is read out of bounds.
    CompressedView(PyObject* sparse, bool by_columns, const char* invalid_message);

    npy_intp rows() const { return rows_; }
    npy_intp cols() const { return cols_; }
    // The matrix as converted (a borrowed reference that lives as long as the view).
    PyObject* matrix() const { return matrix_.get(); }

    // Stored entries of outer line k are begin(k) .. begin(k + 1) - 1.
    std::int64_t begin(npy_intp k) const { return wide_ptr_ ? ptr64()[k] : ptr32()[k]; }
    std::int64_t index(std::int64_t l) const { return wide_idx_ ? idx64()[l] : idx32()[l]; }
    double value(std::int64_t l) const { return val_[l]; }

private:
    const std::int64_t* ptr64() const { return static_cast<const std::int64_t*>(ptr_); }
    const std::int32_t* ptr32() const { return static_cast<const std::int32_t*>(ptr_); }
    const std::int64_t* idx64() const { return static_cast<const std::int64_t*>(idx_); }
    const std::int32_t* idx32() const { return static_cast<const std::int32_t*>(idx_); }
    void validate(npy_intp stored, const char* invalid_message) const;

    py::Ref matrix_, indptr_, indices_, data_;
    npy_intp rows_ = 0, cols_ = 0;
    npy_intp outer_ = 0, inner_ = 0;  // the compressed dimension (rows for CSR) and the other one
    const void* ptr_ = nullptr;
    const void* idx_ = nullptr;
    const double* val_ = nullptr;
    bool wide_ptr_ = false, wide_idx_ = false;
};

// scipy sparse matrices and sparse arrays alike.
bool is_sparse(PyObject* o);

}  // namespace qvx
