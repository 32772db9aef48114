// The backend that reaches a real camera on this operating system: libusb on Linux, SetupAPI and
// WinUSB on Windows. Chosen by SelectPlatform when CAMLINK_DEVICE is not set.
#pragma once

#include <memory>

#include "usb/usb_platform.h"

namespace camlink::usb {

// Null when this machine cannot have a camera to offer (on Linux: no vendor and product id is
// known); a malformed configuration is reported on standard error and also gives null.
std::unique_ptr<Platform> SelectHardwarePlatform();

}  // namespace camlink::usb
