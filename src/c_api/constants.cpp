// The exported algorithm ids, one per row of the header's list. The header's
// declarations give them external linkage and default visibility; a test
// checks each against the registry (id and display name).
#include "kiv_binary_format.h"

extern "C" {

#define KIV_DEFINE_ALGORITHM_CONSTANT(name, id, display) const uint16_t KIV_ALGORITHM_##name = id;
KIV_ALGORITHM_CONSTANTS(KIV_DEFINE_ALGORITHM_CONSTANT)
#undef KIV_DEFINE_ALGORITHM_CONSTANT

}  // extern "C"
