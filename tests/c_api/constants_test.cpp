// The exported algorithm constants, as read from the shared library, against
// the registry: each names the algorithm its row in the header says.
#include <set>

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

}  // namespace
