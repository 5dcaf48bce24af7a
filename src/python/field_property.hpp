// Readable and assignable attributes backed by one field of a wrapped record.
// A read copies the field into a new Python object under shared access; an
// assignment converts the new value first (the attribute's name prefixes a
// conversion TypeError), then replaces the field under exclusive access.
#pragma once

#include "binding.hpp"

namespace kivpy {

template <auto Member>
struct MemberTraits;

template <class Owner, class Field, Field Owner::*Member>
struct MemberTraits<Member> {
    using owner = Owner;
    using field = Field;
};

template <auto Member>
PyObject* read_field(PyObject* self, void*) {
    using Owner = typename MemberTraits<Member>::owner;
    return read_shared<Owner>(self, [](const Owner& record) { return to_python(record.*Member); });
}

template <auto Member>
int write_field(PyObject* self, PyObject* value, void* name) {
    if (!value) return refuse_delete();
    typename MemberTraits<Member>::field converted{};
    if (!extract(static_cast<const char*>(name), value, converted)) return -1;
    auto* inst = instance_cast<typename MemberTraits<Member>::owner>(self);
    ExclusiveAccess access(inst->access);
    if (!access) return -1;
    inst->value.*Member = std::move(converted);
    return 0;
}

// The descriptor entry for one field; `name` is static storage.
template <auto Member>
PyGetSetDef field_property(const char* name) {
    return {name, getter_entry<read_field<Member>>, setter_entry<write_field<Member>>, "", const_cast<char*>(name)};
}

}  // namespace kivpy
