// The imaging services with every call recorded. Files are written for real (into the test's
// folders) unless a result is scripted; the clipboard keeps a copy of the picture in memory.
#pragma once

#include "platform/Imaging.h"
#include "platform/PhotoFiles.h"

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace pictavo::test {

class RecordingImaging final : public Imaging {
public:
    int CopyToClipboard(const PhotoBitmap& bitmap) override {
        calls.push_back("clipboard " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
        if (clipboardResult) return *clipboardResult;
        clipboard = QImage(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
        for (int row = 0; row < bitmap.Height(); ++row)
            for (int column = 0; column < bitmap.Width(); ++column) {
                const uint32_t colour = bitmap.ReadPixel(row, column);
                clipboard.setPixel(column, row, qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
            }
        return 1;
    }
    int SaveBitmap(const std::filesystem::path& file, const PhotoBitmap& bitmap, int format, int bitsPerPixel,
                   int qualityFactor) override {
        calls.push_back("save " + file.string() + " " + std::to_string(format) + " " + std::to_string(bitsPerPixel) +
                        " " + std::to_string(qualityFactor));
        if (saveResult) return *saveResult;
        return SaveBitmapFile(file, bitmap, format, bitsPerPixel, qualityFactor);
    }

    std::vector<std::string> calls;
    std::optional<int> clipboardResult;
    std::optional<int> saveResult;
    QImage clipboard;
};

}  // namespace pictavo::test
