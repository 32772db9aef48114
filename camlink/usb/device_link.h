// One opened connection to the camera, of the kind its backend reaches it by: WinUSB or the vendor
// driver on a Windows device file (device_path_platform.h), libusb on Linux, the emulated camera.
// The transport in camlink/src makes every request through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace camlink::usb {

constexpr size_t kDeviceStringUnits = 256;

// Who the device says it is.
struct DeviceIdentity {
    int16_t transportInfo = 0;  // 1 for WinUSB, else the first word of the driver's identity record
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    char16_t manufacturer[kDeviceStringUnits] = {};
    char16_t product[kDeviceStringUnits] = {};
    char16_t serialNumber[kDeviceStringUnits] = {};
};

// How the camera is reached on Windows, by the kind of its device interface class: WinUSB calls
// or the vendor driver's I/O control requests and file reads.
enum class LinkKind : uint8_t { WinUsb, VendorDriver };

class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // A vendor request: bRequest, wValue, wIndex and the data stage of `bytes` bytes (out of data
    // when hostToDevice, else into it).
    virtual bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                               uint32_t bytes) = 0;
    // Reads one raw frame. A link whose transfers time out (ReadsTimeOut) gives up after limit
    // when one is given; any other waits for the device until AbortRead, and whoever needs a
    // limit aborts the read when it has passed.
    virtual bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                           std::optional<std::chrono::milliseconds> limit) = 0;
    virtual bool ReadsTimeOut() const { return false; }
    // Makes a pending ReadFrame on another thread return false at once.
    virtual void AbortRead() = 0;
    // Fills identity from the device: transportInfo, vendorId, productId and the three strings.
    virtual void ReadIdentity(DeviceIdentity& identity) = 0;
    // The endpoint that carries frames; 0 when the device has none or the kind has no endpoints.
    virtual uint8_t FramePipe() const { return 0; }
    virtual LinkKind Kind() const = 0;
};

}  // namespace camlink::usb
