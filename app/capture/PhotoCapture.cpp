/*
 * Cuts the photograph out of the captured frame and adds the colour corrections to its bytes.
 * MakeCaptureBitmap provides the frame memory, the camera's frame is written there, and
 * PreparePhoto then trims the photograph from it. ApplyCorrection works from the saved source when
 * there is one, otherwise once in place; m_correctionRows and m_asCaptured record which of the two
 * is possible.
 */
#include "capture/PhotoCapture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

// The corrections as byte offsets over blue-green-red triples: a saturating add of the positive
// parts, then a saturating subtract of the negative ones (one of the two is 0 for each channel),
// green getting 0. The pattern repeats every 48 bytes, three 16-byte vectors.
struct TripleOffsets {
    // With red 5 and blue -3, each triple gets add 0, 0, 5 and sub 3, 0, 0. Even -128 fits, as 128
    // in sub.
    TripleOffsets(int8_t red, int8_t blue) {
        for (int i = 0; i < 48; ++i) {
            const int offset = i % 3 == 0 ? blue : i % 3 == 2 ? red : 0;
            add[i] = static_cast<uint8_t>(std::max(offset, 0));
            sub[i] = static_cast<uint8_t>(-std::min(offset, 0));
        }
    }
    // The aligned vector loads in CorrectTriples need these tables on 16-byte boundaries.
    alignas(16) uint8_t add[48];
    alignas(16) uint8_t sub[48];
};

// One row of triples from `in` to `out` (the same row when correcting in place), corrected.
void CorrectTriples(const uint8_t* in, uint8_t* out, std::size_t bytes, const TripleOffsets& offsets) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i* add = reinterpret_cast<const __m128i*>(offsets.add);
    const __m128i* sub = reinterpret_cast<const __m128i*>(offsets.sub);
    // Takes 16 pixels a step and leaves the rest to the byte loop: a row of 1080 pixels has 3240
    // bytes, 67 steps and 24 bytes over.
    for (; i + 48 <= bytes; i += 48)
        for (int k = 0; k < 3; ++k) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i) + k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i) + k,
                             _mm_subs_epu8(_mm_adds_epu8(pixels, _mm_load_si128(add + k)), _mm_load_si128(sub + k)));
        }
#endif
    for (; i < bytes; ++i) {
        // The vector loop stops at a multiple of 48, so i % 48 still matches the colour order. A
        // byte of 250 with 10 added becomes 255.
        const int value = in[i] + offsets.add[i % 48] - offsets.sub[i % 48];
        out[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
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
            // A row is 3240 bytes, already a multiple of 4, so the bitmap needs no row padding and
            // this size is exact. After a failure the pointer stays null and the next capture
            // tries again.
            m_capturePixels = std::make_unique<uint8_t[]>(kCaptureFrameBytes);  // all zero before a frame
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

void PhotoCapture::SetPhotoSize(int width, int height) { m_nextSize = {width, height}; }

void PhotoCapture::PreparePhoto(bool forReview) {
    if (!m_capturePixels) return;
    const PhotoGeometry geometry = PhotoGeometryFor(m_nextSize.width, m_nextSize.height, m_cutOffsetX, m_cutOffsetY);
    m_photoBitmap.MakeFromDib(m_captureHeader, m_capturePixels.get());
    m_photoBitmap.Trim(geometry.trimX, geometry.trimY, geometry.photoWidth, geometry.photoHeight);
    m_photoWidth = geometry.photoWidth;
    m_photoHeight = geometry.photoHeight;
    m_photoRect = geometry.photoRect;
    m_reviewRect = geometry.reviewRect;
    m_asCaptured = true;
    // Without a review no source is made and ApplyCorrection works in place. An earlier source
    // must have been released by then, or the correction would rebuild from the old pixels.
    if (!forReview) return;
    const std::size_t rowBytes = static_cast<std::size_t>(m_photoWidth) * 3;
    const std::size_t bytes = rowBytes * m_photoHeight;
    if (m_correctionSource.Bytes() < bytes) m_correctionSource = PageBuffer(bytes);
    for (int row = 0; row < m_photoHeight; ++row)
        std::memcpy(m_correctionSource.Data() + row * rowBytes, m_photoBitmap.Row(row), rowBytes);
    // Set after the copy, because a row count above 0 is what marks the source as usable.
    m_correctionRows = m_photoHeight;
}

void PhotoCapture::ReleaseCorrectionSource() {
    m_correctionRows = 0;
    m_correctionSource.Release();
}

void PhotoCapture::ApplyCorrection(int8_t red, int8_t blue) {
    if (!m_photoBitmap.HasPicture()) return;
    const TripleOffsets offsets(red, blue);
    const std::size_t rowBytes = static_cast<std::size_t>(m_photoBitmap.Width()) * 3;
    if (HasCorrectionSource()) {
        const uint8_t* source = CorrectionSource();
        for (int row = 0; row < m_correctionRows; ++row)
            CorrectTriples(source + row * rowBytes, m_photoBitmap.MutableRow(row), rowBytes, offsets);
        // Going back to 0 and 0 restores the captured pixels, so the photograph counts as
        // uncorrected again.
        m_asCaptured = red == 0 && blue == 0;
    } else if (m_asCaptured && (red != 0 || blue != 0)) {
        for (int row = 0; row < m_photoBitmap.Height(); ++row) {
            uint8_t* pixels = m_photoBitmap.MutableRow(row);
            CorrectTriples(pixels, pixels, rowBytes, offsets);
        }
        m_asCaptured = false;
    }
}

}  // namespace pictavo
