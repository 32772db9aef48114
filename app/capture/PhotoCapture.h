// The photograph's working objects and the pixel work of a capture: the capture bitmap every
// capture frame lands in, the photograph cut from it (PreparePhoto), the copy of its pixels the
// colour correction starts from (correctionSource), and the correction itself. Every buffer is
// allocated once, at its largest size, and reused by every later capture.
#pragma once

#include "capture/PhotoGeometry.h"
#include "platform/BitmapInfoHeader.h"
#include "platform/PhotoBitmap.h"

#include <cstdint>
#include <memory>

namespace pictavo {

class PhotoCapture {
public:
    PhotoCapture() = default;
    PhotoCapture(const PhotoCapture&) = delete;
    PhotoCapture& operator=(const PhotoCapture&) = delete;

    // The capture bitmap: 1080 x 1920, 24-bit, bottom-up, its resolution from the DPI settings.
    // Made once (the live loop's first tick); false when its memory cannot be had.
    bool MakeCaptureBitmap(int horizontalDpi, int verticalDpi);
    bool HasCaptureBitmap() const { return m_capturePixels != nullptr; }
    uint8_t* CapturePixels() const { return m_capturePixels.get(); }
    const BitmapInfoHeader& CaptureHeader() const { return m_captureHeader; }

    // The photograph's size for the next captures (the crop page, or 2 x the crop size at start).
    void SetPhotoSize(int width, int height);
    PhotoSize PhotoSizeSet() const { return {m_photoWidth, m_photoHeight}; }
    // How far the next photograph's cut moves from the frame's centre (Follow Face).
    void SetCutOffset(int x, int y) {
        m_cutOffsetX = x;
        m_cutOffsetY = y;
    }

    // Makes m_photoBitmap from the capture bitmap, trimmed to the centred rectangle, sets the
    // rectangles and copies the photograph's pixels into correctionSource, a row at a time.
    void PreparePhoto();

    // Rebuilds the photograph from correctionSource with the red and blue corrections (signed
    // 8-bit values) added and clamped to 0..255; green is kept. Corrections never accumulate.
    void ApplyCorrection(int8_t red, int8_t blue);

    void ReleaseCorrectionSource() { m_correctionRows = 0; }
    bool HasCorrectionSource() const { return m_correctionRows > 0; }
    // Colour values, row after row (index = row x m_photoWidth + column), red in the low byte.
    const uint32_t* CorrectionSource() const { return m_correctionSource.get(); }

    PhotoBitmap m_photoBitmap;
    int m_photoWidth = 0;
    int m_photoHeight = 0;
    PixelRect m_photoRect;
    PixelRect m_reviewRect;

private:
    void AllocateWorkBuffers();

    BitmapInfoHeader m_captureHeader;
    std::unique_ptr<uint8_t[]> m_capturePixels;
    std::unique_ptr<uint32_t[]> m_correctionSource;  // room for the largest photograph
    std::unique_ptr<uint32_t[]> m_rowColours;        // one row of colours for the correction
    int m_correctionRows = 0;
    int m_cutOffsetX = 0;
    int m_cutOffsetY = 0;
};

}  // namespace pictavo
