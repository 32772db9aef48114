/*
 * Converts the vendor driver's records to and from little-endian bytes one field at a time, so
 * struct padding and the host's byte order play no part.
 */
#include "usb/driver_records.h"

namespace camlink::usb {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low byte first: 0x34 0x12 gives 0x1234. The caller must ensure that offset + 1 is inside bytes.
uint16_t GetU16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void GetString(std::span<const uint8_t> bytes, size_t offset, char16_t (&out)[kIdentityStringUnits]) {
    // Reads at most 255 units, which leaves the last one for the terminator.
    for (size_t unit = 0; unit + 1 < kIdentityStringUnits; ++unit) {
        out[unit] = static_cast<char16_t>(GetU16(bytes, offset + 2 * unit));
        if (out[unit] == 0) return;
    }
    out[kIdentityStringUnits - 1] = 0;  // the device's string may lack its terminator
}

}  // namespace

std::vector<uint8_t> EncodeRequestRecord(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                                         std::span<const uint8_t> data) {
    std::vector<uint8_t> record;
    record.reserve(CAM_DRIVER_REQUEST_HEADER_BYTES + data.size());
    PutU16(record, hostToDevice ? 1 : 0);
    PutU16(record, request);
    PutU16(record, value);
    PutU16(record, index);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// Each string takes 512 bytes, which fixes the offsets: 4 + 512 = 516 for productId, 518 + 512 =
// 1030 for the serial number, and 1030 + 512 = 1542, the record's size.
IdentityRecord DecodeIdentityRecord(std::span<const uint8_t, kIdentityRecordBytes> bytes) {
    IdentityRecord record;
    record.transportInfo = static_cast<int16_t>(GetU16(bytes, 0));
    record.vendorId = GetU16(bytes, 2);
    GetString(bytes, 4, record.manufacturer);
    record.productId = GetU16(bytes, 516);
    GetString(bytes, 518, record.product);
    GetString(bytes, 1030, record.serialNumber);
    return record;
}

}  // namespace camlink::usb
