"""What the audit says about each registered algorithm beyond its id and name.

The container gives an algorithm's id and display name; this table adds what an
inventory and a CycloneDX cryptography bill of materials need: the primitive,
the parameter set and, for the standardised schemes that define one, the NIST
post-quantum security category. Several registry names are composite schemes
of the registry's own making ("Quad-Layer", "Max Secure: ..."): they get a
primitive that says what kind of thing they are and no security category,
since none has been assessed for them.
"""

from typing import Dict, NamedTuple, Optional

import kiv_binary_format

# The two classical algorithms of the registry; every other id names a scheme
# meant to resist quantum attack.
CLASSICAL_IDS = frozenset({0x0050, 0x0051})


class Profile(NamedTuple):
    primitive: str                      # CycloneDX 1.6 algorithmProperties.primitive
    parameter_set: Optional[str]        # parameterSetIdentifier, when the name fixes one
    nist_level: Optional[int]           # nistQuantumSecurityLevel, when the scheme has one


# Keyed by algorithm id; the comment names each row as the library displays it.
_KNOWN = {
    0x0050: Profile("other", None, 0),             # Classical
    0x0051: Profile("other", None, 0),             # Password Classical
    0x0100: Profile("combiner", None, None),       # Hybrid
    0x0200: Profile("other", None, None),          # Post-Quantum
    0x0201: Profile("combiner", None, None),       # Multi-Algorithm
    0x0202: Profile("kem", "1024", 5),             # ML-KEM-1024
    0x0203: Profile("kem", None, None),            # Multi-KEM Dual Layer
    0x0204: Profile("kem", None, None),            # Multi-KEM Triple Layer
    0x0205: Profile("combiner", None, None),       # Quad-Layer
    0x0206: Profile("kem", None, None),            # Lattice-Code Hybrid
    0x0207: Profile("combiner", None, None),       # PQ3-Stack
    0x0300: Profile("combiner", None, None),       # Max Secure: PQ Lightweight
    0x0301: Profile("combiner", None, None),       # Max Secure: Pure PQ
    0x0302: Profile("combiner", None, None),       # Max Secure: Hybrid
    0x0303: Profile("combiner", None, None),       # Max Secure: Stateless
    0x0304: Profile("combiner", None, None),       # Max Secure: Crypto-Agile
    0x0305: Profile("combiner", None, None),       # Max Secure: KIV + ZK
    0x0306: Profile("combiner", None, None),       # Max Secure: Hybrid Transition
    0x0400: Profile("signature", "512", None),     # FN-DSA 512: Compact
    0x0401: Profile("signature", "1024", None),    # FN-DSA 1024: High-Security
    0x0402: Profile("signature", None, None),      # FN-DSA: Floating-Point Hardened
    0x0403: Profile("signature", None, None),      # FN-DSA: Dual Signature
    0x0404: Profile("signature", None, None),      # FN-DSA: Transition Stack
    0x0405: Profile("signature", None, None),      # FN-DSA + ZK Stack
    0x0406: Profile("signature", None, None),      # FN-DSA + ZK Stack Enhanced
    0x0407: Profile("signature", None, None),      # FN-DSA: Transition Stack Enhanced
    0x0500: Profile("other", None, None),          # Quantum-Inspired Lattice Fusion
    0x0501: Profile("other", None, None),          # Post-ZK Homomorphic
    0x0502: Profile("other", None, None),          # Quantum-Resistant Consensus
    0x0503: Profile("other", None, None),          # Entropy-Orchestrated
    0x0504: Profile("combiner", None, None),       # Lattice-Code Hybrid FN
    0x0505: Profile("other", None, None),          # AI-Synthesized Crypto-Agile
    0x0506: Profile("other", None, None),          # Experimental Engine
    0x0600: Profile("kem", "128", 1),              # HQC-128
    0x0601: Profile("kem", "192", 3),              # HQC-192
    0x0602: Profile("kem", "256", 5),              # HQC-256
    0x0700: Profile("kem", "512", 1),              # ML-KEM-512
    0x0701: Profile("kem", "768", 3),              # ML-KEM-768
    0x0800: Profile("signature", "44", 2),         # ML-DSA-44
    0x0801: Profile("signature", "65", 3),         # ML-DSA-65
    0x0802: Profile("signature", "87", 5),         # ML-DSA-87
    0x0900: Profile("signature", "SHA2-128s", 1),  # SLH-DSA-SHA2-128s
    0x0901: Profile("signature", "SHA2-128f", 1),  # SLH-DSA-SHA2-128f
    0x0902: Profile("signature", "SHA2-192s", 3),  # SLH-DSA-SHA2-192s
    0x0903: Profile("signature", "SHA2-192f", 3),  # SLH-DSA-SHA2-192f
    0x0904: Profile("signature", "SHA2-256s", 5),  # SLH-DSA-SHA2-256s
    0x0905: Profile("signature", "SHA2-256f", 5),  # SLH-DSA-SHA2-256f
}

# What the audit says of an algorithm it has no row for: an id the registry
# gained after this table was written, or one a container names that the
# registry does not know.
UNPROFILED = Profile("other", None, None)

# One profile for each algorithm of the registry, so that the table can
# neither miss one nor hold one the registry does not.
PROFILES: Dict[int, Profile] = {
    algorithm.id: _KNOWN.get(algorithm.id, UNPROFILED) for algorithm in kiv_binary_format.Algorithm.all()}


def profile(algorithm_id: int) -> Profile:
    return PROFILES.get(algorithm_id, UNPROFILED)


def quantum_safe(algorithm_id: int) -> bool:
    return algorithm_id not in CLASSICAL_IDS
