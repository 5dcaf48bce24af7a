// The exported algorithm ids, defined from the registry's enumeration so the
// two can never drift apart. The header's declarations give them external
// linkage and default visibility.
#include "algorithm/algorithm.hpp"
#include "kiv_binary_format.h"

using kiv::Algorithm;
using kiv::id;

extern "C" {

const uint16_t KIV_ALGORITHM_CLASSICAL = id(Algorithm::Classical);
const uint16_t KIV_ALGORITHM_PASSWORD_CLASSICAL = id(Algorithm::PasswordClassical);
const uint16_t KIV_ALGORITHM_HYBRID = id(Algorithm::Hybrid);
const uint16_t KIV_ALGORITHM_POST_QUANTUM = id(Algorithm::PostQuantum);
const uint16_t KIV_ALGORITHM_ML_KEM_1024 = id(Algorithm::MlKem1024);
const uint16_t KIV_ALGORITHM_MULTI_KEM = id(Algorithm::MultiKem);
const uint16_t KIV_ALGORITHM_MULTI_KEM_TRIPLE = id(Algorithm::MultiKemTriple);
const uint16_t KIV_ALGORITHM_QUAD_LAYER = id(Algorithm::QuadLayer);
const uint16_t KIV_ALGORITHM_LATTICE_CODE_HYBRID = id(Algorithm::LatticeCodeHybrid);
const uint16_t KIV_ALGORITHM_PQ3_STACK = id(Algorithm::Pq3Stack);
const uint16_t KIV_ALGORITHM_HQC_128 = id(Algorithm::Hqc128);
const uint16_t KIV_ALGORITHM_HQC_192 = id(Algorithm::Hqc192);
const uint16_t KIV_ALGORITHM_HQC_256 = id(Algorithm::Hqc256);
const uint16_t KIV_ALGORITHM_ML_KEM_512 = id(Algorithm::MlKem512);
const uint16_t KIV_ALGORITHM_ML_KEM_768 = id(Algorithm::MlKem768);
const uint16_t KIV_ALGORITHM_ML_DSA_44 = id(Algorithm::MlDsa44);
const uint16_t KIV_ALGORITHM_ML_DSA_65 = id(Algorithm::MlDsa65);
const uint16_t KIV_ALGORITHM_ML_DSA_87 = id(Algorithm::MlDsa87);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_128S = id(Algorithm::SlhDsaSha2_128s);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_128F = id(Algorithm::SlhDsaSha2_128f);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_192S = id(Algorithm::SlhDsaSha2_192s);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_192F = id(Algorithm::SlhDsaSha2_192f);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_256S = id(Algorithm::SlhDsaSha2_256s);
const uint16_t KIV_ALGORITHM_SLH_DSA_SHA2_256F = id(Algorithm::SlhDsaSha2_256f);

}  // extern "C"
