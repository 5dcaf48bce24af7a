// The names the metadata text gives its members, and which object holds
// which, written once. The metadata reader looks members up by these tables,
// the canonical layout is joined from these names, and `kiv pack` refuses a
// member they do not name.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kiv::members {

// The top level.
inline constexpr std::string_view ENCRYPTION_PARAMS = "encryption_params";
inline constexpr std::string_view KEM_PARAMS = "kem_params";
inline constexpr std::string_view SIGNATURE_PARAMS = "signature_params";
inline constexpr std::string_view COMPRESSION_PARAMS = "compression_params";
inline constexpr std::string_view CUSTOM = "custom";

// Inside the parameter records.
inline constexpr std::string_view IV = "iv";
inline constexpr std::string_view TAG = "tag";
inline constexpr std::string_view PUBLIC_KEY = "public_key";
inline constexpr std::string_view CIPHERTEXT = "ciphertext";
inline constexpr std::string_view SIGNATURE = "signature";
inline constexpr std::string_view ALGORITHM = "algorithm";
inline constexpr std::string_view LEVEL = "level";
inline constexpr std::string_view ORIGINAL_SIZE = "original_size";
// Every record's map of named extras.
inline constexpr std::string_view PARAMS = "params";

// What a member's value is: a plain value (a base64 text, a number, a
// name), a record whose members are named here, or a map whose entries
// carry names of the writer's choosing (params, custom).
enum class Holds : unsigned char { Value, Record, Map };

struct Member {
    std::string_view name;
    Holds holds;
    // For a record: the members it may hold.
    const Member* members = nullptr;
    size_t member_count = 0;

    constexpr std::span<const Member> record() const { return {members, member_count}; }
};

template <size_t N>
constexpr Member record(std::string_view name, const std::array<Member, N>& members) {
    return {name, Holds::Record, members.data(), N};
}

// Each object's members, in the order the reader reads them (which decides
// which fault it reports first when several members are at fault).
inline constexpr std::array<Member, 3> ENCRYPTION_MEMBERS{{
    {IV, Holds::Value}, {TAG, Holds::Value}, {PARAMS, Holds::Map}}};
inline constexpr std::array<Member, 3> KEM_MEMBERS{{
    {PUBLIC_KEY, Holds::Value}, {CIPHERTEXT, Holds::Value}, {PARAMS, Holds::Map}}};
inline constexpr std::array<Member, 3> SIGNATURE_MEMBERS{{
    {PUBLIC_KEY, Holds::Value}, {SIGNATURE, Holds::Value}, {PARAMS, Holds::Map}}};
inline constexpr std::array<Member, 4> COMPRESSION_MEMBERS{{
    {ALGORITHM, Holds::Value}, {LEVEL, Holds::Value}, {ORIGINAL_SIZE, Holds::Value}, {PARAMS, Holds::Map}}};

inline constexpr std::array<Member, 5> METADATA_MEMBERS{{
    record(ENCRYPTION_PARAMS, ENCRYPTION_MEMBERS),
    record(KEM_PARAMS, KEM_MEMBERS),
    record(SIGNATURE_PARAMS, SIGNATURE_MEMBERS),
    record(COMPRESSION_PARAMS, COMPRESSION_MEMBERS),
    {CUSTOM, Holds::Map},
}};

}  // namespace kiv::members
