#include "metadata/json_writer.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "metadata/base64.hpp"

namespace kiv {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: {
            static constexpr char HEX_DIGITS[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
            out.append(code, sizeof code);
        }
    }
}

void append_bytes_map_sorted(std::string& out, const ByteMap::value_type** first, size_t count) {
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    std::sort(first, first + count, [](const auto* a, const auto* b) { return a->first < b->first; });
    out.push_back('{');
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) out.push_back(',');
        append_json_string(out, first[i]->first);
        out += ":\"";
        base64_encode(out, first[i]->second);
        out.push_back('"');
    }
    out.push_back('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text.data() + run, i - run);
        append_escape(out, c);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void append_bytes_map_json(std::string& out, const ByteMap& map) {
    // Sort pointers to the entries; small maps (the usual case) need no heap.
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
    append_bytes_map_sorted(out, entries, n);
}

}  // namespace kiv
