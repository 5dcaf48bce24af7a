/*
 * Maps an algorithm to two facts, its family name and its NIST category, through two independent
 * switches over the enumerators. Neither function allocates, throws or keeps state, so they can be
 * called in any order. The switches treat a new enumerator differently: the first has no default,
 * while the second quietly answers nullopt.
 */
#include "algorithm/family.hpp"

namespace kiv {

// A switch with no default: adding an algorithm without a family fails the
// build (-Wswitch) instead of leaving a row of the documentation empty.
std::string_view family(Algorithm a) noexcept {
    switch (a) {
        case Algorithm::Classical:
        case Algorithm::PasswordClassical:
            return "Classical";
        case Algorithm::Hybrid:
            return "Hybrid";
        case Algorithm::PostQuantum:
        case Algorithm::MultiAlgorithm:
        case Algorithm::MultiKem:
        case Algorithm::MultiKemTriple:
        case Algorithm::QuadLayer:
        case Algorithm::LatticeCodeHybrid:
        case Algorithm::Pq3Stack:
            return "Post-Quantum";
        case Algorithm::MaxSecureLightweight:
        case Algorithm::MaxSecurePurePq:
        case Algorithm::MaxSecureHybrid:
        case Algorithm::MaxSecureStateless:
        case Algorithm::MaxSecureCryptoAgile:
        case Algorithm::MaxSecureKivZk:
        case Algorithm::MaxSecureHybridTransition:
            return "Max Secure";
        case Algorithm::FnDsa512Compact:
        case Algorithm::FnDsa1024Security:
        case Algorithm::FnDsaFpHardened:
        case Algorithm::FnDsaDualSignature:
        case Algorithm::FnDsaTransition:
        case Algorithm::FnDsaZk:
        case Algorithm::FnDsaZkStack:
        case Algorithm::FnDsaTransitionStack:
            return "FN-DSA";
        case Algorithm::QuantumLatticeFusion:
        case Algorithm::PostZkHomomorphic:
        case Algorithm::QuantumResistantConsensus:
        case Algorithm::EntropyOrchestrated:
        case Algorithm::LatticeCodeHybridFn:
        case Algorithm::AiSynthesizedCryptoAgile:
        case Algorithm::Experimental:
            return "Experimental";
        case Algorithm::Hqc128:
        case Algorithm::Hqc192:
        case Algorithm::Hqc256:
            return "HQC";
        // Cases are grouped by enumerator, not by the high byte of the id: 0x0202 (MlKem1024)
        // belongs here, although 0x0200 and 0x0201 yield "Post-Quantum".
        case Algorithm::MlKem512:
        case Algorithm::MlKem768:
        case Algorithm::MlKem1024:
            return "ML-KEM";
        case Algorithm::MlDsa44:
        case Algorithm::MlDsa65:
        case Algorithm::MlDsa87:
            return "ML-DSA";
        case Algorithm::SlhDsaSha2_128s:
        case Algorithm::SlhDsaSha2_128f:
        case Algorithm::SlhDsaSha2_192s:
        case Algorithm::SlhDsaSha2_192f:
        case Algorithm::SlhDsaSha2_256s:
        case Algorithm::SlhDsaSha2_256f:
            return "SLH-DSA";
    }
    // Reached only when `a` holds no enumerator, which a cast such as static_cast<Algorithm>(0)
    // can produce; from_id never returns such a value.
    return "";
}

std::optional<int> nist_category(Algorithm a) noexcept {
    switch (a) {
        case Algorithm::MlKem512:
        case Algorithm::Hqc128:
        case Algorithm::SlhDsaSha2_128s:
        case Algorithm::SlhDsaSha2_128f:
            return 1;
        // The categories are not evenly spaced: the three ML-DSA sets give 2, 3 and 5, the ML-KEM
        // sets 1, 3 and 5, and no case gives 4.
        case Algorithm::MlDsa44:
            return 2;
        case Algorithm::MlKem768:
        case Algorithm::Hqc192:
        case Algorithm::MlDsa65:
        case Algorithm::SlhDsaSha2_192s:
        case Algorithm::SlhDsaSha2_192f:
            return 3;
        case Algorithm::MlKem1024:
        case Algorithm::Hqc256:
        case Algorithm::MlDsa87:
        case Algorithm::SlhDsaSha2_256s:
        case Algorithm::SlhDsaSha2_256f:
            return 5;
        // A newly added parameter set lands here without a -Wswitch warning, so its category has
        // to be added above by hand.
        default:
            return std::nullopt;
    }
}

}  // namespace kiv
