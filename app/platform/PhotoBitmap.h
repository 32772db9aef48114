// The photograph's bitmap: the imaging operations the capture path works with. It is made over a
// device-independent bitmap's memory without copying it (the capture frame stays where the camera
// put it), and trimming cuts the rectangle straight out of that memory into the bitmap's own
// buffer, whose memory goes back to the system when the bitmap is freed: between captures the
// station holds no photograph.
//
// Rows are counted from the top of the picture. Colours pass as 32-bit values with red in the
// lowest byte, then green, then blue (the top byte is 0 when read and ignored when written).
// Pixels are kept as 24-bit blue-green-red, top row first, no row padding.
#pragma once

#include "platform/BitmapInfoHeader.h"
#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pictavo {

// Left, top, right, bottom in pixels.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

inline constexpr uint32_t ColourOf(uint8_t red, uint8_t green, uint8_t blue) {
    return red | (green << 8) | (static_cast<uint32_t>(blue) << 16);
}

class PhotoBitmap {
public:
    PhotoBitmap() = default;
    PhotoBitmap(const PhotoBitmap&) = delete;
    PhotoBitmap& operator=(const PhotoBitmap&) = delete;

    // Makes the bitmap from a 24-bit device-independent bitmap (bottom-up for a positive height):
    // the bitmap then shows that memory, which must outlive it or the next Trim. False (and an
    // empty bitmap) for any other pixel format.
    bool MakeFromDib(const BitmapInfoHeader& header, const uint8_t* pixels);

    // Keeps only the rectangle at column x, row y of the given size (limited to the picture). The
    // pixels move into the bitmap's own buffer, which grows only when it has to.
    void Trim(int x, int y, int width, int height);

    uint32_t ReadPixel(int row, int column) const;
    void WritePixel(int row, int column, uint32_t colour);
    // A whole row at a time: Width() colours.
    void ReadRow(int row, uint32_t* colours) const;
    void WriteRow(int row, const uint32_t* colours);

    // Makes the own buffer hold at least this many bytes now, so that later trims allocate nothing.
    void Reserve(std::size_t bytes);

    // Releases the picture and its buffer.
    void Free();

    bool HasPicture() const { return m_width > 0 && m_height > 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Resolution from the header the bitmap was made from.
    int32_t XPelsPerMeter() const { return m_xPelsPerMeter; }
    int32_t YPelsPerMeter() const { return m_yPelsPerMeter; }
    // Blue-green-red bytes of one row, Width() x 3 of them.
    const uint8_t* Row(int row) const { return m_top + static_cast<std::ptrdiff_t>(row) * m_stride; }
    uint8_t* MutableRow(int row);
    // True while the bitmap shows memory it does not own (made, not yet trimmed).
    bool ViewsForeignMemory() const { return m_foreign; }
    std::size_t Capacity() const { return m_owned.Bytes(); }

private:
    void EnsureOwned();
    void ClearPicture();

    const uint8_t* m_top = nullptr;  // first byte of the top row
    std::ptrdiff_t m_stride = 0;     // bytes from one row to the next one down (negative: bottom-up memory)
    int m_width = 0;
    int m_height = 0;
    int32_t m_xPelsPerMeter = 0;
    int32_t m_yPelsPerMeter = 0;
    bool m_foreign = false;
    PageBuffer m_owned;
};

}  // namespace pictavo
