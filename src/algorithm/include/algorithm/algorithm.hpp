// The closed registry of the 47 algorithms a container may name. The value of
// each enumerator is its 16-bit id as written in the container header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv {

enum class Algorithm : uint16_t {
    Classical = 0x0050,
    PasswordClassical = 0x0051,
    Hybrid = 0x0100,
    PostQuantum = 0x0200,
    MultiAlgorithm = 0x0201,
    MlKem1024 = 0x0202,
    MultiKem = 0x0203,
    MultiKemTriple = 0x0204,
    QuadLayer = 0x0205,
    LatticeCodeHybrid = 0x0206,
    Pq3Stack = 0x0207,
    MaxSecureLightweight = 0x0300,
    MaxSecurePurePq = 0x0301,
    MaxSecureHybrid = 0x0302,
    MaxSecureStateless = 0x0303,
    MaxSecureCryptoAgile = 0x0304,
    MaxSecureKivZk = 0x0305,
    MaxSecureHybridTransition = 0x0306,
    FnDsa512Compact = 0x0400,
    FnDsa1024Security = 0x0401,
    FnDsaFpHardened = 0x0402,
    FnDsaDualSignature = 0x0403,
    FnDsaTransition = 0x0404,
    FnDsaZk = 0x0405,
    FnDsaZkStack = 0x0406,
    FnDsaTransitionStack = 0x0407,
    QuantumLatticeFusion = 0x0500,
    PostZkHomomorphic = 0x0501,
    QuantumResistantConsensus = 0x0502,
    EntropyOrchestrated = 0x0503,
    LatticeCodeHybridFn = 0x0504,
    AiSynthesizedCryptoAgile = 0x0505,
    Experimental = 0x0506,
    Hqc128 = 0x0600,
    Hqc192 = 0x0601,
    Hqc256 = 0x0602,
    MlKem512 = 0x0700,
    MlKem768 = 0x0701,
    MlDsa44 = 0x0800,
    MlDsa65 = 0x0801,
    MlDsa87 = 0x0802,
    SlhDsaSha2_128s = 0x0900,
    SlhDsaSha2_128f = 0x0901,
    SlhDsaSha2_192s = 0x0902,
    SlhDsaSha2_192f = 0x0903,
    SlhDsaSha2_256s = 0x0904,
    SlhDsaSha2_256f = 0x0905,
};

inline constexpr int ALGORITHM_COUNT = 47;

constexpr uint16_t id(Algorithm a) noexcept { return static_cast<uint16_t>(a); }

// The 47, in ascending id order.
std::span<const Algorithm, ALGORITHM_COUNT> all_algorithms() noexcept;

// Whether `value` is the id of one of the 47.
bool is_registered_id(uint16_t value) noexcept;

// The member whose id equals `value`, or nullopt for the other 65,489 values.
inline std::optional<Algorithm> from_id(uint16_t value) noexcept {
    if (!is_registered_id(value)) return std::nullopt;
    return static_cast<Algorithm>(value);
}

// Display name ("ML-KEM-768"); static storage, NUL-terminated.
std::string_view name(Algorithm a) noexcept;

// Lower-case short name ("ml-kem-768"); static storage, NUL-terminated.
std::string_view short_name(Algorithm a) noexcept;

// Resolves user text (any bytes, read as UTF-8) by full
// Unicode lower-casing and a compact letters-and-digits comparison; an
// invalid UTF-8 sequence acts like a separator (it never matches itself).
std::optional<Algorithm> from_short_name(std::string_view text);

}  // namespace kiv
