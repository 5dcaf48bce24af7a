// Layout of every instance of the module's classes, and the per-instance
// access counter that keeps a read from overlapping a write.
//
// Each class wraps exactly one core value by value. The Python object is
//
//   PyObject_HEAD | AccessCounter | Value
//
// allocated by the class's tp_alloc and filled with placement new, so the
// value's destructor runs in dealloc like any C++ object's.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "errors.hpp"

namespace kivpy {

// Zero when free, a positive count of shared accesses, or EXCLUSIVE for one
// exclusive access. All calls run under the interpreter lock; the counter is
// atomic anyway so that it stays sound if that ever changes.
class AccessCounter {
public:
    bool try_shared() noexcept {
        intptr_t seen = state_.load(std::memory_order_relaxed);
        do {
            if (seen == EXCLUSIVE) return false;
        } while (!state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire));
        return true;
    }
    void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    bool try_exclusive() noexcept {
        intptr_t expected = 0;
        return state_.compare_exchange_strong(expected, EXCLUSIVE, std::memory_order_acquire);
    }
    void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

private:
    static constexpr intptr_t EXCLUSIVE = -1;
    std::atomic<intptr_t> state_{0};
};

// RAII holder of one access. Construction sets the RuntimeError when the
// access is refused; test the guard before touching the value.
template <bool Exclusive>
class Access {
public:
    explicit Access(AccessCounter& counter) noexcept : counter_(&counter) {
        if (!(Exclusive ? counter.try_exclusive() : counter.try_shared())) {
            counter_ = nullptr;
            refuse_access(Exclusive);
        }
    }
    ~Access() {
        if (!counter_) return;
        if constexpr (Exclusive) {
            counter_->release_exclusive();
        } else {
            counter_->release_shared();
        }
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    explicit operator bool() const noexcept { return counter_ != nullptr; }

private:
    AccessCounter* counter_;
};

using SharedAccess = Access<false>;
using ExclusiveAccess = Access<true>;

template <class Value>
struct Instance {
    PyObject_HEAD
    AccessCounter access;
    Value value;
};

template <class Value>
Instance<Value>* instance_cast(PyObject* obj) noexcept {
    return reinterpret_cast<Instance<Value>*>(obj);
}

// Runs `read` on the value of `self` under shared access and returns its
// result, or nullptr when the access is refused. `read` must not run Python
// code (building a result object does not).
template <class Value, class Read>
PyObject* read_shared(PyObject* self, Read&& read) {
    Instance<Value>* inst = instance_cast<Value>(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    return read(static_cast<const Value&>(inst->value));
}

// Copies what `read` returns from the value of `self` under shared access, so
// the caller can build Python objects from the copy after the access is
// released. Nullopt (with the RuntimeError set) when the access is refused.
template <class Value, class Read>
auto copy_shared(PyObject* self, Read&& read)
    -> std::optional<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
    Instance<Value>* inst = instance_cast<Value>(self);
    SharedAccess access(inst->access);
    if (!access) return std::nullopt;
    return read(static_cast<const Value&>(inst->value));
}

// Allocates an instance of `type` (the class itself, or the subtype handed to
// __new__) and moves `value` into it. On failure the interpreter's exception
// is left set and nullptr returned.
template <class Value>
PyObject* new_instance_of(PyTypeObject* type, Value value) {
    // Any copy happened before the call: once the object exists, filling it
    // must not fail, or it would be freed without its destructor running.
    static_assert(std::is_nothrow_move_constructible_v<Value>);
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) {
        ensure_error_set();
        return nullptr;
    }
    auto* inst = instance_cast<Value>(obj);
    new (&inst->access) AccessCounter();
    new (&inst->value) Value(std::move(value));
    return obj;
}

template <class Value>
void dealloc_instance(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    auto* inst = instance_cast<Value>(self);
    inst->value.~Value();
    inst->access.~AccessCounter();
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their class
}

}  // namespace kivpy
