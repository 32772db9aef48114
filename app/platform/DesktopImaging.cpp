/*
 * Copies a photo to the system clipboard as a freshly painted 32-bit image, and passes file saving
 * straight on to SaveBitmapFile.
 */
#include "platform/Imaging.h"
#include "platform/PhotoFiles.h"
#include "platform/PhotoPainting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace pictavo {

int DesktopImaging::CopyToClipboard(const PhotoBitmap& bitmap) {
    // Without a QGuiApplication instance the cast gives null, so the copy returns 0 before
    // touching a clipboard.
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (clipboard == nullptr || !bitmap.HasPicture()) return 0;
    // The clipboard keeps its own copy: the bitmap's buffer is reused by the next capture.
    QImage picture(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    // QImage is null when the size is invalid or allocation fails; the clipboard then keeps its
    // earlier content.
    if (picture.isNull()) return 0;
    const PixelRect whole{0, 0, bitmap.Width(), bitmap.Height()};
    PaintBitmap(picture, bitmap, nullptr, whole);
    // Painting carries only pixels, so the resolution is set separately; 96 dpi, for example, is
    // 3782 per metre.
    picture.setDotsPerMeterX(bitmap.XPelsPerMeter());
    picture.setDotsPerMeterY(bitmap.YPelsPerMeter());
    clipboard->setImage(picture);
    return 1;
}

int DesktopImaging::SaveBitmap(const std::filesystem::path& file, const PhotoBitmap& bitmap, int format,
                               int bitsPerPixel, int qualityFactor) {
    return SaveBitmapFile(file, bitmap, format, bitsPerPixel, qualityFactor);
}

}  // namespace pictavo
