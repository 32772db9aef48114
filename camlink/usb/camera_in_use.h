// What a backend says on standard error when the camera is there but another program holds it:
// CamOpen then fails as for no camera, and a tool (camctl) can tell the operator why.
#pragma once

namespace camlink::usb {

inline constexpr char kCameraInUseMessage[] = "camlink: the camera is in use by another program\n";

}  // namespace camlink::usb
