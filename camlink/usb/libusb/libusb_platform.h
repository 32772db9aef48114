// Reaching the camera through libusb on Linux. The camera has no device interface class here: it
// is the first attached device whose vendor and product id are in the list and which has a
// vendor-specific interface with a bulk IN endpoint. It is offered under the camera's WinUSB
// interface class only, so the library's interface table tries it once, as on Windows.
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

    // Paths "usb:BUS:ADDRESS:INTERFACE" (decimal) of the matching devices in libusb's order.
    std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const Guid& interfaceClass) override;
    // Opens the device and claims the interface, detaching a kernel driver bound to it. Null when
    // the device is gone, access is denied or another program has claimed the interface.
    std::unique_ptr<DeviceFile> OpenDevice(const std::u16string& path, bool overlapped) override;

private:
    bool Wanted(const libusb_device_descriptor& descriptor) const;

    std::shared_ptr<LibUsbContext> context_;
    std::vector<UsbId> ids_;
    Guid cameraClass_;
};

}  // namespace camlink::usb
