// Any bytes into the metadata reader. Whatever it accepts must come back
// unchanged through the canonical writer: write, read again, compare the
// records, write again, compare the texts. The canonical text must itself be
// strict UTF-8, or a record the reader accepted could never be read back.
// Whatever the fast reader of canonical texts takes, the general reader must
// read into the very same record. The strict check of writers refuses only
// what the reader takes, reads what it accepts into the same record, and
// accepts every canonical text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "canonical_reader.hpp"
#include "fuzz_check.hpp"
#include "metadata/metadata.hpp"
#include "metadata/strict_members.hpp"
#include "metadata_reader.hpp"

namespace {

std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// RFC 3629: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_strict_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t extra;
        uint32_t cp;
        if (lead < 0x80) { ++i; continue; }
        if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; }
        else return false;
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += extra + 1;
    }
    return true;
}

bool has_no_layout_whitespace(std::string_view text) {
    // Outside strings the canonical text has no whitespace at all, and inside
    // strings control characters are escaped, so no raw tab, line feed or
    // carriage return may appear anywhere.
    return text.find_first_of("\t\n\r") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kiv::KivMetadata fast;
    if (kiv::read_canonical_metadata(std::span(data, size), fast)) {
        kiv::KivMetadata general;
        FUZZ_REQUIRE(kiv::read_general_metadata(std::span(data, size), general).ok());
        FUZZ_REQUIRE(general == fast);
    }

    auto read = kiv::json_to_metadata(std::span(data, size));
    kiv::KivMetadata strict;
    const auto strict_fault = kiv::read_metadata_strictly(std::span(data, size), strict);
    if (!read) {
        FUZZ_REQUIRE(read.error().kind() == kiv::ErrorKind::MetadataValidation);
        FUZZ_REQUIRE(!read.error().text().empty());
        FUZZ_REQUIRE(strict_fault.has_value());
        return 0;
    }
    if (!strict_fault) FUZZ_REQUIRE(strict == *read);

    const std::string text = kiv::metadata_to_json(*read);
    FUZZ_REQUIRE(is_strict_utf8(text));
    FUZZ_REQUIRE(has_no_layout_whitespace(text));
    FUZZ_REQUIRE(text.rfind("{", 0) == 0 && text.back() == '}');

    std::string appended = "prefix";
    kiv::append_metadata_json(appended, *read);
    FUZZ_REQUIRE(appended == "prefix" + text);

    auto reread = kiv::json_to_metadata(as_bytes(text));
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(!kiv::strict_member_fault(as_bytes(text)).has_value());
    FUZZ_REQUIRE(*reread == *read);
    FUZZ_REQUIRE(kiv::metadata_to_json(*reread) == text);
    return 0;
}
