// The photograph's working objects and the pixel work of a capture: the capture bitmap every
// capture frame lands in, the photograph cut from it (PreparePhoto), the copy of its pixels the
// review's colour correction starts from (the correction source), and the correction itself. The
// capture bitmap is made once and kept; the photograph and its correction source are sized for the
// photograph and go back to the system when they are released, so between captures only the
// capture bitmap is held. Pixels stay 24-bit blue-green-red throughout: a correction adds to the
// red and blue bytes where they lie.
#pragma once

#include "capture/PhotoGeometry.h"
#include "platform/BitmapInfoHeader.h"
#include "platform/PageBuffer.h"
#include "platform/PhotoBitmap.h"

#include <cstddef>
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
    // The photograph already made keeps its own size until it is delivered or dropped.
    void SetPhotoSize(int width, int height);
    PhotoSize PhotoSizeSet() const { return m_nextSize; }
    // How far the next photograph's cut moves from the frame's centre (Follow Face).
    void SetCutOffset(int x, int y) {
        m_cutOffsetX = x;
        m_cutOffsetY = y;
    }

    // Makes m_photoBitmap from the capture bitmap, trimmed to the centred rectangle, and sets the
    // rectangles. For a review it also copies the photograph's pixels into the correction source,
    // from which every correction of the review starts.
    void PreparePhoto(bool forReview);

    // Adds the red and blue corrections (signed 8-bit values), each clamped to 0..255; green is
    // kept. In a review the photograph is rebuilt from the correction source, so corrections never
    // accumulate. Without a source (a delivery without review) the correction is added to the
    // photograph itself, once: a photograph that has been corrected already, or has lost its
    // source, stays as it is; nothing to add leaves the photograph untouched.
    void ApplyCorrection(int8_t red, int8_t blue);

    void ReleaseCorrectionSource();
    bool HasCorrectionSource() const { return m_correctionRows > 0; }
    // The photograph's pixels as captured, 24-bit blue-green-red, row after row without padding.
    const uint8_t* CorrectionSource() const { return m_correctionSource.Data(); }

    // Bytes held for the photograph and its correction (the capture bitmap aside).
    std::size_t WorkBytes() const { return m_photoBitmap.Capacity() + m_correctionSource.Bytes(); }

    PhotoBitmap m_photoBitmap;
    // The size of the photograph in m_photoBitmap (the set size once a capture has made it).
    int m_photoWidth = 0;
    int m_photoHeight = 0;
    PixelRect m_photoRect;
    PixelRect m_reviewRect;

private:
    PhotoSize m_nextSize;
    BitmapInfoHeader m_captureHeader;
    std::unique_ptr<uint8_t[]> m_capturePixels;
    PageBuffer m_correctionSource;  // the photograph's pixels as captured, for the review
    int m_correctionRows = 0;
    bool m_asCaptured = false;  // m_photoBitmap holds the cut without any correction
    int m_cutOffsetX = 0;
    int m_cutOffsetY = 0;
};

}  // namespace pictavo
