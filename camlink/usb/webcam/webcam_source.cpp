/*
 * Turns the setting into a source: a path is checked by opening the node and asking for its card
 * name, other text is taken as a launch description, and no text means a search through the nodes.
 * It also words a source's sizes as text.
 */
#include "usb/webcam/webcam_source.h"

#include "usb/webcam/v4l2_device.h"

namespace camlink::webcam {
namespace {

constexpr int kVideoNodes = 64;

std::optional<WebcamSource> FromNode(const std::string& path, std::string* error) {
    auto device = OpenV4l2Device(path);
    const std::string card = device ? CaptureCardName(*device) : std::string();
    if (card.empty()) {
        *error = path + (device ? " is no video camera" : " cannot be opened (unplugged, or no access)");
        return std::nullopt;
    }
    return WebcamSource{"v4l2src device=" + path, card, path};
}

}  // namespace

std::optional<WebcamSource> ResolveWebcam(const char* setting, std::string* error) {
    const std::string text = setting ? setting : "";
    if (text.empty()) {
        for (int i = 0; i < kVideoNodes; ++i) {
            std::string ignored;
            // Nodes that cannot be opened or do not capture are passed over, so the
            // lowest-numbered capture node wins.
            if (auto source = FromNode("/dev/video" + std::to_string(i), &ignored)) return source;
        }
        *error = "no video camera found (/dev/video*)";
        return std::nullopt;
    }
    if (text.front() == '/') return FromNode(text, error);
    // The description is not tried out here, so a malformed one fails when the pipeline is
    // started.
    return WebcamSource{text, text, {}};
}

std::string DescribeSizes(const OfferedSizes& offered) {
    std::string text;
    for (const FrameSize& size : offered.sizes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(size.width) + "x" + std::to_string(size.height);
    }
    if (offered.rangeMaximum) {
        constexpr uint32_t kUnbounded = 65535;  // a range this wide takes any size
        if (!text.empty()) text += ' ';
        const FrameSize top = *offered.rangeMaximum;
        // One side at the bound is enough: 65535x1080 reads as any size, 1920x1080 as any up to
        // 1920x1080.
        text += top.width >= kUnbounded || top.height >= kUnbounded
                    ? std::string("any size")
                    : "any up to " + std::to_string(top.width) + "x" + std::to_string(top.height);
    }
    return text.empty() ? "none" : text;
}

}  // namespace camlink::webcam
