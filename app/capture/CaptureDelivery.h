// Delivering the photograph by the "Capture Type" setting: to the clipboard, or as a JPG or BMP
// file with the fixed name or a name typed for this capture. Failures reach the operator as the
// error boxes; the bitmap is freed in every case.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pictavo {

class Imaging;
class PhotoBitmap;
class Prompter;

// The output settings a delivery reads.
struct DeliverySettings {
    int captureType = 0;  // 0 clipboard, 1 JPG, 2 BMP
    int saveFileType = 1; // 0 fixed name, 1 typed name
    std::string jpgFileName = "C:\\Tresno USB.JPG";
    std::string path = "C:\\";
    int compressionFactor = 10;
};

// Asks for a file name (the prompt, dialog 203): the typed name with its extension cut off, or
// nothing when the operator cancelled.
using FileNameAsker = std::function<std::optional<std::string>(int captureType, const std::string& folder)>;

struct DeliveryServices {
    Imaging& imaging;
    Prompter& prompter;
    FileNameAsker askFileName;
};

// Removes what saves killed part-way left in the folders files are delivered to (the fixed name's
// folder and the typed names' folder).
void RemoveStaleDeliveryTemporaries(const std::string& jpgFileName, const std::string& path);

// Returns the imaging call's result (below 1: failed, cancelled or not attempted).
int DeliverCapture(const DeliverySettings& settings, PhotoBitmap& photo, DeliveryServices& services);

}  // namespace pictavo
