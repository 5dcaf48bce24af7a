// The Unicode operations the algorithm registry needs to read user text:
// lenient UTF-8 decoding, the full default lower-case mapping and the
// alphanumeric test. The last two search tables generated from the Unicode
// Character Database (unicode_tables.inc).
#pragma once

#include <string>
#include <string_view>

namespace kiv::unicode {

// Decodes `text` into code points. Ill-formed input never fails: each maximal
// ill-formed subpart becomes one U+FFFD (decode_utf8_replacing).
std::u32string decode_utf8(std::string_view text);

// Appends the full default lower-case mapping of `c`: one code point for most
// characters, more for the few that SpecialCasing.txt expands unconditionally
// (U+0130 becomes U+0069 U+0307). Characters without a mapping are appended
// unchanged. Context-dependent mappings (the Greek final sigma) are not applied
// here; see from_short_name for why that cannot change a registry lookup.
void append_lowercase(char32_t c, std::u32string& out);

// True for characters with the Alphabetic property or of general category
// Nd, Nl or No.
bool is_alphanumeric(char32_t c) noexcept;

}  // namespace kiv::unicode
