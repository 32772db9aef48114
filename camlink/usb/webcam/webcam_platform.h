// CAMLINK_DEVICE=webcam: the emulated camera's firmware model over a webcam's frames, published on
// a bus of its own as one camera, so that the library above the transport does not change.
#pragma once

#include <memory>

#include "usb/usb_platform.h"
#include "usb/webcam/v4l2_device.h"
#include "usb/webcam/webcam_source.h"

namespace camlink::webcam {

// From CAMLINK_WEBCAM; null with the reason on standard error when no camera is there.
std::unique_ptr<usb::Platform> SelectWebcamPlatform();

// The bus with that source; controls: its V4L2 control node (null: none). The pipeline starts when
// the camera is opened and ends when its link closes.
std::unique_ptr<usb::Platform> MakeWebcamPlatform(const WebcamSource& source, std::unique_ptr<V4l2Device> controls);

}  // namespace camlink::webcam
