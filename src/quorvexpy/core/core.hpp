// The model core that a Model and all of its handles share: the library model pointer, whether it may still be used,
// and which thread is solving it. Handles keep the core, never the Model (a handle referring back to its Model would
// make every model a cycle that only the collector frees). The core of an owned model frees the library model with
// its last reference, so a handle, a parameter accessor or an expression keeps the model usable after the Model
// object is gone; after `dispose` the core is marked dead and every use raises instead of handing a freed pointer to
// the library.
//
// Every access happens with the interpreter lock held (the solving thread gives the lock up only inside the library
// call), so the counts and flags need no atomics.
#pragma once

#include "quorvex.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace qvx {

struct ModelCore {
public:
    // A new core with one reference, bound to `model` (which may be null: no library model yet).
    static ModelCore* create(QVXmodel* model);

    void incref() noexcept { ++refs_; }
    // The last reference of an owned, live core frees the library model.
    void decref() noexcept {
        if (--refs_ == 0) release();
    }
    Py_ssize_t refs() const noexcept { return refs_; }

    // The library pointer for a call from the current thread. Raises QuorvexError when the model was disposed or
    // freed, has no library model, or is in use by another thread (a solve, a file read or write); the solving
    // thread itself (its callbacks) may use it.
    QVXmodel* use() const {
        if (alive_ && !solving_) return model_;
        return use_slow();
    }
    // As `use`, but also refused while any thread (the current one included) is solving the model: for the calls
    // that must not run under a solve, such as a second solve or freeing the model.
    QVXmodel* use_exclusive() const;

    // The stored pointer without any check (null or released pointers included); for identity comparisons.
    QVXmodel* raw() const noexcept { return model_; }
    bool alive() const noexcept { return alive_; }
    bool solving() const noexcept { return solving_; }

    // From now on the core frees the library model with its last reference, unless it is killed first.
    void own() noexcept { owner_ = true; }
    // After the library model is freed (or abandoned): every later use raises, and the core frees nothing.
    void kill() noexcept { alive_ = false; }

    // The refusal of a call that must not run while the model is being solved, telling a callback of this very solve
    // apart from another thread.
    [[noreturn]] void raise_busy() const;

private:
    explicit ModelCore(QVXmodel* model) noexcept : model_(model), alive_(model != nullptr) {}
    QVXmodel* use_slow() const;
    void release() noexcept;

    friend class SolveScope;

    QVXmodel* model_;
    Py_ssize_t refs_ = 1;
    bool alive_;
    bool owner_ = false;
    bool solving_ = false;
    unsigned long solver_thread_ = 0;
};

// The library pointer of `core` for a call; a null core (a handle made by calling its class) raises as a dead one.
QVXmodel* use_model(const ModelCore* core);

// Marks the core as being solved by the current thread for its lifetime; refuses (QuorvexError) when the model is
// dead or already being solved. Constructed and destroyed with the interpreter lock held.
class SolveScope {
public:
    explicit SolveScope(ModelCore& core);
    ~SolveScope();
    SolveScope(const SolveScope&) = delete;
    SolveScope& operator=(const SolveScope&) = delete;

    QVXmodel* model() const noexcept { return core_.model_; }

private:
    ModelCore& core_;
};

// Raises QuorvexError(QVX_INVALID_ARGUMENT, or `code`) with a message of the module's own.
[[noreturn]] void raise_model_error(const char* message, int code = QVX_INVALID_ARGUMENT);

// The texts of the lifetime errors.
inline constexpr const char* kModelDisposedMessage = "The model has been disposed or has no solver model";
inline constexpr const char* kModelBusyMessage = "The model is in use by another thread";
inline constexpr const char* kModelInCallbackMessage =
    "The model is being solved and this call comes from its own callback: it cannot be solved again, disposed or "
    "reloaded before that solve returns";
inline constexpr const char* kForeignHandleMessage = "The object belongs to another model";

}  // namespace qvx
