#include "metadata/json_writer.hpp"

#include "bytes/hex.hpp"

// How the writer is kept quick (json_writer.hpp): TextWriter makes room in
// bulk, so each piece costs a bounds check and a copy rather than a call into
// the string, and its put() and room() are forced in line (the rare growth is
// not), because the pieces are mostly constants, whose copies then become a
// few moves instead of calls to memcpy. Maps are written in line when empty,
// as most are, and their members out of line otherwise.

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
            const char code[] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
            out.put(std::string_view(code, sizeof code));
        }
    }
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

void write_bytes_map_members(TextWriter& out, const ByteMap& map) {
    // The map iterates in byte order of its keys, the order members are written in.
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out.put(',');
        first = false;
        write_json_string(out, key);
        out.put(':');
        write_base64_string(out, value);
    }
}

void append_bytes_map_json(std::string& out, const ByteMap& map) {
    TextWriter writer(out, bytes_map_json_estimate(map));
    write_bytes_map_json(writer, map);
}

}  // namespace kiv
