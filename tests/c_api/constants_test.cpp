// The exported algorithm constants, as read from the shared library, against
// the registry: each names the algorithm its C name says.
#include <set>

#include <gtest/gtest.h>

#include "algorithm/algorithm.hpp"
#include "kiv_binary_format.h"

namespace {

struct Constant {
    const uint16_t& value;
    const char* display_name;
};

TEST(CConstants, EachNamesItsRegisteredAlgorithm) {
    const Constant constants[] = {
        {KIV_ALGORITHM_CLASSICAL, "Classical"},
        {KIV_ALGORITHM_PASSWORD_CLASSICAL, "Password Classical"},
        {KIV_ALGORITHM_HYBRID, "Hybrid"},
        {KIV_ALGORITHM_POST_QUANTUM, "Post-Quantum"},
        {KIV_ALGORITHM_ML_KEM_1024, "ML-KEM-1024"},
        {KIV_ALGORITHM_MULTI_KEM, "Multi-KEM Dual Layer"},
        {KIV_ALGORITHM_MULTI_KEM_TRIPLE, "Multi-KEM Triple Layer"},
        {KIV_ALGORITHM_QUAD_LAYER, "Quad-Layer"},
        {KIV_ALGORITHM_LATTICE_CODE_HYBRID, "Lattice-Code Hybrid"},
        {KIV_ALGORITHM_PQ3_STACK, "PQ3-Stack"},
        {KIV_ALGORITHM_HQC_128, "HQC-128"},
        {KIV_ALGORITHM_HQC_192, "HQC-192"},
        {KIV_ALGORITHM_HQC_256, "HQC-256"},
        {KIV_ALGORITHM_ML_KEM_512, "ML-KEM-512"},
        {KIV_ALGORITHM_ML_KEM_768, "ML-KEM-768"},
        {KIV_ALGORITHM_ML_DSA_44, "ML-DSA-44"},
        {KIV_ALGORITHM_ML_DSA_65, "ML-DSA-65"},
        {KIV_ALGORITHM_ML_DSA_87, "ML-DSA-87"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_128S, "SLH-DSA-SHA2-128s"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_128F, "SLH-DSA-SHA2-128f"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_192S, "SLH-DSA-SHA2-192s"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_192F, "SLH-DSA-SHA2-192f"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_256S, "SLH-DSA-SHA2-256s"},
        {KIV_ALGORITHM_SLH_DSA_SHA2_256F, "SLH-DSA-SHA2-256f"},
    };
    std::set<uint16_t> seen;
    for (const auto& c : constants) {
        const auto algorithm = kiv::from_id(c.value);
        ASSERT_TRUE(algorithm.has_value()) << c.display_name;
        EXPECT_EQ(kiv::name(*algorithm), c.display_name);
        EXPECT_EQ(sizeof c.value, 2u);
        seen.insert(c.value);
    }
    EXPECT_EQ(seen.size(), 24u);
    EXPECT_EQ(KIV_ALGORITHM_ML_KEM_768, 0x0701);
    EXPECT_EQ(KIV_ALGORITHM_MULTI_KEM, 0x0203);
}

}  // namespace
