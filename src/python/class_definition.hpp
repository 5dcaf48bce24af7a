// One declaration per class. From it define_class derives everything the
// interpreter needs and every text it shows: the qualified name
// ("builtins.Algorithm"), the class docstring with the constructor's text
// signature, each method's docstring with its own text signature. The same
// Callable declarations drive argument binding (arguments.hpp), so what a
// signature shows and what binding accepts cannot differ.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <concepts>
#include <string>
#include <span>

#include "arguments.hpp"
#include "entry_points.hpp"
#include "instance.hpp"

namespace kivpy {

// What a method is called on, which its text signature shows first.
enum class Receiver { Instance, Class, None };

struct MethodDefinition {
    const char* name;
    CallableView signature;  // its parameters, without self
    Receiver receiver;
    int flags;  // the calling convention
    PyCFunction function;
    const char* description;  // "" when the method has none (its __doc__ is then None)
};

// An instance method with parameters, called with vectorcall and keywords.
template <FastcallImpl Impl, size_t N>
MethodDefinition method(const Callable<N>& callable, const char* description = "") {
    return {callable.name, callable.view(), Receiver::Instance, METH_FASTCALL | METH_KEYWORDS,
            as_method(fastcall_entry<Impl>), description};
}

// A static method with parameters; an instance it is called on plays no part.
template <FastcallImpl Impl, size_t N>
MethodDefinition static_method(const Callable<N>& callable, const char* description = "") {
    return {callable.name, callable.view(), Receiver::None, METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
            as_method(fastcall_entry<Impl>), description};
}

// A class method with parameters; it receives the class (which no class of
// the module lets anyone derive from, so it is always the class itself).
template <FastcallImpl Impl, size_t N>
MethodDefinition class_method(const Callable<N>& callable, const char* description = "") {
    return {callable.name, callable.view(), Receiver::Class, METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
            as_method(fastcall_entry<Impl>), description};
}

// An instance method without parameters: any argument is the interpreter's TypeError.
template <NoargsImpl Impl>
MethodDefinition noargs_method(const char* name, const char* description = "") {
    return {name, {}, Receiver::Instance, METH_NOARGS, as_method(noargs_entry<Impl>), description};
}

// A class method without parameters.
template <NoargsImpl Impl>
MethodDefinition noargs_class_method(const char* name, const char* description = "") {
    return {name, {}, Receiver::Class, METH_NOARGS | METH_CLASS, as_method(noargs_entry<Impl>), description};
}

// Everything particular to a class. Its instance layout (Instance<Value>) and
// deallocation come from the value type it wraps.
struct ClassDefinition {
    CallableView constructor;  // its class name names the class
    const char* description;   // what __doc__ reads
    // Null for a class whose instances only the module makes (the
    // interpreter then refuses to make one, and the docstring shows no
    // signature).
    newfunc tp_new;
    // The eight classes of the value model are named in builtins; the classes
    // added beside them in the module itself.
    const char* module = "builtins";
    reprfunc tp_repr = nullptr;
    reprfunc tp_str = nullptr;
    // Equality by value, and hashing: by value for the immutable classes,
    // PyObject_HashNotImplemented (unhashable) for those that can be assigned to.
    richcmpfunc tp_richcompare = nullptr;
    hashfunc tp_hash = nullptr;
    unaryfunc nb_index = nullptr;  // int(x) and operator.index(x)
    std::span<const MethodDefinition> methods = {};
    std::span<const PyGetSetDef> properties = {};  // no sentinel entry
    // The streaming classes only (stream_object.hpp): they take part in
    // garbage collection and run a finalizer.
    traverseproc tp_traverse = nullptr;
    inquiry tp_clear = nullptr;
    destructor tp_finalize = nullptr;
};

// A new class object: a heap type named builtins.<Class> that cannot be
// subclassed, whose attributes cannot be reassigned where the interpreter
// supports it (3.10 and later), and whose instances have no dictionary or
// weak references. Nullptr with the interpreter's exception set on failure.
// `base`, when given, is the class it derives from (and its instances then
// have whatever dictionary and weak references the base gives them).
PyTypeObject* define_class(const ClassDefinition& definition, int basic_size, destructor tp_dealloc,
                           PyTypeObject* base = nullptr);

// Which class wraps a core value type: specialised once per class in
// classes.hpp, defined in the class's own file.
template <class Value>
struct ClassOf;

template <class Value>
concept WrappedValue = requires {
    { ClassOf<Value>::definition() } -> std::same_as<const ClassDefinition&>;
};

// "(a, b='x', *, c=None)", with "$self" or "$type" first for a method; and
// "name(signature)\n--\n\ndescription", which the interpreter splits into
// __text_signature__ and __doc__.
std::string text_signature(const CallableView& signature, Receiver receiver);
std::string docstring(const char* name, const std::string& signature, const char* description);

// Keeps `text` for as long as the process lives (the interpreter keeps
// pointers to docstrings and names), and returns its copy.
const std::string& keep_text(std::string text);

// The class object wrapping Value, created on first need. A failed creation
// is not kept, so a later call tries again.
// A class whose instances are not laid out as Instance<Value> (the streaming
// classes) makes itself, with ClassOf<Value>::create().
template <WrappedValue Value>
PyTypeObject* python_class() {
    static PyTypeObject* cache = nullptr;
    if (cache) return cache;
    if constexpr (requires { ClassOf<Value>::create(); }) {
        cache = ClassOf<Value>::create();
    } else {
        cache = define_class(ClassOf<Value>::definition(), sizeof(Instance<Value>), dealloc_instance<Value>);
    }
    return cache;
}

template <WrappedValue Value>
const char* class_name() {
    return ClassOf<Value>::definition().constructor.class_name;
}

// A new instance of the class that wraps Value.
template <WrappedValue Value>
PyObject* new_instance(Value value) {
    PyTypeObject* type = python_class<Value>();
    if (!type) return nullptr;
    return new_instance_of(type, std::move(value));
}

}  // namespace kivpy
