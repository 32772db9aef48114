// The opened camera and the device requests everything else is built on: 16-bit register writes
// and reads (CAM_REQUEST_WRITE and CAM_REQUEST_READ), block transfers and raw frame reads, over the
// link the camera's backend brought up (usb/device_link.h). Finding and opening the camera
// (discovery.cpp) gives the link and the device's identity.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "read_watchdog.h"
#include "trace.h"
#include "usb/device_link.h"
#include "usb/usb_platform.h"

namespace camlink {

using usb::DeviceIdentity;
using usb::kDeviceStringUnits;

// The opened camera's link and the device requests everything else is built on; every request is
// traced. Each request returns 0 or 1. The frame read and its abort may run on another thread than
// the rest.
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Takes the opened camera's link. A link whose reads do not time out gets a watchdog thread to
    // bound the reads that have a limit; 1 when that thread cannot be created.
    int Attach(std::unique_ptr<usb::DeviceLink> opened);

    int WriteRegister(uint16_t reg, uint16_t value);
    int ReadRegister(uint16_t reg, uint16_t* value);
    int BlockWrite(uint16_t reg, const uint8_t* data, uint32_t bytes);
    int BlockRead(uint16_t reg, uint8_t* data, uint32_t bytes);

    // Reads one raw frame. Without a limit it waits for the device until AbortRawFrameRead; with
    // one it fails once the limit has passed: by the link's own time-out where its transfers have
    // one, else the watchdog aborts the read.
    int ReadRawFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Makes a pending ReadRawFrame on another thread return failure at once.
    void AbortRawFrameRead();

    // Ends the watchdog and releases the link. The trace stays open.
    void Close();

    std::unique_ptr<usb::DeviceLink> link;
    Trace trace;

private:
    ReadWatchdog watchdog_;
};

struct InterfaceTableEntry {
    usb::Guid interfaceClass;
    uint32_t kind;  // kWinUsbKind: WinUSB; anything else: the vendor driver
};

constexpr uint32_t kWinUsbKind = 2;

// The camera's device interface classes, tried in this order.
extern const std::array<InterfaceTableEntry, 2> kInterfaceTable;

// Tries each entry in order: the link of the first whose camera opens, with its identity read into
// identity; null when none opens.
std::unique_ptr<usb::DeviceLink> OpenFirstEntry(usb::Platform& platform, std::span<const InterfaceTableEntry> table,
                                                DeviceIdentity& identity);

}  // namespace camlink
