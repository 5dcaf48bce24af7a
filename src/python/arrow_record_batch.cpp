#include "arrow_record_batch.hpp"

#include "binding.hpp"

namespace kivpy {
namespace {

// The capsule names the interface fixes.
constexpr const char* SCHEMA_CAPSULE = "arrow_schema";
constexpr const char* ARRAY_CAPSULE = "arrow_array";

// A capsule's struct is released here unless a consumer moved it out (and
// left its release null); the struct's own memory is the capsule's.
template <class Struct>
void free_capsule(PyObject* capsule) noexcept {
    const char* name = std::is_same_v<Struct, ArrowSchema> ? SCHEMA_CAPSULE : ARRAY_CAPSULE;
    auto* s = static_cast<Struct*>(PyCapsule_GetPointer(capsule, name));
    if (!s) return PyErr_Clear();
    if (s->release) s->release(s);
    delete s;
}

// A capsule taking over `s` (already filled); on failure `s` is released.
template <class Struct>
PyObject* capsule_of(std::unique_ptr<Struct> s) {
    const char* name = std::is_same_v<Struct, ArrowSchema> ? SCHEMA_CAPSULE : ARRAY_CAPSULE;
    PyObject* capsule = PyCapsule_New(s.get(), name, free_capsule<Struct>);
    if (!capsule) {
        s->release(s.get());
        return nullptr;
    }
    s.release();
    return capsule;
}

const std::shared_ptr<const ArrowBatch>& batch_of(PyObject* self) {
    return instance_cast<ArrowBatchShare>(self)->value.batch;  // never changes once made: no access guard needed
}

PyObject* schema_capsule(const ArrowBatch& batch) {
    auto schema = std::make_unique<ArrowSchema>();
    export_schema(batch, *schema);
    return capsule_of(std::move(schema));
}

const Callable<1> ARROW_C_ARRAY{"ArrowBatch", "__arrow_c_array__", {"requested_schema"}, {"None"}};

// Each call is a fresh export of the same columns, so a batch can be
// imported any number of times. A requested schema is not met: the
// interface lets a producer return its own, which the consumer then casts.
PyObject* arrow_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(ARROW_C_ARRAY, args, nargsf, kwnames, bound)) return nullptr;
    auto schema = std::make_unique<ArrowSchema>();
    auto array = std::make_unique<ArrowArray>();
    export_batch(batch_of(self), *schema, *array);
    Ref schema_object(capsule_of(std::move(schema)));
    if (!schema_object) {
        array->release(array.get());
        return nullptr;
    }
    Ref array_object(capsule_of(std::move(array)));
    if (!array_object) return nullptr;
    return PyTuple_Pack(2, schema_object.get(), array_object.get());
}

PyObject* arrow_c_schema(PyObject* self) { return schema_capsule(*batch_of(self)); }

PyObject* get_num_rows(PyObject* self, void*) { return int_result(static_cast<uint64_t>(batch_of(self)->rows)); }

const MethodDefinition methods[] = {
    method<arrow_c_array>(ARROW_C_ARRAY,
                          "The (schema, array) pair of PyCapsules of a new export of the columns, as a struct "
                          "array: what pyarrow.record_batch() imports without copying."),
    noargs_method<arrow_c_schema>("__arrow_c_schema__", "A PyCapsule of a new export of the columns' schema."),
};

const PyGetSetDef properties[] = {
    {"num_rows", getter_entry<get_num_rows>, nullptr, "The number of rows.", nullptr},
};

const Callable<0> CONSTRUCTOR{"ArrowBatch", "__new__", {}};

}  // namespace

const ClassDefinition& ClassOf<ArrowBatchShare>::definition() {
    static const ClassDefinition definition{
        .constructor = CONSTRUCTOR.view(),
        .description = "Columns of one row per object, made by verify_files(..., arrow=True) and "
                       "verify_buffers(..., arrow=True), in Arrow's memory layout.",
        .tp_new = nullptr,
        .module = "kiv_binary_format",
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

PyObject* arrow_batch_result(std::shared_ptr<const ArrowBatch> batch) {
    return new_instance(ArrowBatchShare{std::move(batch)});
}

}  // namespace kivpy
