// Resolving user text to an algorithm: case, separators, display names,
// Unicode lower-casing and ill-formed UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "algorithm/algorithm.hpp"

namespace kiv {
namespace {

struct Case {
    std::string text;
    std::optional<Algorithm> expected;
};

void expect_results(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(from_short_name(c.text), c.expected) << '"' << c.text << '"';
    }
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

// Upper-cases every other letter: "ml-kem" becomes "Ml-KeM".
std::string mixed(std::string_view text) {
    std::string out(text);
    bool up = true;
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            if (up) ch = static_cast<char>(ch - 'a' + 'A');
            up = !up;
        }
    }
    return out;
}

TEST(AlgorithmFromShortName, EveryShortNameInAnyCase) {
    int seen = 0;
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const auto a = from_id(static_cast<uint16_t>(v));
        if (!a) continue;
        ++seen;
        const std::string_view text = short_name(*a);
        EXPECT_EQ(from_short_name(text), a) << text;
        EXPECT_EQ(from_short_name(upper(text)), a) << upper(text);
        EXPECT_EQ(from_short_name(mixed(text)), a) << mixed(text);
    }
    EXPECT_EQ(seen, ALGORITHM_COUNT);
}

TEST(AlgorithmFromShortName, SeparatorsAreIgnored) {
    expect_results({
        {"ML-KEM-768", Algorithm::MlKem768},
        {"MAX-SECURE-KIV-ZK", Algorithm::MaxSecureKivZk},
        {"ml_kem_768", Algorithm::MlKem768},
        {"mlkem768", Algorithm::MlKem768},
        {"ml.kem.768", Algorithm::MlKem768},
        {" ml kem 768 ", Algorithm::MlKem768},
        {"multikem", Algorithm::MultiKem},
        {"multi kem triple", Algorithm::MultiKemTriple},
        {"classical!", Algorithm::Classical},
        {"-ml--kem-768-", Algorithm::MlKem768},
        {"\tslh/dsa:sha2+128s\n", Algorithm::SlhDsaSha2_128s},
    });
}

TEST(AlgorithmFromShortName, TextWithoutAKnownCompactFormYieldsNone) {
    expect_results({
        {"", std::nullopt},
        {"---", std::nullopt},
        {"   ", std::nullopt},
        {"unknown", std::nullopt},
        {"classical2", std::nullopt},
    });
}

TEST(AlgorithmFromShortName, DigitsMatter) {
    expect_results({
        {"ml-kem-1024", Algorithm::MlKem1024},
        {"ml-kem-512", Algorithm::MlKem512},
        {"ml-kem", std::nullopt},
        {"ml-kem-76", std::nullopt},
        {"fn-dsa-zk", Algorithm::FnDsaZk},
        {"fn-dsa-zk-stack", Algorithm::FnDsaZkStack},
        {"hqc-128", Algorithm::Hqc128},
        {"hqc128", Algorithm::Hqc128},
        {"hqc-12-8", Algorithm::Hqc128},
    });
}

// A display name is accepted only when its compact form is some short name's.
TEST(AlgorithmFromShortName, DisplayNamesThatCompactToTheirOwnShortName) {
    const Algorithm own[] = {
        Algorithm::Classical, Algorithm::PasswordClassical, Algorithm::Hybrid,
        Algorithm::PostQuantum, Algorithm::MultiAlgorithm, Algorithm::MlKem1024,
        Algorithm::QuadLayer, Algorithm::LatticeCodeHybrid, Algorithm::Pq3Stack,
        Algorithm::MaxSecurePurePq, Algorithm::MaxSecureHybrid, Algorithm::MaxSecureStateless,
        Algorithm::MaxSecureCryptoAgile, Algorithm::MaxSecureKivZk,
        Algorithm::MaxSecureHybridTransition, Algorithm::FnDsa512Compact,
        Algorithm::FnDsaDualSignature, Algorithm::PostZkHomomorphic,
        Algorithm::QuantumResistantConsensus, Algorithm::EntropyOrchestrated,
        Algorithm::LatticeCodeHybridFn, Algorithm::AiSynthesizedCryptoAgile, Algorithm::Hqc128,
        Algorithm::Hqc192, Algorithm::Hqc256, Algorithm::MlKem512, Algorithm::MlKem768,
        Algorithm::MlDsa44, Algorithm::MlDsa65, Algorithm::MlDsa87, Algorithm::SlhDsaSha2_128s,
        Algorithm::SlhDsaSha2_128f, Algorithm::SlhDsaSha2_192s, Algorithm::SlhDsaSha2_192f,
        Algorithm::SlhDsaSha2_256s, Algorithm::SlhDsaSha2_256f,
    };
    for (Algorithm a : own) EXPECT_EQ(from_short_name(name(a)), a) << name(a);
}

TEST(AlgorithmFromShortName, DisplayNamesThatCompactToNoneOrAnotherRow) {
    expect_results({
        {"Multi-KEM Dual Layer", std::nullopt},
        {"Multi-KEM Triple Layer", std::nullopt},
        {"Max Secure: PQ Lightweight", std::nullopt},
        {"FN-DSA 1024: High-Security", std::nullopt},
        {"FN-DSA: Floating-Point Hardened", std::nullopt},
        {"FN-DSA + ZK Stack Enhanced", std::nullopt},
        {"FN-DSA: Transition Stack Enhanced", std::nullopt},
        {"Quantum-Inspired Lattice Fusion", std::nullopt},
        {"Experimental Engine", std::nullopt},
        // The display names of 0x0404 and 0x0405 are the short names of
        // 0x0407 and 0x0406 once the separators are gone.
        {"FN-DSA: Transition Stack", Algorithm::FnDsaTransitionStack},
        {"FN-DSA + ZK Stack", Algorithm::FnDsaZkStack},
    });
}

TEST(AlgorithmFromShortName, LowerCasingIsFullUnicode) {
    expect_results({
        // KELVIN SIGN lower-cases to the ASCII letter k.
        {"ml-\u212Aem-768", Algorithm::MlKem768},
        // U+0130 lower-cases to i plus U+0307 COMBINING DOT ABOVE, a mark that
        // is not alphanumeric and so leaves the compact form.
        {"CLASS\u0130CAL", Algorithm::Classical},
        // Letters and digits that stay outside ASCII keep the text from matching.
        {"ml-kem-768\u00E9", std::nullopt},
        {"ML-KEM-768\u00C9", std::nullopt},
        {"\uFF4D\uFF4C-kem-768", std::nullopt},      // fullwidth m and l
        {"ml-kem-768\u00B2", std::nullopt},          // superscript two (No)
        {"ml-kem-768\u2160", std::nullopt},          // roman numeral one (Nl)
        {"ml-kem-76\u0668", std::nullopt},           // Arabic-Indic eight (Nd)
        {"classical\u03A3", std::nullopt},           // Greek capital sigma, final
        // A combining mark that is not Alphabetic is just another separator.
        {"ml-kem-768\u0301", Algorithm::MlKem768},
        {"ml\u00A0kem\u2014768", Algorithm::MlKem768},  // no-break space, em dash
    });
}

// Ill-formed sequences decode to U+FFFD, which drops out of the compact form
// like any separator: only a compact match remains possible.
TEST(AlgorithmFromShortName, IllFormedUtf8IsASeparator) {
    expect_results({
        {"\xFF", std::nullopt},
        {"\xC0\xAF", std::nullopt},
        {"ml\xFFkem768", Algorithm::MlKem768},
        {"ml-kem-768\xE2\x82", Algorithm::MlKem768},     // truncated at the end
        {"\xF0\x9F\x98ml-kem-768", Algorithm::MlKem768},  // truncated at the start
        {"ml-kem-\xED\xA0\x80" "768", Algorithm::MlKem768},  // encoded surrogate
        {"ml-kem-768\xF4\x90\x80\x80", Algorithm::MlKem768},  // above U+10FFFF
        {"ml-kem-7\xC3" "68", Algorithm::MlKem768},  // lead byte eats no ASCII digit
        {std::string("ml-kem-768\0", 11), Algorithm::MlKem768},
    });
}

// Every text of one or two bytes, most of them ill-formed: none may crash or
// read past its end (run under a sanitizer to check the latter), and none is
// long enough to match a short name.
TEST(AlgorithmFromShortName, EveryShortByteStringYieldsNone) {
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, static_cast<char>(first));
        EXPECT_EQ(from_short_name(one), std::nullopt);
        for (int second = 0; second < 256; ++second) {
            const std::string two{static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(from_short_name(two), std::nullopt) << first << ' ' << second;
        }
    }
}

}  // namespace
}  // namespace kiv
