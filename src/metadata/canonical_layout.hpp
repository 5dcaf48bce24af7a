// The fixed pieces of the canonical metadata text, as metadata_to_json
// writes them: compact, with the members of every object in byte order of
// their names. The writer puts the values between these pieces, and the
// reader of canonical texts expects them there, so the two cannot disagree.
// Every object, the whole text included, is closed by a '}' of its own.
//
//   {[compression_params,][custom,]encryption_params[,kem_params][,signature_params]}
//
// The pieces are joined from the member names (member_names.hpp) when
// compiling, so they hold constants exactly as if they were typed out.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "metadata/member_names.hpp"

namespace kiv::canonical {

// A piece of text joined from its parts at compile time.
struct Piece {
    char text[40];
    size_t size;
};

constexpr Piece join(std::initializer_list<std::string_view> parts) {
    Piece piece{};
    for (const std::string_view part : parts)
        for (const char c : part) piece.text[piece.size++] = c;  // too long for `text`: not a constant
    return piece;
}

// The joined text, kept for the life of the program.
template <Piece P>
inline constexpr std::string_view text = std::string_view(P.text, P.size);

// The order below is the byte order of the names.
static_assert(members::COMPRESSION_PARAMS < members::CUSTOM && members::CUSTOM < members::ENCRYPTION_PARAMS &&
              members::ENCRYPTION_PARAMS < members::KEM_PARAMS && members::KEM_PARAMS < members::SIGNATURE_PARAMS);
static_assert(members::ALGORITHM < members::LEVEL && members::LEVEL < members::ORIGINAL_SIZE &&
              members::ORIGINAL_SIZE < members::PARAMS);
static_assert(members::IV < members::PARAMS && members::PARAMS < members::TAG);
static_assert(members::CIPHERTEXT < members::PARAMS && members::PARAMS < members::PUBLIC_KEY);
static_assert(members::PARAMS < members::PUBLIC_KEY && members::PUBLIC_KEY < members::SIGNATURE);

inline constexpr std::string_view COMPRESSION =
    text<join({"\"", members::COMPRESSION_PARAMS, "\":{\"", members::ALGORITHM, "\":"})>;
inline constexpr std::string_view LEVEL = text<join({",\"", members::LEVEL, "\":"})>;
inline constexpr std::string_view ORIGINAL_SIZE = text<join({",\"", members::ORIGINAL_SIZE, "\":"})>;
inline constexpr std::string_view COMPRESSION_END = "},";  // the encryption set always follows

inline constexpr std::string_view CUSTOM = text<join({"\"", members::CUSTOM, "\":"})>;
inline constexpr std::string_view CUSTOM_END = ",";

inline constexpr std::string_view ENCRYPTION =
    text<join({"\"", members::ENCRYPTION_PARAMS, "\":{\"", members::IV, "\":"})>;
inline constexpr std::string_view TAG = text<join({",\"", members::TAG, "\":"})>;

inline constexpr std::string_view KEM = text<join({",\"", members::KEM_PARAMS, "\":{\"", members::CIPHERTEXT, "\":"})>;

inline constexpr std::string_view SIGNATURE =
    text<join({",\"", members::SIGNATURE_PARAMS, "\":{\"", members::PARAMS, "\":"})>;
inline constexpr std::string_view SIGNATURE_VALUE = text<join({",\"", members::SIGNATURE, "\":"})>;

// Shared by several parameter sets.
inline constexpr std::string_view PARAMS = text<join({",\"", members::PARAMS, "\":"})>;
inline constexpr std::string_view PUBLIC_KEY = text<join({",\"", members::PUBLIC_KEY, "\":"})>;

inline constexpr std::string_view EMPTY_MAP = "{}";

}  // namespace kiv::canonical
