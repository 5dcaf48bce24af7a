// Texts as kiv prints them on a terminal or in a line of text output. A file
// name, a member name or an error text that repeats one can hold anything:
// ESC sequences that recolour or rewrite the screen, a CR or LF that forges
// a line of its own ("fake.kiv: OK"), bidirectional controls that reorder
// what is shown, or a megabyte of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::cli {

// The most characters shown of one text.
inline constexpr size_t SHOWN_TEXT_LIMIT = 1000;

// `text` with C0 controls and DEL as \xHH ("\x1b"), C1 controls and the
// bidirectional controls U+202A-U+202E and U+2066-U+2069 as \uHHHH
// ("\u202e"), and each byte of ill-formed UTF-8 as \xHH ("\xff"); every other
// character as it is. A text of more than SHOWN_TEXT_LIMIT characters (code
// points, an ill-formed byte counting as one) keeps its first
// SHOWN_TEXT_LIMIT and ends in "… (N characters)". JSON output does not use
// this: it escapes as JSON does, and is never cut.
std::string shown_text(std::string_view text);

}  // namespace kiv::cli
