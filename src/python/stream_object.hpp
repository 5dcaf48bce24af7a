// Layout and life of the streaming classes' instances (ContainerReader,
// ContainerWriter), which derive from io's C base class _io._RawIOBase, as
// io.FileIO does, so that io supplies readline, iteration, the context
// protocol's defaults and everything that io.BufferedReader and
// io.TextIOWrapper look for. An instance is
//
//   _RawIOBase's own fields (its __dict__, its weak references) | StreamBody
//
// with the body placed after the base's fields, at an offset found from the
// base class itself. Unlike the value classes, these objects take part in
// garbage collection (a caller's file object, or an exception the stream
// keeps, can lead back to them), and each one waits on its own lock rather
// than refusing a second thread.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "class_definition.hpp"
#include "errors.hpp"
#include "py_ref.hpp"

namespace kivpy {

// One thread at a time works on a stream. A thread that finds the lock taken
// waits for it without the interpreter lock, as io.BufferedReader and bz2
// do; a call that comes back into the same stream from the thread already
// inside it (a file object's method calling the reader) is refused instead
// of waiting for ever.
class StreamLock {
public:
    StreamLock() noexcept : lock_(PyThread_allocate_lock()) {}
    ~StreamLock() {
        if (lock_) PyThread_free_lock(lock_);
    }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

    bool usable() const noexcept { return lock_ != nullptr; }

    // Takes the lock, waiting for it; false with RuntimeError set for a
    // reentrant call. Called with the interpreter lock held.
    bool acquire(const char* class_name) noexcept {
        const unsigned long me = PyThread_get_thread_ident();
        if (!PyThread_acquire_lock(lock_, NOWAIT_LOCK)) {
            if (owner_.load(std::memory_order_relaxed) == me) {
                PyErr_Format(PyExc_RuntimeError, "reentrant call inside %s", class_name);
                return false;
            }
            Py_BEGIN_ALLOW_THREADS
            PyThread_acquire_lock(lock_, WAIT_LOCK);
            Py_END_ALLOW_THREADS
        }
        owner_.store(me, std::memory_order_relaxed);
        return true;
    }
    void release() noexcept {
        owner_.store(0, std::memory_order_relaxed);
        PyThread_release_lock(lock_);
    }

private:
    PyThread_type_lock lock_;
    std::atomic<unsigned long> owner_{0};
};

template <class State>
struct StreamBody {
    StreamLock lock;
    State state;
};

// Where the base class's fields end and the body begins.
template <class State>
Py_ssize_t stream_body_offset(PyTypeObject* type) noexcept {
    constexpr auto align = static_cast<Py_ssize_t>(alignof(StreamBody<State>));
    const Py_ssize_t base = type->tp_base->tp_basicsize;
    return (base + align - 1) / align * align;
}

template <class State>
StreamBody<State>* stream_body(PyObject* self) noexcept {
    return reinterpret_cast<StreamBody<State>*>(reinterpret_cast<char*>(self) +
                                                stream_body_offset<State>(Py_TYPE(self)));
}

template <class State>
Py_ssize_t stream_basic_size(PyTypeObject* base) noexcept {
    constexpr auto align = static_cast<Py_ssize_t>(alignof(StreamBody<State>));
    return (base->tp_basicsize + align - 1) / align * align + static_cast<Py_ssize_t>(sizeof(StreamBody<State>));
}

// The slots of the instance dictionary and weak-reference list the base
// class declares (none when it declares none).
inline PyObject** object_slot(PyObject* self, Py_ssize_t offset) noexcept {
    return offset > 0 ? reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + offset) : nullptr;
}

// Runs `body` on the state of `self` holding its lock; nullptr when the lock
// was refused.
template <class State, class Body>
auto with_stream(PyObject* self, const char* class_name, Body&& body) -> decltype(body(std::declval<State&>())) {
    StreamBody<State>* b = stream_body<State>(self);
    if (!b->lock.acquire(class_name)) return {};
    struct Release {
        StreamLock& lock;
        ~Release() { lock.release(); }
    } release{b->lock};
    return body(b->state);
}

// A new instance of the streaming class `type` holding `state`.
template <class State>
PyObject* new_stream(PyTypeObject* type, State state) {
    static_assert(std::is_nothrow_move_constructible_v<State>);
    PyObject* obj = type->tp_alloc(type, 0);  // zeroed, and tracked by the collector
    if (!obj) {
        ensure_error_set();
        return nullptr;
    }
    StreamBody<State>* b = stream_body<State>(obj);
    new (&b->lock) StreamLock();
    new (&b->state) State(std::move(state));
    if (!b->lock.usable()) {
        Py_DECREF(obj);
        PyErr_NoMemory();
        return nullptr;
    }
    return obj;
}

// The collector's view: the class, the instance dictionary, and every object
// the state holds (State::traverse).
template <class State>
int traverse_stream(PyObject* self, visitproc visit, void* arg) noexcept {
    Py_VISIT(Py_TYPE(self));
    if (PyObject** dict = object_slot(self, Py_TYPE(self)->tp_dictoffset)) Py_VISIT(*dict);
    return stream_body<State>(self)->state.traverse(visit, arg);
}

// Breaks a cycle the collector found: nobody can use the object any more.
template <class State>
int clear_stream(PyObject* self) noexcept {
    if (PyObject** dict = object_slot(self, Py_TYPE(self)->tp_dictoffset)) Py_CLEAR(*dict);
    stream_body<State>(self)->state.clear_references();
    return 0;
}

// State::finalize(self) runs once, before the object goes (or before the
// collector breaks its cycle), with any pending exception kept aside.
template <class State>
void finalize_stream(PyObject* self) noexcept {
    const Ref pending(take_exception());
    guarded<int>(0, [&] {
        State::finalize(self);
        return 0;
    });
    if (PyErr_Occurred()) PyErr_WriteUnraisable(self);
    if (pending) restore_exception(pending.get());
}

template <class State>
void dealloc_stream(PyObject* self) noexcept {
    if (PyObject_CallFinalizerFromDealloc(self) < 0) return;  // the finalizer kept it alive
    PyObject_GC_UnTrack(self);
    PyTypeObject* type = Py_TYPE(self);
    if (PyObject** weak = object_slot(self, type->tp_weaklistoffset); weak && *weak) PyObject_ClearWeakRefs(self);
    if (PyObject** dict = object_slot(self, type->tp_dictoffset)) Py_CLEAR(*dict);
    StreamBody<State>* b = stream_body<State>(self);
    b->state.~State();
    b->lock.~StreamLock();
    type->tp_free(self);
    Py_DECREF(type);
}

// io's C base of raw streams (_io._RawIOBase, a new reference), and making a class known to
// io.RawIOBase as one of its own (io.RawIOBase.register), as io does for
// io.FileIO. Both false or null with the error set on failure.
PyTypeObject* raw_io_base();
bool register_as_raw_io(PyTypeObject* type);

// The class a ClassOf<State>::create() makes: `definition` over the layout,
// the collector's slots and the finalizer above, derived from _RawIOBase
// and registered with io.RawIOBase.
template <class State>
PyTypeObject* define_stream_class(ClassDefinition definition) {
    PyTypeObject* base = raw_io_base();
    if (!base) return nullptr;
    const Ref held(reinterpret_cast<PyObject*>(base));  // the new class keeps its own
    definition.tp_traverse = traverse_stream<State>;
    definition.tp_clear = clear_stream<State>;
    definition.tp_finalize = finalize_stream<State>;
    PyTypeObject* type = define_class(definition, static_cast<int>(stream_basic_size<State>(base)),
                                      dealloc_stream<State>, base);
    if (type && !register_as_raw_io(type)) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;
}

}  // namespace kivpy
