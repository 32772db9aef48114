// The program's preview and capture conversion (BGR, quarter turn) has one kernel per instruction
// set. Every kernel writes the same bytes: the colour formula exactly, as ColourTables gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert_rect.h"

namespace camlink {

enum class QuarterTurnKernel { Portable, Sse, Avx2, Avx512 };

// Every kernel, slowest first.
inline constexpr QuarterTurnKernel kQuarterTurnKernels[] = {QuarterTurnKernel::Portable, QuarterTurnKernel::Sse,
                                                            QuarterTurnKernel::Avx2, QuarterTurnKernel::Avx512};

// "portable", "sse", "avx2", "avx512": the names CAMLINK_KERNEL takes.
std::string_view QuarterTurnKernelName(QuarterTurnKernel kernel);

// Whether this processor (and its operating system) can run the kernel.
bool QuarterTurnKernelAvailable(QuarterTurnKernel kernel);

// The fastest available kernel.
QuarterTurnKernel FastestQuarterTurnKernel();

// The kernel conversions use, chosen once: the one CAMLINK_KERNEL names, or the fastest available
// when it is not set. A kernel the processor cannot run, or an unknown name, is said on stderr and
// the fastest available is used instead.
QuarterTurnKernel ActiveQuarterTurnKernel();

// The choice for a CAMLINK_KERNEL value (null: not set); `complaint` receives the line to print
// when the value cannot be followed.
QuarterTurnKernel ChooseQuarterTurnKernel(const char* requested, std::string* complaint);

// Converts src into dest through `map`, whose rows run across the output (|rowStep| == 1, a
// quarter turn). Requires QuarterTurnKernelAvailable(kernel).
void ConvertBgrAcrossRows(QuarterTurnKernel kernel, const RectSource& src, uint8_t* dest, const PixelMap& map);

// The kernels themselves (convert_sse.cpp, convert_avx2.cpp, convert_avx512.cpp, convert_portable.cpp).
void ConvertBgrAcrossRowsPortable(const RectSource& src, uint8_t* dest, const PixelMap& map);
void ConvertBgrAcrossRowsSse(const RectSource& src, uint8_t* dest, const PixelMap& map);
void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map);
void ConvertBgrAcrossRowsAvx512(const RectSource& src, uint8_t* dest, const PixelMap& map);

// A vector kernel's rare pixels, rewritten from ColourTables after its tile is stored: bit p of
// rewrite[s] marks pixel p (from `pixel`) of source row rows[s], which lies at out + p x
// columnStep + 3 s.
void RewriteFromTables(const uint8_t* const* rows, int count, uint32_t pixel, const unsigned* rewrite, uint8_t* out,
                       ptrdiff_t columnStep);

// The columns from `done` on (those past a kernel's last whole group), a pair at a time from
// ColourTables.
void ConvertColumnsFromPortably(const RectSource& src, uint8_t* dest, const PixelMap& map, uint32_t done);

}  // namespace camlink
