// Finding and opening the camera, and the device requests everything else is built on: 16-bit
// register writes and reads (vendor requests 0x60 and 0x61), block transfers and raw frame reads,
// over WinUSB or over the vendor driver (device I/O control and file reads). Each primitive picks
// its transport by usesWinUsb at the time of the call and returns 0 or 1.
#pragma once

#include <cstdint>
#include <span>

#include "session.h"
#include "usb/usb_platform.h"

namespace camlink {

struct InterfaceTableEntry {
    usb::Guid interfaceClass;
    uint32_t kind;  // kWinUsbKind: WinUSB; anything else: the vendor driver
};

constexpr uint32_t kWinUsbKind = 2;

// The camera's device interface classes, tried in this order.
extern const std::array<InterfaceTableEntry, 2> kInterfaceTable;

// Opens the device of one table entry and brings up its transport. On failure whatever the entry
// acquired is released again.
int OpenInterfaceEntry(CameraSession& session, usb::Platform& platform, const InterfaceTableEntry& entry);

// Tries each entry in order; 0 when one opened.
int OpenFirstEntry(CameraSession& session, usb::Platform& platform, std::span<const InterfaceTableEntry> table);

// Fills transportInfo, vendorId, productId and the three device strings.
int ReadIdentity(CameraSession& session);

int WriteRegister(CameraSession& session, uint16_t reg, uint16_t value);
int ReadRegister(CameraSession& session, uint16_t reg, uint16_t* value);
int BlockWrite(CameraSession& session, uint16_t reg, const uint8_t* data, uint32_t bytes);
int BlockRead(CameraSession& session, uint16_t reg, uint8_t* data, uint32_t bytes);

// Reads one raw frame; waits for the device without a time-out until AbortRawFrameRead.
int ReadRawFrame(CameraSession& session, uint8_t* buffer, uint32_t bytes, uint32_t* transferred);

// Makes a pending ReadRawFrame on another thread return failure at once.
void AbortRawFrameRead(CameraSession& session);

// Releases the transport: the WinUSB interface first, then the device file.
void CloseTransport(CameraSession& session);

}  // namespace camlink
