// Ids, display names and short names of the registry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "algorithm/algorithm.hpp"

namespace kiv {
namespace {

// Every member, collected through from_id so that the tests below also
// cover the id lookup.
std::vector<Algorithm> collected_by_id() {
    // The loop visits the ids in rising order, so the result is ascending too. A later test
    // compares it with the registry's own list and relies on that order.
    std::vector<Algorithm> all;
    // The counter is wider than an id on purpose. A uint16_t would wrap from 0xFFFF back to 0 and
    // the loop would never end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        if (auto a = from_id(static_cast<uint16_t>(v))) all.push_back(*a);
    }
    return all;
}

TEST(AlgorithmFromId, AcceptsEachRegisteredId) {
    const uint16_t ids[] = {
        0x0050, 0x0051, 0x0100, 0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206,
        0x0207, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0x0400, 0x0401,
        0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0500, 0x0501, 0x0502, 0x0503,
        0x0504, 0x0505, 0x0506, 0x0600, 0x0601, 0x0602, 0x0700, 0x0701, 0x0800, 0x0801,
        0x0802, 0x0900, 0x0901, 0x0902, 0x0903, 0x0904, 0x0905,
    };
    // Ties the written-out list to the registry's size, so a changed count stops compilation until
    // the list is brought up to date.
    static_assert(std::size(ids) == ALGORITHM_COUNT);
    for (uint16_t v : ids) {
        const auto a = from_id(v);
        ASSERT_TRUE(a.has_value()) << std::hex << v;
        EXPECT_EQ(id(*a), v);
    }
}

TEST(AlgorithmFromId, RejectsIdsNextToTheGroups) {
    // Values just outside the runs of registered ids, plus both ends of the 16-bit range. For
    // example, 0x0050 and 0x0051 are registered, so 0x004F and 0x0052 must be refused.
    for (uint16_t v : {0x0000, 0x004F, 0x0052, 0x00FF, 0x0101, 0x0307, 0x0408, 0x0507, 0x0603,
                       0x0702, 0x0803, 0x0906, 0xFFFF}) {
        EXPECT_FALSE(from_id(v).has_value()) << std::hex << v;
    }
}

TEST(AlgorithmFromId, ExactlyFortySevenOfAllSixteenBitValues) {
    const auto all = collected_by_id();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(ALGORITHM_COUNT));
    // Maps each algorithm to its id and back, which fails if two ids resolve to the same member.
    for (Algorithm a : all) EXPECT_EQ(from_id(id(a)), a);
    // The registry's own list is the same, in the same (ascending) order.
    const auto listed = kiv::all_algorithms();
    // Passing both end iterators makes a difference in length count as a mismatch instead of
    // reading past the shorter range.
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), all.begin(), all.end()));
}

TEST(AlgorithmNames, SelectedRows) {
    struct Case {
        Algorithm algorithm;
        const char* short_name;
        const char* display_name;
    };
    const Case cases[] = {
        {Algorithm::Classical, "classical", "Classical"},
        {Algorithm::MlKem1024, "ml-kem-1024", "ML-KEM-1024"},
        {Algorithm::MultiKem, "multi-kem", "Multi-KEM Dual Layer"},
        {Algorithm::MaxSecureKivZk, "max-secure-kiv-zk", "Max Secure: KIV + ZK"},
        {Algorithm::FnDsa1024Security, "fn-dsa-1024-security", "FN-DSA 1024: High-Security"},
        {Algorithm::FnDsaZk, "fn-dsa-zk", "FN-DSA + ZK Stack"},
        {Algorithm::Experimental, "experimental", "Experimental Engine"},
        {Algorithm::MlKem768, "ml-kem-768", "ML-KEM-768"},
        {Algorithm::SlhDsaSha2_256f, "slh-dsa-sha2-256f", "SLH-DSA-SHA2-256f"},
    };
    for (const Case& c : cases) {
        // The names are string views, so these comparisons look at the characters and not at the
        // pointers.
        EXPECT_EQ(short_name(c.algorithm), c.short_name);
        EXPECT_EQ(name(c.algorithm), c.display_name);
    }
}

// The C face hands name().data() on as a C string.
TEST(AlgorithmNames, AreNulTerminated) {
    for (Algorithm a : collected_by_id()) {
        const std::string_view display = name(a);
        const std::string_view text = short_name(a);
        ASSERT_FALSE(display.empty());
        // This reads one character past the view, which a string view itself does not promise to
        // be there. Names must therefore be backed by terminated storage, not cut out of a longer
        // text.
        EXPECT_EQ(display.data()[display.size()], '\0') << display;
        EXPECT_EQ(text.data()[text.size()], '\0') << text;
    }
}

// The lookup by short name ignores separators, so two names that differ in hyphens alone would be
// ambiguous. Here "hqc-128" becomes "hqc128", and that form may belong to one algorithm only.
TEST(AlgorithmNames, ShortNamesAreDistinctEvenWithoutHyphens) {
    std::set<std::string> compact_forms;
    for (Algorithm a : collected_by_id()) {
        std::string compact;
        for (char ch : short_name(a)) {
            const bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
            EXPECT_TRUE(allowed) << short_name(a);
            if (ch != '-') compact.push_back(ch);
        }
        // The second member of insert's result is false when the compact form is already in the
        // set, which exposes the collision.
        EXPECT_TRUE(compact_forms.insert(compact).second) << short_name(a);
    }
}

}  // namespace
}  // namespace kiv
