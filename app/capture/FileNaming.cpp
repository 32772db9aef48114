/*
 * Builds and checks the names photographs are saved under, purely as text and without touching the
 * disk.
 */
#include "capture/FileNaming.h"

#include <algorithm>

namespace pictavo {

std::string CutAtLastDot(const std::string& text) {
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

std::string FixedBmpFileName(const std::string& jpgFileName) { return CutAtLastDot(jpgFileName) + ".BMP"; }

bool TypedNameHoldsFolder(const std::string& name) {
    if (name == "." || name == "..") return true;
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte above 0x7F would be negative and pass for a control
        // character; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || c == '/' || c == ':' || byte < 0x20 || byte == 0x7F;
    });
}

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For " ab" and a tab, first is 1 and the last kept index 2, so two characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string TypedFileName(const std::string& folder, const std::string& name, const char* extension) {
    return folder + name + extension;
}

}  // namespace pictavo
