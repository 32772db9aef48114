// The opened camera and the device requests everything else is built on: 16-bit register writes
// and reads (CAM_REQUEST_WRITE and CAM_REQUEST_READ), block transfers and raw frame reads, over one
// link of the kind the camera was found as. Finding and opening the camera (discovery.cpp) gives
// the link and the device's identity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "trace.h"
#include "usb/usb_platform.h"

namespace camlink {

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

// One kind of connection to the camera: WinUSB (an interface and its frame pipe on the device
// file) or the vendor driver (I/O control requests and file reads on the device file). The
// backends beneath (the emulated camera, libusb, Win32) serve both kinds through usb::DeviceFile.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // A vendor request: bRequest, wValue, wIndex and the data stage of `bytes` bytes (out of data
    // when hostToDevice, else into it).
    virtual bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                               uint32_t bytes) = 0;
    // Reads one raw frame; waits for the device without a time-out until AbortRead.
    virtual bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred) = 0;
    // Makes a pending ReadFrame on another thread return false at once.
    virtual void AbortRead() = 0;
    // Fills identity from the device: transportInfo, vendorId, productId and the three strings.
    virtual void ReadIdentity(DeviceIdentity& identity) = 0;
    // The endpoint that carries frames; 0 when the device has none or the kind has no endpoints.
    virtual uint8_t FramePipe() const { return 0; }
    virtual bool UsesWinUsb() const = 0;
};

// The opened camera's link and the device requests everything else is built on; every request is
// traced. Each request returns 0 or 1. The frame read and its abort may run on another thread than
// the rest.
class Transport {
public:
    int WriteRegister(uint16_t reg, uint16_t value);
    int ReadRegister(uint16_t reg, uint16_t* value);
    int BlockWrite(uint16_t reg, const uint8_t* data, uint32_t bytes);
    int BlockRead(uint16_t reg, uint8_t* data, uint32_t bytes);

    // Reads one raw frame; waits for the device without a time-out until AbortRawFrameRead.
    int ReadRawFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred);
    // Makes a pending ReadRawFrame on another thread return failure at once.
    void AbortRawFrameRead();

    // Releases the link (WinUSB: its interface first, then the device file). The trace stays open.
    void Close() { link.reset(); }

    std::unique_ptr<DeviceLink> link;
    Trace trace;
};

struct InterfaceTableEntry {
    usb::Guid interfaceClass;
    uint32_t kind;  // kWinUsbKind: WinUSB; anything else: the vendor driver
};

constexpr uint32_t kWinUsbKind = 2;

// The camera's device interface classes, tried in this order.
extern const std::array<InterfaceTableEntry, 2> kInterfaceTable;

// Opens the device of one table entry into transport and brings up its link (reading the
// identity as well). On failure whatever the entry acquired is released again.
int OpenInterfaceEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                       const InterfaceTableEntry& entry);

// Tries each entry in order; 0 when one opened.
int OpenFirstEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                   std::span<const InterfaceTableEntry> table);


}  // namespace camlink
