// The identity of a device reached over USB (WinUSB or libusb): its ids from the device descriptor
// and its three strings in the first language it lists, read by GET_DESCRIPTOR requests.
#pragma once

#include <cstdint>
#include <functional>

#include "usb/device_link.h"

namespace camlink::usb {

// GET_DESCRIPTOR of type, index and language into buffer; false when the device refuses it.
using DescriptorRead = std::function<bool(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                                          uint32_t bufferLength, uint32_t* transferred)>;

// At bring-up: the ids and strings into identity; false, with no string asked for, when the device
// descriptor cannot be read.
bool ReadIdentityAtBringUp(const DescriptorRead& read, DeviceIdentity& identity);

// Later reads: the strings cleared and transportInfo 1 first; without the device descriptor the
// ids stay as they were and no string is read.
void ReadUsbIdentity(const DescriptorRead& read, DeviceIdentity& identity);

// Clears the three strings.
void ClearDeviceStrings(DeviceIdentity& identity);

}  // namespace camlink::usb
