/*
 * Describes the sizes a webcam offers, provided CAMLINK_DEVICE is exactly webcam; the source is
 * resolved first, then its description is probed.
 */
#include <cstdlib>
#include <string>

#include "camctl.h"
#include "usb/webcam/gst_pipeline.h"
#include "usb/webcam/webcam_source.h"

namespace camctl {

std::string WebcamSizes() {
    const char* device = std::getenv("CAMLINK_DEVICE");
    if (!device || std::string(device) != "webcam") return "";
    std::string error;
    auto source = camlink::webcam::ResolveWebcam(std::getenv("CAMLINK_WEBCAM"), &error);
    if (!source) return "";
    auto offered = camlink::webcam::ProbeSizes(source->description, &error);
    // A failed probe still gives text with the reason, unlike an unresolved source.
    return offered ? camlink::webcam::DescribeSizes(*offered) : "unknown (" + error + ")";
}

}  // namespace camctl
