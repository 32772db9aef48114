#include "capture/PhotoCapture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

// Adds the corrections to one row of colours (red in the low byte, blue in the third), each channel
// clamped to 0..255: a saturating add of the positive parts, then a saturating subtract of the
// negative ones; green and the top byte get 0 added.
void CorrectRow(const uint32_t* in, uint32_t* out, int count, int8_t red, int8_t blue) {
    const uint32_t add = static_cast<uint32_t>(std::max<int>(red, 0)) | (static_cast<uint32_t>(std::max<int>(blue, 0)) << 16);
    const uint32_t sub = static_cast<uint32_t>(-std::min<int>(red, 0)) | (static_cast<uint32_t>(-std::min<int>(blue, 0)) << 16);
    int column = 0;
#if defined(__SSE2__)
    const __m128i addVector = _mm_set1_epi32(static_cast<int>(add));
    const __m128i subVector = _mm_set1_epi32(static_cast<int>(sub));
    for (; column + 4 <= count; column += 4) {
        __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + column));
        colours = _mm_subs_epu8(_mm_adds_epu8(colours, addVector), subVector);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + column), colours);
    }
#endif
    for (; column < count; ++column) {
        const uint32_t colour = in[column];
        const int r = std::clamp(static_cast<int>(colour & 0xFF) + red, 0, 255);
        const int b = std::clamp(static_cast<int>((colour >> 16) & 0xFF) + blue, 0, 255);
        out[column] = static_cast<uint32_t>(r) | (colour & 0xFF00) | (static_cast<uint32_t>(b) << 16);
    }
}

}  // namespace

bool PhotoCapture::MakeCaptureBitmap(int horizontalDpi, int verticalDpi) {
    m_captureHeader = BitmapInfoHeader{};
    m_captureHeader.biWidth = kCaptureFrameWidth;
    m_captureHeader.biHeight = kCaptureFrameHeight;
    m_captureHeader.biXPelsPerMeter = PelsPerMeterForDpi(horizontalDpi);
    m_captureHeader.biYPelsPerMeter = PelsPerMeterForDpi(verticalDpi);
    if (!m_capturePixels) {
        try {
            m_capturePixels = std::make_unique<uint8_t[]>(kCaptureFrameBytes);  // all zero before a frame
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

void PhotoCapture::SetPhotoSize(int width, int height) { m_nextSize = {width, height}; }

void PhotoCapture::PreparePhoto() {
    if (!m_capturePixels) return;
    const PhotoGeometry geometry = PhotoGeometryFor(m_nextSize.width, m_nextSize.height, m_cutOffsetX, m_cutOffsetY);
    m_photoBitmap.MakeFromDib(m_captureHeader, m_capturePixels.get());
    m_photoBitmap.Trim(geometry.trimX, geometry.trimY, geometry.photoWidth, geometry.photoHeight);
    m_photoWidth = geometry.photoWidth;
    m_photoHeight = geometry.photoHeight;
    m_photoRect = geometry.photoRect;
    m_reviewRect = geometry.reviewRect;
    // The photograph's colours and, after them, one row's worth for the correction's output.
    const std::size_t colours = (static_cast<std::size_t>(m_photoHeight) + 1) * m_photoWidth;
    if (m_correctionSource.Bytes() < colours * sizeof(uint32_t)) m_correctionSource = PageBuffer(colours * sizeof(uint32_t));
    uint32_t* source = reinterpret_cast<uint32_t*>(m_correctionSource.Data());
    for (int row = 0; row < m_photoHeight; ++row)
        m_photoBitmap.ReadRow(row, source + static_cast<std::size_t>(row) * m_photoWidth);
    m_correctionRows = m_photoHeight;
    m_correctionWidth = m_photoWidth;
}

void PhotoCapture::ReleaseCorrectionSource() {
    m_correctionRows = 0;
    m_correctionSource.Release();
}

void PhotoCapture::ApplyCorrection(int8_t red, int8_t blue) {
    if (!HasCorrectionSource() || !m_photoBitmap.HasPicture()) return;
    const int width = m_correctionWidth;
    const uint32_t* source = CorrectionSource();
    uint32_t* out = reinterpret_cast<uint32_t*>(m_correctionSource.Data()) + static_cast<std::size_t>(m_correctionRows) * width;
    for (int row = 0; row < m_correctionRows; ++row) {
        CorrectRow(source + static_cast<std::size_t>(row) * width, out, width, red, blue);
        m_photoBitmap.WriteRow(row, out);
    }
}

}  // namespace pictavo
