#include "capture/PhotoCapture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace pictavo {

namespace {

constexpr std::size_t kLargestPhotoPixels = static_cast<std::size_t>(kCaptureFrameWidth) * kCaptureFrameHeight;

// Channel value plus a correction, clamped to 0..255, for every channel value.
std::array<uint8_t, 256> CorrectionTable(int correction) {
    std::array<uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) table[value] = static_cast<uint8_t>(std::clamp(value + correction, 0, 255));
    return table;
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

void PhotoCapture::SetPhotoSize(int width, int height) {
    m_photoWidth = width;
    m_photoHeight = height;
}

void PhotoCapture::AllocateWorkBuffers() {
    if (m_correctionSource) return;
    m_photoBitmap.Reserve(kLargestPhotoPixels * 3);
    m_correctionSource = std::make_unique_for_overwrite<uint32_t[]>(kLargestPhotoPixels);
    m_rowColours = std::make_unique_for_overwrite<uint32_t[]>(kCaptureFrameWidth);
}

void PhotoCapture::PreparePhoto() {
    if (!m_capturePixels) return;
    AllocateWorkBuffers();
    const PhotoGeometry geometry = PhotoGeometryFor(m_photoWidth, m_photoHeight);
    m_photoBitmap.MakeFromDib(m_captureHeader, m_capturePixels.get());
    m_photoBitmap.Trim(geometry.trimX, geometry.trimY, geometry.photoWidth, geometry.photoHeight);
    m_photoWidth = geometry.photoWidth;
    m_photoHeight = geometry.photoHeight;
    m_photoRect = geometry.photoRect;
    m_reviewRect = geometry.reviewRect;
    for (int row = 0; row < m_photoHeight; ++row)
        m_photoBitmap.ReadRow(row, m_correctionSource.get() + static_cast<std::size_t>(row) * m_photoWidth);
    m_correctionRows = m_photoHeight;
}

void PhotoCapture::ApplyCorrection(int8_t red, int8_t blue) {
    if (!HasCorrectionSource() || !m_photoBitmap.HasPicture()) return;
    const auto redTable = CorrectionTable(red);
    const auto blueTable = CorrectionTable(blue);
    uint32_t* out = m_rowColours.get();
    const int width = m_photoWidth;
    for (int row = 0; row < m_correctionRows; ++row) {
        const uint32_t* in = m_correctionSource.get() + static_cast<std::size_t>(row) * width;
        for (int column = 0; column < width; ++column) {
            const uint32_t colour = in[column];
            out[column] = redTable[colour & 0xFF] | (colour & 0xFF00) |
                          (static_cast<uint32_t>(blueTable[(colour >> 16) & 0xFF]) << 16);
        }
        m_photoBitmap.WriteRow(row, out);
    }
}

}  // namespace pictavo
