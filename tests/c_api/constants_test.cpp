// The exported algorithm constants and the name functions, as read from the
// shared library, against the registry: each constant names the algorithm
// its row in the header says, and every id has the registry's names.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "algorithm/algorithm.hpp"
#include "kiv_binary_format.h"

namespace {

struct Constant {
    const char* name;
    const uint16_t& value;  // the exported symbol
    uint16_t listed_id;
    const char* display_name;
};

TEST(CConstants, EachNamesItsRegisteredAlgorithm) {
#define KIV_CONSTANT_ROW(name, id, display) {#name, KIV_ALGORITHM_##name, id, display},
    const Constant constants[] = {KIV_ALGORITHM_CONSTANTS(KIV_CONSTANT_ROW)};
#undef KIV_CONSTANT_ROW
    std::set<uint16_t> seen;
    for (const auto& c : constants) {
        EXPECT_EQ(c.value, c.listed_id) << c.name;
        const auto algorithm = kiv::from_id(c.value);
        ASSERT_TRUE(algorithm.has_value()) << c.name;
        EXPECT_EQ(kiv::name(*algorithm), c.display_name) << c.name;
        EXPECT_EQ(sizeof c.value, 2u);
        seen.insert(c.value);
    }
    EXPECT_EQ(seen.size(), 24u);
    EXPECT_EQ(KIV_ALGORITHM_ML_KEM_768, 0x0701);
    EXPECT_EQ(KIV_ALGORITHM_MULTI_KEM, 0x0203);
}

// Every 16-bit value: the 47 registered ids give the registry's names (with
// or without a constant), the short name naming it back; every other value gives NULL.
TEST(CRegistry, EveryIdHasTheRegistrysNames) {
    int named = 0;
    for (uint32_t value = 0; value <= UINT16_MAX; ++value) {
        const auto id = static_cast<uint16_t>(value);
        const auto algorithm = kiv::from_id(id);
        const char* name = kiv_algorithm_name(id);
        const char* short_name = kiv_algorithm_short_name(id);
        if (!algorithm) {
            ASSERT_EQ(name, nullptr) << value;
            ASSERT_EQ(short_name, nullptr) << value;
            continue;
        }
        ++named;
        ASSERT_NE(name, nullptr) << value;
        ASSERT_NE(short_name, nullptr) << value;
        EXPECT_EQ(name, kiv::name(*algorithm));
        EXPECT_EQ(short_name, kiv::short_name(*algorithm));
        uint16_t back = 0;
        EXPECT_EQ(kiv_algorithm_from_name(short_name, &back), 0) << short_name;
        EXPECT_EQ(back, id) << short_name;
    }
    EXPECT_EQ(named, kiv::ALGORITHM_COUNT);
}

}  // namespace
