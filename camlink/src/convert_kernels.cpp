#include "convert_kernels.h"

namespace camlink {
namespace {

#if defined(__GNUC__) && defined(__x86_64__)
// __builtin_cpu_supports also checks that the operating system saves the vector registers.
bool Supports(QuarterTurnKernel kernel) {
    __builtin_cpu_init();
    switch (kernel) {
        case QuarterTurnKernel::Avx2: return __builtin_cpu_supports("avx2");
        case QuarterTurnKernel::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
        default: return true;
    }
}
#else
bool Supports(QuarterTurnKernel kernel) { return kernel == QuarterTurnKernel::Portable; }
#endif

}  // namespace

bool QuarterTurnKernelAvailable(QuarterTurnKernel kernel) {
    static const bool avx2 = Supports(QuarterTurnKernel::Avx2);
    static const bool avx512 = Supports(QuarterTurnKernel::Avx512);
    switch (kernel) {
        case QuarterTurnKernel::Avx2: return avx2;
        case QuarterTurnKernel::Avx512: return avx512;
        default: return true;
    }
}

QuarterTurnKernel FastestQuarterTurnKernel() {
    static const QuarterTurnKernel fastest = QuarterTurnKernelAvailable(QuarterTurnKernel::Avx512)
                                                 ? QuarterTurnKernel::Avx512
                                             : QuarterTurnKernelAvailable(QuarterTurnKernel::Avx2)
                                                 ? QuarterTurnKernel::Avx2
                                                 : QuarterTurnKernel::Portable;
    return fastest;
}

void ConvertBgrAcrossRows(QuarterTurnKernel kernel, const RectSource& src, uint8_t* dest, const PixelMap& map) {
    switch (kernel) {
        case QuarterTurnKernel::Avx2: ConvertBgrAcrossRowsAvx2(src, dest, map); break;
        case QuarterTurnKernel::Avx512: ConvertBgrAcrossRowsAvx512(src, dest, map); break;
        default: ConvertBgrAcrossRowsPortable(src, dest, map); break;
    }
}

}  // namespace camlink
