#include "metadata/json_writer.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "metadata/base64.hpp"

namespace kiv {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void write_escape(TextWriter& out, unsigned char c) {
    switch (c) {
        case '"': out.put("\\\""); return;
        case '\\': out.put("\\\\"); return;
        case '\b': out.put("\\b"); return;
        case '\t': out.put("\\t"); return;
        case '\n': out.put("\\n"); return;
        case '\f': out.put("\\f"); return;
        case '\r': out.put("\\r"); return;
        default: {
            static constexpr char HEX_DIGITS[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
            out.put(std::string_view(code, sizeof code));
        }
    }
}

void write_bytes_map_sorted(TextWriter& out, const ByteMap::value_type** first, size_t count) {
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    std::sort(first, first + count, [](const auto* a, const auto* b) { return a->first < b->first; });
    out.put('{');
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) out.put(',');
        write_json_string(out, first[i]->first);
        out.put(':');
        write_base64_string(out, first[i]->second);
    }
    out.put('}');
}

}  // namespace

void write_json_string(TextWriter& out, std::string_view text) {
    out.put('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.put(text.substr(run, i - run));
        write_escape(out, c);
        run = i + 1;
    }
    out.put(text.substr(run));
    out.put('"');
}

void append_json_string(std::string& out, std::string_view text) {
    TextWriter writer(out, text.size() + 2);
    write_json_string(writer, text);
}

void write_base64_string(TextWriter& out, const Bytes& bytes) {
    out.put('"');
    base64_encode_to(out.room(base64_encoded_size(bytes.size())), bytes);
    out.put('"');
}

void write_bytes_map_json(TextWriter& out, const ByteMap& map) {
    if (map.empty()) {
        out.put("{}");  // the usual "params"
        return;
    }
    // Sort pointers to the entries; small maps need no heap.
    using Entry = ByteMap::value_type;
    constexpr size_t INLINE_ENTRIES = 16;
    std::array<const Entry*, INLINE_ENTRIES> inline_entries;
    std::vector<const Entry*> heap_entries;
    const Entry** entries = inline_entries.data();
    if (map.size() > INLINE_ENTRIES) {
        heap_entries.resize(map.size());
        entries = heap_entries.data();
    }
    size_t n = 0;
    for (const Entry& entry : map) entries[n++] = &entry;
    write_bytes_map_sorted(out, entries, n);
}

void append_bytes_map_json(std::string& out, const ByteMap& map) {
    TextWriter writer(out, bytes_map_json_estimate(map));
    write_bytes_map_json(writer, map);
}

size_t bytes_map_json_estimate(const ByteMap& map) {
    size_t size = 2;
    for (const auto& [key, value] : map) size += key.size() + base64_encoded_size(value.size()) + 6;
    return size;
}

}  // namespace kiv
