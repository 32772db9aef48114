/*
 * Hands a finished capture to its destination: a JPG or BMP file, or the clipboard for any other
 * capture type. A file goes either to a name the operator types or to a fixed one from the
 * settings, and its stored path is resolved before saving. Results below 1 count as failure
 * throughout, and the photo is freed at the end whatever the outcome.
 */
#include "capture/CaptureDelivery.h"

#include "capture/FileNaming.h"
#include "platform/DrivePaths.h"
#include "platform/Imaging.h"
#include "platform/PhotoBitmap.h"
#include "platform/PhotoFiles.h"
#include "platform/Prompter.h"

namespace pictavo {

namespace {

constexpr int kBitsPerPixel = 24;

int SaveToStoredPath(Imaging& imaging, const std::string& storedPath, const PhotoBitmap& photo, int format,
                     int qualityFactor) {
    // A drive the map does not know fails like a missing folder.
    const auto file = ResolveDrivePath(storedPath);
    // 0 is below the success limit of 1, so DeliverFile shows its usual save error.
    if (!file) return 0;
    return imaging.SaveBitmap(*file, photo, format, kBitsPerPixel, qualityFactor);
}

int DeliverFile(const DeliverySettings& settings, const PhotoBitmap& photo, DeliveryServices& services) {
    const bool jpg = settings.captureType == 1;
    std::string file;
    int format = kFormatBmp;
    if (settings.saveFileType == 1) {
        // Without an askFileName callback the delivery ends as if the operator had cancelled.
        const auto name = services.askFileName ? services.askFileName(settings.captureType, settings.path)
                                               : std::nullopt;
        if (!name) return 0;  // cancelled: nothing written, nothing said
        file = TypedFileName(settings.path, *name, jpg ? ".JPG" : ".BMP");
        if (jpg) format = kFormatJpegTypedName;
    } else {
        file = jpg ? settings.jpgFileName : FixedBmpFileName(settings.jpgFileName);
        if (jpg) format = kFormatJpegFixedName;
    }
    // The compression factor applies to JPG only; a BMP is saved with 0.
    const int result = SaveToStoredPath(services.imaging, file, photo, format, jpg ? settings.compressionFactor : 0);
    if (result < 1) services.prompter.MessageBox(jpg ? "Error in JPG file save" : "Error in BMP file save");
    return result;
}

}  // namespace

void RemoveStaleDeliveryTemporaries(const std::string& jpgFileName, const std::string& path) {
    // A bare file name has no parent folder, so there is nothing to sweep for it.
    if (const auto file = ResolveDrivePath(jpgFileName); file && file->has_parent_path()) {
        RemoveStaleSaveTemporaries(file->parent_path());
    }
    if (const auto folder = ResolveDrivePath(path); folder && !folder->empty()) {
        RemoveStaleSaveTemporaries(*folder);
    }
}

int DeliverCapture(const DeliverySettings& settings, PhotoBitmap& photo, DeliveryServices& services) {
    int result = 0;
    if (settings.captureType == 1 || settings.captureType == 2) {
        result = DeliverFile(settings, photo, services);
    } else {
        result = services.imaging.CopyToClipboard(photo);
        if (result < 1) services.prompter.MessageBox("Could not save to clipboard", "Error");
    }
    // Reached after a cancel or a failed save too, so the caller cannot deliver the same photo
    // again.
    photo.Free();
    return result;
}

}  // namespace pictavo
