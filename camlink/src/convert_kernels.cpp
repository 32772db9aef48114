/*
 * Picks the quarter-turn kernel for this processor and routes conversions to it. Processor checks
 * are cached on first use, and the choice built on them, from CAMLINK_KERNEL or by speed, is
 * cached in turn. The dispatcher takes the kernel as an argument and does not consult that choice
 * itself.
 */
#include "convert_kernels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace camlink {
namespace {

#if defined(__GNUC__) && defined(__x86_64__)
// __builtin_cpu_supports also checks that the operating system saves the vector registers.
bool Supports(QuarterTurnKernel kernel) {
    __builtin_cpu_init();
    switch (kernel) {
        case QuarterTurnKernel::Sse: return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
        case QuarterTurnKernel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case QuarterTurnKernel::Avx512:
            // These six features match the target attribute in convert_avx512.cpp; a feature added
            // there must be tested here too, or the kernel could hit an illegal instruction.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
        default: return true;
    }
}
#else
// Without GCC-style builtins on x86-64 the vector kernels are reported as unavailable, so the
// choice always falls to Portable.
bool Supports(QuarterTurnKernel kernel) { return kernel == QuarterTurnKernel::Portable; }
#endif

}  // namespace

std::string_view QuarterTurnKernelName(QuarterTurnKernel kernel) {
    switch (kernel) {
        case QuarterTurnKernel::Sse: return "sse";
        case QuarterTurnKernel::Avx2: return "avx2";
        case QuarterTurnKernel::Avx512: return "avx512";
        default: return "portable";
    }
}

bool QuarterTurnKernelAvailable(QuarterTurnKernel kernel) {
    static const bool sse = Supports(QuarterTurnKernel::Sse);
    static const bool avx2 = Supports(QuarterTurnKernel::Avx2);
    static const bool avx512 = Supports(QuarterTurnKernel::Avx512);
    switch (kernel) {
        case QuarterTurnKernel::Sse: return sse;
        case QuarterTurnKernel::Avx2: return avx2;
        case QuarterTurnKernel::Avx512: return avx512;
        default: return true;
    }
}

// The last available entry wins, so this relies on kQuarterTurnKernels running from slowest to
// fastest: with sse and avx2 but no avx512 it returns Avx2.
QuarterTurnKernel FastestQuarterTurnKernel() {
    QuarterTurnKernel fastest = QuarterTurnKernel::Portable;
    for (QuarterTurnKernel kernel : kQuarterTurnKernels)
        if (QuarterTurnKernelAvailable(kernel)) fastest = kernel;
    return fastest;
}

// An empty value counts as not set. complaint is written only when the request cannot be followed,
// so it must then be non-null, and a caller can start with an empty string and test it afterwards.
QuarterTurnKernel ChooseQuarterTurnKernel(const char* requested, std::string* complaint) {
    const QuarterTurnKernel fastest = FastestQuarterTurnKernel();
    if (requested == nullptr || *requested == '\0') return fastest;
    const std::string fallback = "; using " + std::string(QuarterTurnKernelName(fastest));
    for (QuarterTurnKernel kernel : kQuarterTurnKernels) {
        // Compares the text, not the pointers, and needs an exact match: "AVX2" is an unknown
        // name.
        if (QuarterTurnKernelName(kernel) != requested) continue;
        if (QuarterTurnKernelAvailable(kernel)) return kernel;
        *complaint = "camlink: CAMLINK_KERNEL=" + std::string(requested) + ": this processor cannot run it" + fallback;
        return fastest;
    }
    *complaint = "camlink: CAMLINK_KERNEL=" + std::string(requested) +
                 ": no such kernel (avx512, avx2, sse or portable)" + fallback;
    return fastest;
}

QuarterTurnKernel ActiveQuarterTurnKernel() {
    // The lambda runs once, even with several threads calling, so the complaint is printed at most
    // once and later changes to the environment variable have no effect.
    static const QuarterTurnKernel active = [] {
        std::string complaint;
        const QuarterTurnKernel kernel = ChooseQuarterTurnKernel(std::getenv("CAMLINK_KERNEL"), &complaint);
        if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str());
        return kernel;
    }();
    return active;
}

// Availability is not checked here; the caller must have done so.
void ConvertBgrAcrossRows(QuarterTurnKernel kernel, const RectSource& src, uint8_t* dest, const PixelMap& map) {
    switch (kernel) {
        case QuarterTurnKernel::Sse: ConvertBgrAcrossRowsSse(src, dest, map); break;
        case QuarterTurnKernel::Avx2: ConvertBgrAcrossRowsAvx2(src, dest, map); break;
        case QuarterTurnKernel::Avx512: ConvertBgrAcrossRowsAvx512(src, dest, map); break;
        default: ConvertBgrAcrossRowsPortable(src, dest, map); break;
    }
}

}  // namespace camlink
