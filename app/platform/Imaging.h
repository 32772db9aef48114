// The imaging services the capture path delivers a photograph through: the clipboard and files.
// The real one puts the picture on the desktop's clipboard and writes JPG and BMP files; the test
// double records the calls and can make them fail.
#pragma once

#include "platform/PhotoBitmap.h"

#include <filesystem>

namespace pictavo {

class Imaging {
public:
    virtual ~Imaging() = default;
    // Copies the bitmap to the clipboard as an image; below 1 is a failure.
    virtual int CopyToClipboard(const PhotoBitmap& bitmap) = 0;
    // Creates or replaces the file (see PhotoFiles.h); below 1 is a failure.
    virtual int SaveBitmap(const std::filesystem::path& file, const PhotoBitmap& bitmap, int format,
                           int bitsPerPixel, int qualityFactor) = 0;
};

// The desktop's clipboard (Qt: X11 readers are offered PNG and BMP among others; the station
// keeps serving the picture until another program takes the clipboard) and the file writers.
class DesktopImaging final : public Imaging {
public:
    int CopyToClipboard(const PhotoBitmap& bitmap) override;
    int SaveBitmap(const std::filesystem::path& file, const PhotoBitmap& bitmap, int format, int bitsPerPixel,
                   int qualityFactor) override;
};

}  // namespace pictavo
