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
// Worked out in 64 bits and kept to the field's range: a stored resolution is taken as it is.
constexpr int32_t PelsPerMeterForDpi(int dpi) {
    const int64_t pels = static_cast<int64_t>(dpi) * 394 / 10;
    return static_cast<int32_t>(pels > INT32_MAX ? INT32_MAX : pels < INT32_MIN ? INT32_MIN : pels);
}

}  // namespace pictavo
