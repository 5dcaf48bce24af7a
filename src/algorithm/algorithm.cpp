#include "algorithm/algorithm.hpp"

#include <array>
#include <cstddef>
#include <string>

#include "algorithm/unicode.hpp"

namespace kiv {
namespace {

struct Row {
    Algorithm algorithm;
    std::string_view short_name;    // what users type: lower-case ASCII letters, digits, hyphens
    std::string_view display_name;  // what the library shows
};

// The registry, in ascending id order; from_short_name tries the rows in this
// order. Every text is a string literal, so each view is NUL-terminated.
constexpr Row REGISTRY_ROWS[] = {
    {Algorithm::Classical, "classical", "Classical"},
    {Algorithm::PasswordClassical, "password-classical", "Password Classical"},
    {Algorithm::Hybrid, "hybrid", "Hybrid"},
    {Algorithm::PostQuantum, "post-quantum", "Post-Quantum"},
    {Algorithm::MultiAlgorithm, "multi-algorithm", "Multi-Algorithm"},
    {Algorithm::MlKem1024, "ml-kem-1024", "ML-KEM-1024"},
    {Algorithm::MultiKem, "multi-kem", "Multi-KEM Dual Layer"},
    {Algorithm::MultiKemTriple, "multi-kem-triple", "Multi-KEM Triple Layer"},
    {Algorithm::QuadLayer, "quad-layer", "Quad-Layer"},
    {Algorithm::LatticeCodeHybrid, "lattice-code-hybrid", "Lattice-Code Hybrid"},
    {Algorithm::Pq3Stack, "pq3-stack", "PQ3-Stack"},
    {Algorithm::MaxSecureLightweight, "max-secure-lightweight", "Max Secure: PQ Lightweight"},
    {Algorithm::MaxSecurePurePq, "max-secure-pure-pq", "Max Secure: Pure PQ"},
    {Algorithm::MaxSecureHybrid, "max-secure-hybrid", "Max Secure: Hybrid"},
    {Algorithm::MaxSecureStateless, "max-secure-stateless", "Max Secure: Stateless"},
    {Algorithm::MaxSecureCryptoAgile, "max-secure-crypto-agile", "Max Secure: Crypto-Agile"},
    {Algorithm::MaxSecureKivZk, "max-secure-kiv-zk", "Max Secure: KIV + ZK"},
    {Algorithm::MaxSecureHybridTransition, "max-secure-hybrid-transition", "Max Secure: Hybrid Transition"},
    {Algorithm::FnDsa512Compact, "fn-dsa-512-compact", "FN-DSA 512: Compact"},
    {Algorithm::FnDsa1024Security, "fn-dsa-1024-security", "FN-DSA 1024: High-Security"},
    {Algorithm::FnDsaFpHardened, "fn-dsa-fp-hardened", "FN-DSA: Floating-Point Hardened"},
    {Algorithm::FnDsaDualSignature, "fn-dsa-dual-signature", "FN-DSA: Dual Signature"},
    {Algorithm::FnDsaTransition, "fn-dsa-transition", "FN-DSA: Transition Stack"},
    {Algorithm::FnDsaZk, "fn-dsa-zk", "FN-DSA + ZK Stack"},
    {Algorithm::FnDsaZkStack, "fn-dsa-zk-stack", "FN-DSA + ZK Stack Enhanced"},
    {Algorithm::FnDsaTransitionStack, "fn-dsa-transition-stack", "FN-DSA: Transition Stack Enhanced"},
    {Algorithm::QuantumLatticeFusion, "quantum-lattice-fusion", "Quantum-Inspired Lattice Fusion"},
    {Algorithm::PostZkHomomorphic, "post-zk-homomorphic", "Post-ZK Homomorphic"},
    {Algorithm::QuantumResistantConsensus, "quantum-resistant-consensus", "Quantum-Resistant Consensus"},
    {Algorithm::EntropyOrchestrated, "entropy-orchestrated", "Entropy-Orchestrated"},
    {Algorithm::LatticeCodeHybridFn, "lattice-code-hybrid-fn", "Lattice-Code Hybrid FN"},
    {Algorithm::AiSynthesizedCryptoAgile, "ai-synthesized-crypto-agile", "AI-Synthesized Crypto-Agile"},
    {Algorithm::Experimental, "experimental", "Experimental Engine"},
    {Algorithm::Hqc128, "hqc-128", "HQC-128"},
    {Algorithm::Hqc192, "hqc-192", "HQC-192"},
    {Algorithm::Hqc256, "hqc-256", "HQC-256"},
    {Algorithm::MlKem512, "ml-kem-512", "ML-KEM-512"},
    {Algorithm::MlKem768, "ml-kem-768", "ML-KEM-768"},
    {Algorithm::MlDsa44, "ml-dsa-44", "ML-DSA-44"},
    {Algorithm::MlDsa65, "ml-dsa-65", "ML-DSA-65"},
    {Algorithm::MlDsa87, "ml-dsa-87", "ML-DSA-87"},
    {Algorithm::SlhDsaSha2_128s, "slh-dsa-sha2-128s", "SLH-DSA-SHA2-128s"},
    {Algorithm::SlhDsaSha2_128f, "slh-dsa-sha2-128f", "SLH-DSA-SHA2-128f"},
    {Algorithm::SlhDsaSha2_192s, "slh-dsa-sha2-192s", "SLH-DSA-SHA2-192s"},
    {Algorithm::SlhDsaSha2_192f, "slh-dsa-sha2-192f", "SLH-DSA-SHA2-192f"},
    {Algorithm::SlhDsaSha2_256s, "slh-dsa-sha2-256s", "SLH-DSA-SHA2-256s"},
    {Algorithm::SlhDsaSha2_256f, "slh-dsa-sha2-256f", "SLH-DSA-SHA2-256f"},
};
static_assert(std::size(REGISTRY_ROWS) == ALGORITHM_COUNT);

// Ids come in groups by their high byte, and inside a group the low bytes run
// without gaps. Indexing the groups by high byte turns every id lookup into
// one table read and one range test.
struct Group {
    int first_low = 0;  // low byte of the group's first id
    int count = 0;      // 0 for a high byte that has no group
    int first_row = 0;  // index in REGISTRY_ROWS of the group's first id
};

constexpr std::array<Group, 256> ID_GROUPS = [] {
    std::array<Group, 256> groups{};
    for (int row = 0; row < ALGORITHM_COUNT; ++row) {
        const int value = id(REGISTRY_ROWS[row].algorithm);
        Group& group = groups[value >> 8];
        if (group.count == 0) {
            group.first_low = value & 0xFF;
            group.first_row = row;
        }
        ++group.count;
    }
    return groups;
}();

// Index in REGISTRY_ROWS of the row whose id is `value`, or -1.
constexpr int row_index(uint16_t value) noexcept {
    const Group& group = ID_GROUPS[value >> 8];
    const int offset = (value & 0xFF) - group.first_low;
    return offset >= 0 && offset < group.count ? group.first_row + offset : -1;
}

// The group index is only right if the rows ascend and each group is gapless.
constexpr bool every_row_indexed_by_its_id() {
    for (int row = 0; row < ALGORITHM_COUNT; ++row) {
        if (row_index(id(REGISTRY_ROWS[row].algorithm)) != row) return false;
    }
    return true;
}
static_assert(every_row_indexed_by_its_id());

// Compares decoded text with an ASCII short name, optionally as if the short
// name's hyphens were removed. Short names are ASCII, so comparing code points
// here is the same as comparing the UTF-8 bytes.
bool equals_ascii(std::u32string_view text, std::string_view ascii, bool skip_hyphens) {
    std::size_t pos = 0;
    for (const char ch : ascii) {
        if (skip_hyphens && ch == '-') continue;
        if (pos == text.size() || text[pos] != static_cast<char32_t>(static_cast<unsigned char>(ch))) {
            return false;
        }
        ++pos;
    }
    return pos == text.size();
}

}  // namespace

std::span<const Algorithm, ALGORITHM_COUNT> all_algorithms() noexcept {
    static constexpr std::array<Algorithm, ALGORITHM_COUNT> ALL = [] {
        std::array<Algorithm, ALGORITHM_COUNT> all{};
        for (int row = 0; row < ALGORITHM_COUNT; ++row) all[row] = REGISTRY_ROWS[row].algorithm;
        return all;
    }();
    return ALL;
}

// Each row's id is the index it is found under (checked above), so the
// value itself names the member.
//
// from_id() is defined in line in the header, around this call, so that its
// optional is built in the caller's registers: returned from a call, GCC
// assembles it in memory from two narrower stores and reads it back whole,
// which stalls the processor on every lookup.
bool is_registered_id(uint16_t value) noexcept { return row_index(value) >= 0; }

// An Algorithm outside the 47 can only come from a bad cast; it gets an empty
// (still NUL-terminated) text rather than undefined behaviour.
std::string_view name(Algorithm a) noexcept {
    const int row = row_index(id(a));
    return row < 0 ? std::string_view("") : REGISTRY_ROWS[row].display_name;
}

std::string_view short_name(Algorithm a) noexcept {
    const int row = row_index(id(a));
    return row < 0 ? std::string_view("") : REGISTRY_ROWS[row].short_name;
}

std::optional<Algorithm> from_short_name(std::string_view text) {
    // Ill-formed UTF-8 decodes to U+FFFD, one per maximal ill-formed subpart.
    // U+FFFD is a symbol, so it stays in the lower-cased text (which then can
    // never equal an ASCII short name) and drops out of the compact form: a
    // stray byte acts like any other separator. Decoding is bounds-checked, so
    // no input reads past the text.
    //
    // The lower-casing leaves out the one context-dependent rule of the
    // default mapping, the Greek final sigma (U+03A3 becomes U+03C2 at the end
    // of a word, U+03C3 elsewhere). Either result is a Greek letter, which is
    // Alphabetic and so stays in the compact form, and no short name holds
    // one: the text cannot match whichever sigma it gets.
    std::u32string lowered;
    for (const char32_t c : unicode::decode_utf8(text)) unicode::append_lowercase(c, lowered);

    std::u32string compact;
    for (const char32_t c : lowered) {
        if (unicode::is_alphanumeric(c)) compact.push_back(c);
    }

    for (const Row& row : REGISTRY_ROWS) {
        if (equals_ascii(lowered, row.short_name, false) || equals_ascii(compact, row.short_name, true)) {
            return row.algorithm;
        }
    }
    return std::nullopt;
}

}  // namespace kiv
