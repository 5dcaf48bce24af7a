// Names from a file (metadata members, map keys) as they may be printed on a
// terminal, where a control character or a stray code point could move the
// cursor, change colours or reorder the line.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The text as a JSON string of printable ASCII only: '"' and '\' escaped,
// the usual controls as \b \t \n \f \r, every other code point outside
// 0x20-0x7E as \uXXXX (two of them above U+FFFF), and ill-formed UTF-8 as
// \ufffd. "caf\u00e9" for "café".
std::string quoted_ascii(std::string_view text);

// A name as it is: letters, digits, '_' and '-' as they are ("kem_params"),
// anything else quoted by quoted_ascii ("\"odd\\nkey\"").
std::string shown_name(std::string_view name);

}  // namespace kiv
