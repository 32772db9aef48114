// The opened camera and the device requests everything else is built on: 16-bit register writes
// and reads (vendor requests 0x60 and 0x61), block transfers and raw frame reads, over WinUSB or
// over the vendor driver (device I/O control and file reads). Finding and opening the camera
// (discovery.cpp) fills a Transport and the device's identity.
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

// The device file and, when the WinUSB transport is active, its WinUSB interface and frame pipe;
// every request is traced. Each request picks WinUSB or the driver by usesWinUsb at the time of the
// call and returns 0 or 1. The frame read and its abort may run on another thread than the rest.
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

    // Releases the WinUSB interface first, then the device file. The trace stays open.
    void Close();

    std::unique_ptr<usb::DeviceFile> deviceFile;
    bool usesWinUsb = false;
    std::unique_ptr<usb::WinUsbInterface> winUsb;
    uint8_t bulkInPipe = 0;  // the endpoint that carries frames; 0 when the device has none
    Trace trace;

private:
    bool WinUsbControl(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes);
    bool DriverRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                       std::span<const uint8_t> blockOut, uint8_t* in, uint32_t inBytes);
};

struct InterfaceTableEntry {
    usb::Guid interfaceClass;
    uint32_t kind;  // kWinUsbKind: WinUSB; anything else: the vendor driver
};

constexpr uint32_t kWinUsbKind = 2;

// The camera's device interface classes, tried in this order.
extern const std::array<InterfaceTableEntry, 2> kInterfaceTable;

// Opens the device of one table entry into transport and brings up its transport (WinUSB: reads
// the descriptors into identity as well). On failure whatever the entry acquired is released again.
int OpenInterfaceEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                       const InterfaceTableEntry& entry);

// Tries each entry in order; 0 when one opened.
int OpenFirstEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                   std::span<const InterfaceTableEntry> table);

// Fills identity from the opened device: transportInfo, vendorId, productId and the three strings.
void ReadIdentity(Transport& transport, DeviceIdentity& identity);

}  // namespace camlink
