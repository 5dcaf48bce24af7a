// Families and NIST security categories of the registry.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "algorithm/family.hpp"

namespace kiv {
namespace {

TEST(AlgorithmFamily, SelectedRows) {
    struct Case {
        Algorithm algorithm;
        const char* family;
        // Empty means the row must report no category at all, so a lookup that returned 0 for such
        // a row would fail.
        std::optional<int> category;
    };
    const Case cases[] = {
        {Algorithm::Classical, "Classical", std::nullopt},
        {Algorithm::PasswordClassical, "Classical", std::nullopt},
        {Algorithm::Hybrid, "Hybrid", std::nullopt},
        {Algorithm::PostQuantum, "Post-Quantum", std::nullopt},
        {Algorithm::Pq3Stack, "Post-Quantum", std::nullopt},
        // In the post-quantum group by id, but an ML-KEM parameter set.
        {Algorithm::MlKem1024, "ML-KEM", 5},
        {Algorithm::MlKem512, "ML-KEM", 1},
        {Algorithm::MlKem768, "ML-KEM", 3},
        {Algorithm::MaxSecureKivZk, "Max Secure", std::nullopt},
        {Algorithm::FnDsa512Compact, "FN-DSA", std::nullopt},
        {Algorithm::FnDsa1024Security, "FN-DSA", std::nullopt},
        {Algorithm::Experimental, "Experimental", std::nullopt},
        {Algorithm::Hqc128, "HQC", 1},
        {Algorithm::Hqc256, "HQC", 5},
        {Algorithm::MlDsa44, "ML-DSA", 2},
        {Algorithm::MlDsa65, "ML-DSA", 3},
        {Algorithm::MlDsa87, "ML-DSA", 5},
        {Algorithm::SlhDsaSha2_128f, "SLH-DSA", 1},
        {Algorithm::SlhDsaSha2_192s, "SLH-DSA", 3},
        {Algorithm::SlhDsaSha2_256f, "SLH-DSA", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.algorithm)));
        EXPECT_EQ(family(c.algorithm), c.family);
        EXPECT_EQ(nist_category(c.algorithm), c.category);
    }
}

// Every id has a family, there are ten, and only the standardised families
// carry categories: all of their rows do, and nothing else does.
TEST(AlgorithmFamily, EveryAlgorithm) {
    const std::set<std::string_view> standardised = {"ML-KEM", "ML-DSA", "SLH-DSA", "HQC"};
    std::set<std::string_view> families;
    int categorised = 0;
    for (const Algorithm a : all_algorithms()) {
        SCOPED_TRACE(std::string(name(a)));
        const std::string_view f = family(a);
        // Fatal, unlike the checks below, so the read past the view's end never starts from an
        // empty or null view.
        ASSERT_FALSE(f.empty());
        // The view must sit on null-terminated text: for "ML-KEM", size 6, data()[6] is read and
        // has to be the terminator.
        EXPECT_EQ(f.data()[f.size()], '\0');
        families.insert(f);
        const auto category = nist_category(a);
        // count() on a set is 0 or 1, so this checks both directions: an ML-DSA row without a
        // category fails, and so does an FN-DSA row with one.
        EXPECT_EQ(category.has_value(), standardised.count(f) == 1);
        if (category) {
            EXPECT_GE(*category, 1);
            EXPECT_LE(*category, 5);
            ++categorised;
        }
    }
    // The four standardised families plus Classical, Hybrid, Post-Quantum, Max Secure, FN-DSA and
    // Experimental.
    EXPECT_EQ(families.size(), 10u);
    // Three rows each of ML-KEM, ML-DSA and HQC plus six of SLH-DSA; adding a row to one of these
    // families changes the total.
    EXPECT_EQ(categorised, 15);
}

}  // namespace
}  // namespace kiv
