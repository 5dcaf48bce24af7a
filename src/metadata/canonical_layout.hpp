// The fixed pieces of the canonical metadata text, as metadata_to_json
// writes them: compact, with the members of every object in byte order of
// their names. The writer puts the values between these pieces, and the
// reader of canonical texts expects them there, so the two cannot disagree.
// Every object, the whole text included, is closed by a '}' of its own.
//
//   {[compression_params,][custom,]encryption_params[,kem_params][,signature_params]}
#pragma once

#include <string_view>

namespace kiv::canonical {

inline constexpr std::string_view COMPRESSION = "\"compression_params\":{\"algorithm\":";
inline constexpr std::string_view LEVEL = ",\"level\":";
inline constexpr std::string_view ORIGINAL_SIZE = ",\"original_size\":";
inline constexpr std::string_view COMPRESSION_END = "},";  // the encryption set always follows

inline constexpr std::string_view CUSTOM = "\"custom\":";
inline constexpr std::string_view CUSTOM_END = ",";

inline constexpr std::string_view ENCRYPTION = "\"encryption_params\":{\"iv\":";
inline constexpr std::string_view TAG = ",\"tag\":";

inline constexpr std::string_view KEM = ",\"kem_params\":{\"ciphertext\":";

inline constexpr std::string_view SIGNATURE = ",\"signature_params\":{\"params\":";
inline constexpr std::string_view SIGNATURE_VALUE = ",\"signature\":";

// Shared by several parameter sets.
inline constexpr std::string_view PARAMS = ",\"params\":";
inline constexpr std::string_view PUBLIC_KEY = ",\"public_key\":";

inline constexpr std::string_view EMPTY_MAP = "{}";

}  // namespace kiv::canonical
