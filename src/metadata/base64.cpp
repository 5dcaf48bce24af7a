#include "metadata/base64.hpp"

#include <array>

#include "base64_blocks.hpp"

namespace kiv {
namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value of every byte, -1 for bytes outside the alphabet ('=' included:
// padding is split off before the symbols are looked up).
constexpr std::array<int8_t, 256> SYMBOL_VALUE = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(BASE64_ALPHABET[i])] = static_cast<int8_t>(i);
    return table;
}();

int symbol_value(char c) { return SYMBOL_VALUE[static_cast<uint8_t>(c)]; }

// The value of every byte as the k-th symbol of a group, already shifted to
// its place in the group's 24 bits; a byte outside the alphabet sets bits
// above them, so one OR of four lookups both decodes and checks a group.
constexpr uint32_t NOT_A_SYMBOL = 0xFF000000;
constexpr std::array<std::array<uint32_t, 256>, 4> GROUP_VALUE = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (int k = 0; k < 4; ++k) {
        for (int byte = 0; byte < 256; ++byte) {
            const int value = SYMBOL_VALUE[static_cast<size_t>(byte)];
            tables[static_cast<size_t>(k)][static_cast<size_t>(byte)] =
                value < 0 ? NOT_A_SYMBOL : static_cast<uint32_t>(value) << (18 - 6 * k);
        }
    }
    return tables;
}();

uint32_t group_value(const char* s, size_t symbols) {
    uint32_t v = 0;
    for (size_t k = 0; k < symbols; ++k) v |= GROUP_VALUE[k][static_cast<uint8_t>(s[k])];
    return v;
}

std::string symbol_fault(const char* what, std::string_view text, size_t offset) {
    return std::string(what) + std::to_string(static_cast<uint8_t>(text[offset])) + ", offset " +
           std::to_string(offset) + ".";
}

// First byte outside the alphabet among text[from, to), with its offset in the whole text.
std::optional<std::string> first_invalid_symbol(std::string_view text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (symbol_value(text[i]) < 0) return symbol_fault("Invalid symbol ", text, i);
    return std::nullopt;
}

}  // namespace

bool base64_decode_canonical(std::string_view text, Bytes& out) {
    const size_t n = text.size();
    if (n % 4 != 0) return false;
    if (n == 0) {
        out.clear();
        return true;
    }
    const char* s = text.data();
    const size_t padding = s[n - 1] != '=' ? 0 : s[n - 2] != '=' ? 1 : 2;
    out.resize(n / 4 * 3 - padding);
    uint8_t* o = out.data();

    // Every group but the last, which may be padded.
    const size_t body = n - 4;
    size_t i = base64_blocks::decode(s, body, o, out.size());
    o += i / 4 * 3;
    for (; i < body; i += 4, o += 3) {
        const uint32_t v = group_value(s + i, 4);
        if (v & NOT_A_SYMBOL) return false;
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
    }

    // The last symbol before padding must leave the bits past the decoded
    // bytes zero: the low 8 bits of the group for one '=', 16 for two.
    const uint32_t v = group_value(s + body, 4 - padding);
    const uint32_t unused = padding == 0 ? 0 : padding == 1 ? 0xFF : 0xFFFF;
    if (v & (NOT_A_SYMBOL | unused)) return false;
    o[0] = static_cast<uint8_t>(v >> 16);
    if (padding < 2) o[1] = static_cast<uint8_t>(v >> 8);
    if (padding < 1) o[2] = static_cast<uint8_t>(v);
    return true;
}

namespace {

// The exact checker: finds the first fault of any text, in the documented
// order (and decodes a text that has none).
std::optional<std::string> decode_or_describe(std::string_view text, Bytes& out) {
    // Trailing '=' are padding; an '=' anywhere else stays among the symbols
    // and is reported as an invalid symbol at its own offset.
    size_t symbol_count = text.size();
    while (symbol_count > 0 && text[symbol_count - 1] == '=') --symbol_count;
    const size_t padding = text.size() - symbol_count;
    const size_t full_groups = symbol_count / 4;
    const size_t tail = symbol_count % 4;

    out.resize(full_groups * 3 + (tail == 0 ? 0 : tail - 1));
    uint8_t* o = out.data();
    const char* s = text.data();
    for (size_t g = 0; g < full_groups; ++g, s += 4, o += 3) {
        const int a = symbol_value(s[0]), b = symbol_value(s[1]), c = symbol_value(s[2]), d = symbol_value(s[3]);
        if ((a | b | c | d) < 0) return first_invalid_symbol(text, g * 4, g * 4 + 4);
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
    }
    if (auto fault = first_invalid_symbol(text, full_groups * 4, symbol_count)) return fault;
    if (tail == 1) return "Invalid input length: " + std::to_string(symbol_count);
    if (padding != (4 - tail) % 4) return std::string("Invalid padding");
    if (tail > 1) {
        // The last symbol carries 4 (two symbols) or 2 (three symbols) bits
        // that fall outside the decoded bytes; they must be zero.
        const uint32_t last = static_cast<uint32_t>(symbol_value(s[tail - 1]));
        if (last & (tail == 2 ? 0x0Fu : 0x03u)) return symbol_fault("Invalid last symbol ", text, symbol_count - 1);
        uint32_t v = 0;
        for (size_t k = 0; k < tail; ++k) v |= uint32_t(symbol_value(s[k])) << (18 - 6 * k);
        o[0] = static_cast<uint8_t>(v >> 16);
        if (tail == 3) o[1] = static_cast<uint8_t>(v >> 8);
    }
    return std::nullopt;
}

}  // namespace

void base64_encode(std::string& out, std::span<const uint8_t> bytes) {
    const size_t start = out.size();
    out.resize(start + base64_encoded_size(bytes.size()));
    base64_encode_to(out.data() + start, bytes);
}

void base64_encode_to(char* out, std::span<const uint8_t> bytes) {
    const uint8_t* in = bytes.data();
    const size_t n = bytes.size();
    size_t i = base64_blocks::encode(in, n, out);
    char* p = out + i / 3 * 4;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        p[0] = BASE64_ALPHABET[v >> 18];
        p[1] = BASE64_ALPHABET[(v >> 12) & 63];
        p[2] = BASE64_ALPHABET[(v >> 6) & 63];
        p[3] = BASE64_ALPHABET[v & 63];
        p += 4;
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t{in[i]} << 16;
        p[0] = BASE64_ALPHABET[v >> 18];
        p[1] = BASE64_ALPHABET[(v >> 12) & 63];
        p[2] = '=';
        p[3] = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8;
        p[0] = BASE64_ALPHABET[v >> 18];
        p[1] = BASE64_ALPHABET[(v >> 12) & 63];
        p[2] = BASE64_ALPHABET[(v >> 6) & 63];
        p[3] = '=';
    }
}

std::optional<std::string> base64_decode(std::string_view text, Bytes& out) {
    // Whatever the fast path refuses goes to the exact checker, which finds
    // the fault (or, should the fast path ever refuse a good text, decodes it).
    if (base64_decode_canonical(text, out)) return std::nullopt;
    return decode_or_describe(text, out);
}

}  // namespace kiv
