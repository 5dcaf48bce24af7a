// The golden containers of tests/vectors, as C++ tests see them: the
// manifest read by the core's own JSON reader, and each file's bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.hpp"
#include "bytes/hex.hpp"
#include "metadata/base64.hpp"
#include "metadata/json_reader.hpp"

#ifndef KIV_VECTORS_DIR
#error "KIV_VECTORS_DIR must name the tests/vectors folder"
#endif

namespace kiv::test {

// The error field decides which half is meaningful: a refused vector has only name, bytes and
// error set, and the remaining fields keep their defaults, so test error before reading them.
struct TestVector {
    std::string name;
    Bytes bytes;
    std::optional<std::string> error;  // the exact text; none for a valid vector
    // Valid vectors only:
    uint16_t algorithm_id = 0;
    uint8_t flags = 0;
    std::string metadata;  // canonical text
    Bytes data;
    Bytes rewritten;  // what writing the container again gives
    bool canonical = false;  // whether its metadata text is the canonical text
    // Both structures stay empty when canonical is false, so an empty value here means "not
    // given", not an expected result.
    Bytes enc_structure;     // canonical vectors only, with an empty external_aad
    Bytes sig_structure;
};

// Takes two digits per byte, high one first: "1f" gives 1 * 16 + 15 = 31. Odd lengths are refused
// up front because the loop reads hex[i + 1]; empty text gives no bytes.
inline Bytes from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text");
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit_value(hex[i]), low = hex_digit_value(hex[i + 1]);
        if (high < 0 || low < 0) throw std::runtime_error("bad hex digit");
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

// Binary mode and the streambuf iterators keep each byte as stored, with no newline translation or
// skipped whitespace. A file that can't be opened throws, so it is not mistaken for an empty
// container.
inline Bytes read_vector_file(const std::string& name) {
    std::ifstream in(std::string(KIV_VECTORS_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test vector " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manifest is loaded on the first call and shared from then on. If loading throws, the static
// stays uninitialised and the next call tries again.
inline const std::vector<TestVector>& test_vectors() {
    static const std::vector<TestVector> vectors = [] {
        const Bytes manifest = read_vector_file("manifest.json");
        JsonDocument document;
        if (auto fault = read_json(manifest, document)) throw std::runtime_error("manifest.json: " + fault->text());
        // Copies the text, since the manifest and document are locals that are gone once the
        // vectors are returned.
        const auto text = [](const JsonValue& v, const char* name) { return std::string(v.find(name)->text); };
        const auto number = [&](const JsonValue& v, const char* name) { return std::stoul(text(v, name)); };
        std::vector<TestVector> out;
        for (const JsonValue& entry : document.root().find("vectors")->children()) {
            TestVector v;
            v.name = text(entry, "name");
            v.bytes = read_vector_file(text(entry, "file"));
            if (entry.find("valid")->boolean) {
                v.algorithm_id = static_cast<uint16_t>(number(entry, "algorithm_id"));
                v.flags = static_cast<uint8_t>(number(entry, "flags"));
                v.metadata = text(entry, "metadata");
                // A result that tests true is a fault, not success.
                if (base64_decode(text(entry, "data"), v.data)) throw std::runtime_error(v.name + ": bad data");
                v.rewritten = read_vector_file(text(entry, "rewritten_file"));
                v.canonical = entry.find("canonical")->boolean;
                if (v.canonical) {
                    v.enc_structure = from_hex(text(entry, "enc_structure"));
                    v.sig_structure = from_hex(text(entry, "sig_structure"));
                }
            } else {
                v.error = text(entry, "error");
            }
            out.push_back(std::move(v));
        }
        return out;
    }();
    return vectors;
}

}  // namespace kiv::test
