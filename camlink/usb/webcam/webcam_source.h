// Which webcam to use and what it offers: CAMLINK_WEBCAM names a device node (/dev/video2) or a
// whole GStreamer source description; unset, the first video capture node is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camlink::webcam {

struct WebcamSource {
    std::string description;  // GStreamer launch text of the source, ending in one unlinked video pad
    std::string name;         // the camera's card name, or the description
    std::string devicePath;   // the V4L2 node for the camera's controls; empty for a description
};

// Null with *error set when no camera is there (or the setting names a node that is no camera).
std::optional<WebcamSource> ResolveWebcam(const char* setting, std::string* error);

struct FrameSize {
    uint32_t width = 0, height = 0;
    friend auto operator<=>(const FrameSize&, const FrameSize&) = default;
};

// What a source offers: its fixed frame sizes (ascending), and whether it also takes sizes from a
// range (a test source, a scaler in the description).
struct OfferedSizes {
    std::vector<FrameSize> sizes;
    std::optional<FrameSize> rangeMaximum;
};

// The largest the station can use: 1920 x 1080.
inline constexpr FrameSize kLargestUsed{1920, 1080};

// "640x480 1280x720", with "any up to WxH" for a range.
std::string DescribeSizes(const OfferedSizes& offered);

}  // namespace camlink::webcam
