// The program's preview and capture conversion (BGR, quarter turn) has one kernel per instruction
// set. Every kernel writes the same bytes: the colour formula exactly, as ColourTables gives it.
#pragma once

#include <cstdint>

#include "convert_rect.h"

namespace camlink {

enum class QuarterTurnKernel { Portable, Avx2, Avx512 };

// Whether this processor (and its operating system) can run the kernel.
bool QuarterTurnKernelAvailable(QuarterTurnKernel kernel);

// The fastest available kernel, chosen once.
QuarterTurnKernel FastestQuarterTurnKernel();

// Converts src into dest through `map`, whose rows run across the output (|rowStep| == 1, a
// quarter turn). Requires QuarterTurnKernelAvailable(kernel).
void ConvertBgrAcrossRows(QuarterTurnKernel kernel, const RectSource& src, uint8_t* dest, const PixelMap& map);

// The kernels themselves (convert_avx2.cpp, convert_avx512.cpp, convert_portable.cpp).
void ConvertBgrAcrossRowsPortable(const RectSource& src, uint8_t* dest, const PixelMap& map);
void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map);
void ConvertBgrAcrossRowsAvx512(const RectSource& src, uint8_t* dest, const PixelMap& map);

// The columns from `done` on (those past a vector kernel's last whole group) through the portable
// kernel.
void ConvertColumnsFromPortably(const RectSource& src, uint8_t* dest, const PixelMap& map, uint32_t done);

}  // namespace camlink
