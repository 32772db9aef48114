// Reaching the camera through libusb on Linux. The camera has no device interface class here: it
// is the first attached device whose vendor and product id are in the list and which has a
// vendor-specific interface with a bulk IN endpoint. It is offered under the camera's WinUSB
// interface class only, so the library's interface table tries it once, as on Windows, and it is
// driven by a libusb link of its own (libusb_device.h).
#pragma once

#include <memory>
#include <vector>

#include "usb/libusb/libusb_device.h"
#include "usb/libusb/usb_ids.h"
#include "usb/usb_platform.h"

namespace camlink::usb {

class LibUsbPlatform final : public Platform {
public:
    // Null when libusb cannot start.
    static std::unique_ptr<LibUsbPlatform> Create(std::vector<UsbId> ids, const Guid& cameraClass);
    LibUsbPlatform(std::shared_ptr<LibUsbContext> context, std::vector<UsbId> ids, const Guid& cameraClass);

    // Opens the camera and claims its interface, detaching a kernel driver bound to it, and brings
    // the link up. Null when there is none, access is denied, another program has claimed the
    // interface or it does not come up.
    std::unique_ptr<DeviceLink> OpenCamera(const Guid& interfaceClass, LinkKind kind,
                                           DeviceIdentity& identity) override;

private:
    std::shared_ptr<LibUsbContext> context_;
    std::vector<UsbId> ids_;
    Guid cameraClass_;
};

}  // namespace camlink::usb
