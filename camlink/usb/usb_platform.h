// What the library needs from the platform to reach the camera: a link to the camera published
// under a device interface class. Each backend (the virtual bus of the emulated camera, the
// webcam, libusb on Linux, SetupAPI on Windows) opens the camera its own way and hands over a link
// of its own; the transport in camlink/src is written against these interfaces only.
#pragma once

#include <cstdint>
#include <memory>

#include "usb/device_link.h"

namespace camlink::usb {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// A way of reaching the camera: the emulated camera's virtual bus, libusb on Linux, SetupAPI with
// WinUSB or the vendor driver on Windows (device_path_platform.h).
class Platform {
public:
    virtual ~Platform() = default;
    // Finds the camera published under this device interface class (only the first one present is
    // tried), opens it and brings up a link of that kind to it, reading its identity into identity.
    // Null when there is none, it cannot be opened or it does not come up; whatever was acquired
    // is released again then.
    virtual std::unique_ptr<DeviceLink> OpenCamera(const Guid& interfaceClass, LinkKind kind,
                                                   DeviceIdentity& identity) = 0;
};

// The backend chosen from the environment when CamOpen runs: CAMLINK_DEVICE=sim gives the virtual
// bus of the emulated camera (configured by CAMLINK_SIM), CAMLINK_DEVICE=webcam the firmware model
// over a webcam (CAMLINK_WEBCAM); without CAMLINK_DEVICE the real camera's
// backend of this operating system. Null when no backend can serve; a malformed configuration is
// reported on standard error and also gives null.
std::unique_ptr<Platform> SelectPlatform();

}  // namespace camlink::usb
