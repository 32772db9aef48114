// The 40-byte bitmap information header of a device-independent bitmap, as the camera's frames,
// the display's frame bitmap and the capture bitmap describe their pixel memory.
#pragma once

#include <cstdint>

namespace pictavo {

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;  // uncompressed RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Pixels per metre for a resolution in dots per inch, fraction dropped (96 gives 3782).
constexpr int32_t PelsPerMeterForDpi(int dpi) { return static_cast<int32_t>(dpi * 394 / 10); }

}  // namespace pictavo
