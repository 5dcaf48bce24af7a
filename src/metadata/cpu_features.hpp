// Which vector instructions this processor offers, for the few loops that
// have a faster form with them. Asked of the compiler's run-time support,
// which reads the processor (and whether the system saves its registers)
// once at start-up; nothing here is state of ours.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIV_X86_64_VECTORS 1
#endif

namespace kiv {

inline bool cpu_has_avx2() {
#if KIV_X86_64_VECTORS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace kiv
