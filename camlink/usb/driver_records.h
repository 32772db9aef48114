// The vendor driver's records: the request record sent with CAM_IOCTL_VENDOR_REQUEST and the
// 1542-byte identity record answered to CAM_IOCTL_IDENTITY (camlink_registers.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "camlink_registers.h"

namespace camlink::usb {

// direction 1: host to device, 0: device to host. data is the block of a block write (else empty).
std::vector<uint8_t> EncodeRequestRecord(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                                         std::span<const uint8_t> data = {});

constexpr uint32_t kIdentityRecordBytes = 1542;
constexpr uint32_t kIdentityStringUnits = 256;

struct IdentityRecord {
    int16_t transportInfo = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    char16_t manufacturer[kIdentityStringUnits] = {};
    char16_t product[kIdentityStringUnits] = {};
    char16_t serialNumber[kIdentityStringUnits] = {};
};

// Reads the record's fields; each string ends at its first zero or at its last unit.
IdentityRecord DecodeIdentityRecord(std::span<const uint8_t, kIdentityRecordBytes> bytes);

}  // namespace camlink::usb
