// The live display: a child window of the main dialog (control 77) that owns the frame bitmap the
// camera library writes each preview frame into, and shows its centre, cut to the crop size, at
// 1:1. Rows are 24-bit blue-green-red, bottom row first, as the library delivers them.
#pragma once

#include "platform/BitmapInfoHeader.h"
#include "shell/LiveOverlay.h"

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pictavo {

inline constexpr int kPreviewFrameWidth = 540;
inline constexpr int kPreviewFrameHeight = 960;
inline constexpr int kPreviewFrameBytes = kPreviewFrameWidth * kPreviewFrameHeight * 3;  // 1 555 200

class CDisplayWindow : public QWidget {
    Q_OBJECT
public:
    // Makes the pixel memory of a frame bitmap; null when it cannot.
    using PixelAllocator = std::function<std::unique_ptr<uint8_t[]>(std::size_t bytes)>;

    CDisplayWindow();
    ~CDisplayWindow() override;

    // Makes the window a visible child of parent covering rect.
    void CreateChild(QWidget* parent, const QRect& rect);
    bool IsCreated() const { return m_created; }

    // Replaces the frame bitmap by a new one; false when none could be made.
    bool CreateFrameBitmap();
    bool HasFrameBitmap() const { return m_framePixels != nullptr; }
    uint8_t* FramePixels() const { return m_framePixels.get(); }
    const BitmapInfoHeader& FrameHeader() const { return m_frameHeader; }

    void SetBlitSize(int width, int height);
    void SetSourceOrigin(int x, int y);
    int BlitWidth() const { return m_blitWidth; }
    int BlitHeight() const { return m_blitHeight; }
    int SourceX() const { return m_sourceX; }
    int SourceY() const { return m_sourceY; }

    // Asks for a repaint of the picture (blit width x height at the window's corner).
    void Invalidate();

    // Where the frame bitmap's memory comes from (tests make it fail).
    void SetPixelAllocator(PixelAllocator allocator) { m_allocator = std::move(allocator); }

    // What the window shows (blit width x height), top row first, as painted.
    const QImage& ShownPicture() const { return m_shown; }

    // The framing guide's drawing over the picture; repainted when it changes.
    void SetOverlay(const LiveOverlay& overlay);
    const LiveOverlay& Overlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CopyShownPart();

    bool m_created = false;
    BitmapInfoHeader m_frameHeader;
    std::unique_ptr<uint8_t[]> m_framePixels;
    PixelAllocator m_allocator;
    int m_blitWidth = 0;
    int m_blitHeight = 0;
    int m_sourceX = 0;
    int m_sourceY = 0;
    QImage m_shown;  // kept between paints: a frame costs no allocation
    LiveOverlay m_overlay;
};

}  // namespace pictavo
