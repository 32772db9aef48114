#include "platform/PhotoBitmap.h"

#include "platform/PixelRows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pictavo {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Colour values back into the bitmap's (blue, green, red) triples, four pixels per shuffle. The
// loop stops six pixels before the end so that every 16-byte load and store stays inside the row;
// the caller does the rest.
__attribute__((target("ssse3"))) int WritePixelsShuffled(const uint32_t* colours, uint8_t* pixel, int width) {
    const __m128i toTriples = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int column = 0;
    // Each store also writes four bytes of the next pixels, which the next store replaces.
    for (; column + 6 <= width; column += 4, pixel += 12) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + column));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_shuffle_epi8(four, toTriples));
    }
    return column;
}
#endif

}  // namespace

bool PhotoBitmap::MakeFromDib(const BitmapInfoHeader& header, const uint8_t* pixels) {
    ClearPicture();  // the own buffer stays for the trim that follows
    if (pixels == nullptr || header.biBitCount != 24 || header.biCompression != 0 || header.biWidth <= 0 ||
        header.biHeight == 0)
        return false;
    m_width = header.biWidth;
    m_height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
    const std::ptrdiff_t rowBytes = (static_cast<std::ptrdiff_t>(m_width) * 3 + 3) & ~std::ptrdiff_t{3};
    if (header.biHeight > 0) {
        // Bottom-up: the top row is the last one in memory.
        m_top = pixels + (m_height - 1) * rowBytes;
        m_stride = -rowBytes;
    } else {
        m_top = pixels;
        m_stride = rowBytes;
    }
    m_xPelsPerMeter = header.biXPelsPerMeter;
    m_yPelsPerMeter = header.biYPelsPerMeter;
    m_foreign = true;
    return true;
}

void PhotoBitmap::Reserve(std::size_t bytes) {
    if (bytes <= m_owned.Bytes()) return;
    PageBuffer grown(bytes);
    if (!m_foreign && HasPicture()) {
        std::memcpy(grown.Data(), m_top, static_cast<std::size_t>(m_width) * m_height * 3);
        m_top = grown.Data();
    }
    m_owned = std::move(grown);
}

void PhotoBitmap::Trim(int x, int y, int width, int height) {
    if (!HasPicture()) return;
    x = std::clamp(x, 0, m_width);
    y = std::clamp(y, 0, m_height);
    width = std::clamp(width, 0, m_width - x);
    height = std::clamp(height, 0, m_height - y);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (m_foreign) {
        Reserve(rowBytes * height);
        uint8_t* target = m_owned.Data();
        for (int row = 0; row < height; ++row, target += rowBytes)
            std::memcpy(target, Row(y + row) + x * 3, rowBytes);
    } else {
        // In place: every row moves towards the start of the buffer, so going down is safe.
        uint8_t* target = m_owned.Data();
        for (int row = 0; row < height; ++row, target += rowBytes)
            std::memmove(target, Row(y + row) + x * 3, rowBytes);
    }
    m_top = m_owned.Data();
    m_stride = static_cast<std::ptrdiff_t>(rowBytes);
    m_width = width;
    m_height = height;
    m_foreign = false;
    if (width == 0 || height == 0) m_width = m_height = 0;
}

void PhotoBitmap::EnsureOwned() {
    if (!m_foreign) return;
    // A write never reaches the memory the bitmap was made from.
    Trim(0, 0, m_width, m_height);
}

uint8_t* PhotoBitmap::MutableRow(int row) {
    EnsureOwned();
    return m_owned.Data() + static_cast<std::ptrdiff_t>(row) * m_stride;
}

uint32_t PhotoBitmap::ReadPixel(int row, int column) const {
    if (row < 0 || row >= m_height || column < 0 || column >= m_width) return 0;
    const uint8_t* pixel = Row(row) + column * 3;
    return ColourOf(pixel[2], pixel[1], pixel[0]);
}

void PhotoBitmap::WritePixel(int row, int column, uint32_t colour) {
    if (row < 0 || row >= m_height || column < 0 || column >= m_width) return;
    uint8_t* pixel = MutableRow(row) + column * 3;
    pixel[0] = static_cast<uint8_t>(colour >> 16);
    pixel[1] = static_cast<uint8_t>(colour >> 8);
    pixel[2] = static_cast<uint8_t>(colour);
}

void PhotoBitmap::ReadRow(int row, uint32_t* colours) const {
    if (row < 0 || row >= m_height) return;
    WidenTriples(Row(row), colours, m_width, TripleOrder::Reversed, 0);
}

void PhotoBitmap::WriteRow(int row, const uint32_t* colours) {
    if (row < 0 || row >= m_height) return;
    uint8_t* pixel = MutableRow(row);
    int column = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasByteShuffle()) {
        column = WritePixelsShuffled(colours, pixel, m_width);
        pixel += static_cast<std::ptrdiff_t>(column) * 3;
    }
#endif
    for (; column < m_width; ++column, pixel += 3) {
        const uint32_t colour = colours[column];
        pixel[0] = static_cast<uint8_t>(colour >> 16);
        pixel[1] = static_cast<uint8_t>(colour >> 8);
        pixel[2] = static_cast<uint8_t>(colour);
    }
}

void PhotoBitmap::Free() {
    ClearPicture();
    m_owned.Release();
}

void PhotoBitmap::ClearPicture() {
    m_top = nullptr;
    m_stride = 0;
    m_width = m_height = 0;
    m_xPelsPerMeter = m_yPelsPerMeter = 0;
    m_foreign = false;
}

}  // namespace pictavo
