// Each export is a tree of nodes, one per schema or array struct, whose
// private data owns the struct's children and, for an array, a share of the
// batch its buffers point into. A consumer may move a child out and release
// it on its own, so each child carries its own release callback and a parent
// releases only the children still live.
#include "arrow_columns.hpp"

#include <climits>
#include <cstring>

namespace kivpy {
namespace {

// Where an empty buffer points: a consumer may read no byte of it, but some
// check its address's alignment. Constant, so shared by every export.
alignas(64) constexpr uint8_t EMPTY_BUFFER[64] = {};

size_t width(ArrowType type) {
    switch (type) {
        case ArrowType::UInt8: return 1;
        case ArrowType::UInt16: return 2;
        case ArrowType::UInt32: return 4;
        case ArrowType::UInt64:
        case ArrowType::Int64:
        case ArrowType::Timestamp: return 8;
        case ArrowType::Bool:
        case ArrowType::String:
        case ArrowType::StringList: return 0;  // bits, or offsets
    }
    return 0;
}

const char* format(ArrowType type) {
    switch (type) {
        case ArrowType::Bool: return "b";
        case ArrowType::UInt8: return "C";
        case ArrowType::UInt16: return "S";
        case ArrowType::UInt32: return "I";
        case ArrowType::UInt64: return "L";
        case ArrowType::Int64: return "l";
        case ArrowType::String: return "u";
        case ArrowType::StringList: return "+l";
        case ArrowType::Timestamp: return "tsn:UTC";
    }
    return "n";
}

bool has_offsets(ArrowType type) { return type == ArrowType::String || type == ArrowType::StringList; }

// The name pyarrow gives a list's items, so that the types compare equal.
constexpr const char* LIST_ITEM_NAME = "item";

template <class Struct>
void release_node(Struct* s);

// What one exported struct owns: its texts or buffers, and its children.
template <class Struct>
struct Node {
    std::vector<std::unique_ptr<Struct>> owned;
    std::vector<Struct*> children;
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() {
        for (const auto& child : owned)
            if (child->release) child->release(child.get());
    }
    // A new child struct, released until filled.
    Struct& add_child() {
        owned.push_back(std::make_unique<Struct>());
        children.push_back(owned.back().get());
        return *owned.back();
    }
};

struct SchemaNode : Node<ArrowSchema> {
    std::string format;
    std::string name;
};

struct ArrayNode : Node<ArrowArray> {
    std::shared_ptr<const ArrowBatch> batch;
    std::vector<const void*> buffers;
};

template <class Struct>
void release_node(Struct* s) {
    using Owner = std::conditional_t<std::is_same_v<Struct, ArrowSchema>, SchemaNode, ArrayNode>;
    delete static_cast<Owner*>(s->private_data);
    s->release = nullptr;
}

void fill_schema(ArrowSchema& out, std::unique_ptr<SchemaNode> node, int64_t flags) {
    const auto n = static_cast<int64_t>(node->children.size());
    out = ArrowSchema{node->format.c_str(), node->name.c_str(), nullptr, flags, n,
                      n ? node->children.data() : nullptr, nullptr, release_node<ArrowSchema>, nullptr};
    out.private_data = node.release();
}

void field_schema(ArrowSchema& out, const char* format_text, std::string name) {
    auto node = std::make_unique<SchemaNode>();
    node->format = format_text;
    node->name = std::move(name);
    fill_schema(out, std::move(node), ARROW_FLAG_NULLABLE);
}

void column_schema(ArrowSchema& out, const ArrowColumn& column, const std::string& name) {
    auto node = std::make_unique<SchemaNode>();
    node->format = format(column.type());
    node->name = name;
    if (column.type() == ArrowType::StringList) field_schema(node->add_child(), format(ArrowType::String), LIST_ITEM_NAME);
    fill_schema(out, std::move(node), ARROW_FLAG_NULLABLE);
}

const void* buffer(const auto& bytes) { return bytes.empty() ? EMPTY_BUFFER : static_cast<const void*>(bytes.data()); }

void fill_array(ArrowArray& out, std::unique_ptr<ArrayNode> node, int64_t length, int64_t nulls) {
    const auto n = static_cast<int64_t>(node->children.size());
    out = ArrowArray{length, nulls, 0, static_cast<int64_t>(node->buffers.size()), n, node->buffers.data(),
                     n ? node->children.data() : nullptr, nullptr, release_node<ArrowArray>, nullptr};
    out.private_data = node.release();
}

}  // namespace

ArrowColumn::ArrowColumn(ArrowType type) : type_(type) {
    if (has_offsets(type)) values_.resize(sizeof(int32_t));  // the first start offset, 0
    if (type == ArrowType::StringList) items_ = std::make_unique<ArrowColumn>(ArrowType::String);
}
ArrowColumn::ArrowColumn(ArrowColumn&&) noexcept = default;
ArrowColumn& ArrowColumn::operator=(ArrowColumn&&) noexcept = default;
ArrowColumn::~ArrowColumn() = default;

void ArrowColumn::push_validity(bool valid) {
    const auto bit = static_cast<unsigned>(length_ % 8);
    if (bit == 0) {
        validity_.push_back(0);
        if (type_ == ArrowType::Bool) values_.push_back(0);
    }
    if (valid) {
        validity_.back() = static_cast<uint8_t>(validity_.back() | (1u << bit));
    } else {
        ++nulls_;
    }
    ++length_;
}

void ArrowColumn::end_item() {
    // Past INT32_MAX the offsets are wrong, and too_large() refuses the export.
    const auto end = static_cast<int32_t>(type_ == ArrowType::String ? data_.size() : items_->length_);
    const size_t at = values_.size();
    values_.resize(at + sizeof end);
    std::memcpy(values_.data() + at, &end, sizeof end);
}

void ArrowColumn::append_null() {
    push_validity(false);
    if (has_offsets(type_)) return end_item();
    values_.resize(values_.size() + width(type_));
}

void ArrowColumn::append_bool(bool value) {
    push_validity(true);
    const auto bit = static_cast<unsigned>((length_ - 1) % 8);
    if (value) values_.back() = static_cast<uint8_t>(values_.back() | (1u << bit));
}

void ArrowColumn::append_integer(uint64_t value) {
    push_validity(true);
    // Little-endian, as every platform the module is built for stores integers.
    const size_t at = values_.size();
    values_.resize(at + width(type_));
    std::memcpy(values_.data() + at, &value, width(type_));
}

void ArrowColumn::append_texts(std::span<const std::string> texts) {
    push_validity(true);
    for (const std::string& text : texts) items_->append_text(text);
    end_item();
}

bool ArrowColumn::too_large() const noexcept {
    if (data_.size() > static_cast<size_t>(INT32_MAX)) return true;
    return items_ && (items_->length_ > INT32_MAX || items_->too_large());
}

struct ArrowExport {
    static void column(ArrowArray& out, const std::shared_ptr<const ArrowBatch>& batch, const ArrowColumn& c) {
        auto node = std::make_unique<ArrayNode>();
        node->batch = batch;
        node->buffers.push_back(c.nulls_ ? c.validity_.data() : nullptr);
        node->buffers.push_back(buffer(c.values_));
        if (c.type_ == ArrowType::String) node->buffers.push_back(buffer(c.data_));
        if (c.items_) column(node->add_child(), batch, *c.items_);
        fill_array(out, std::move(node), c.length_, c.nulls_);
    }
};

void export_schema(const ArrowBatch& batch, ArrowSchema& schema) {
    auto node = std::make_unique<SchemaNode>();
    node->format = "+s";
    for (size_t i = 0; i < batch.columns.size(); ++i) column_schema(node->add_child(), batch.columns[i], batch.names[i]);
    fill_schema(schema, std::move(node), 0);
}

void export_batch(const std::shared_ptr<const ArrowBatch>& batch, ArrowSchema& schema, ArrowArray& array) {
    ArrowSchema made{};
    export_schema(*batch, made);
    try {
        auto node = std::make_unique<ArrayNode>();
        node->batch = batch;
        node->buffers.push_back(nullptr);  // a struct's rows are never null
        for (const ArrowColumn& column : batch->columns) ArrowExport::column(node->add_child(), batch, column);
        fill_array(array, std::move(node), batch->rows, 0);
    } catch (...) {
        made.release(&made);
        throw;
    }
    schema = made;
}

}  // namespace kivpy
