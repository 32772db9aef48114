/*
 * Fills in a camera's identity from its USB descriptors through a read callback supplied by the
 * caller. The device descriptor comes first, since it holds the vendor and product ids and the
 * indexes of the three strings; the strings are then read in the first language the device lists.
 * One entry point reports a failed device descriptor, while the other clears the old strings and
 * carries on with what it can get.
 */
#include "usb/descriptor_identity.h"

#include <algorithm>

namespace camlink::usb {
namespace {

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint32_t kDeviceDescriptorBytes = 18;
constexpr uint32_t kStringDescriptorBytes = 256;

struct DeviceDescriptor {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
};

bool ReadDeviceDescriptor(const DescriptorRead& read, DeviceDescriptor* descriptor) {
    uint8_t bytes[kDeviceDescriptorBytes] = {};
    uint32_t transferred = 0;
    // A failed read leaves the caller's descriptor untouched, which keeps its default indexes of
    // 0.
    if (!read(kDeviceDescriptorType, 0, 0, bytes, sizeof bytes, &transferred)) return false;
    descriptor->idVendor = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    descriptor->idProduct = static_cast<uint16_t>(bytes[10] | (bytes[11] << 8));
    descriptor->iManufacturer = bytes[14];
    descriptor->iProduct = bytes[15];
    descriptor->iSerialNumber = bytes[16];
    return true;
}

// Copies string descriptor `index` into out as (bLength - 2) / 2 units, zero-terminated. A failed
// read leaves out as it was.
void ReadStringDescriptor(const DescriptorRead& read, uint8_t index, uint16_t languageId,
                          char16_t (&out)[kDeviceStringUnits]) {
    // Index 0 means that the device has no such string; as a request it would return the language
    // list instead.
    if (index == 0) return;
    uint8_t bytes[kStringDescriptorBytes] = {};
    uint32_t transferred = 0;
    if (!read(kStringDescriptorType, index, languageId, bytes, sizeof bytes, &transferred)) return;
    // Only what arrived counts, whatever bLength claims.
    const uint32_t length = std::min<uint32_t>({bytes[0], transferred, kStringDescriptorBytes});
    // A length of 10 gives 4 units, and an odd 9 gives 3. Below 2 the subtraction would wrap
    // round. bLength is one byte, so there are at most 126 units, and out needs room for the
    // terminator as well.
    const size_t units = length >= 2 ? (length - 2) / 2 : 0;
    for (size_t unit = 0; unit < units; ++unit) {
        out[unit] = static_cast<char16_t>(bytes[2 + 2 * unit] | (bytes[3 + 2 * unit] << 8));
    }
    out[units] = 0;
}

void ReadDeviceStrings(const DescriptorRead& read, const DeviceDescriptor& descriptor, DeviceIdentity& identity) {
    uint8_t languages[kStringDescriptorBytes] = {};
    uint32_t transferred = 0;
    // Four bytes are the two-byte header and one language id; with less there is no language to
    // ask for, and the strings stay as they were.
    if (!read(kStringDescriptorType, 0, 0, languages, sizeof languages, &transferred) || transferred < 4) return;
    const uint16_t languageId = static_cast<uint16_t>(languages[2] | (languages[3] << 8));
    ReadStringDescriptor(read, descriptor.iManufacturer, languageId, identity.manufacturer);
    ReadStringDescriptor(read, descriptor.iProduct, languageId, identity.product);
    ReadStringDescriptor(read, descriptor.iSerialNumber, languageId, identity.serialNumber);
}

}  // namespace

bool ReadIdentityAtBringUp(const DescriptorRead& read, DeviceIdentity& identity) {
    DeviceDescriptor descriptor;
    if (!ReadDeviceDescriptor(read, &descriptor)) return false;
    identity.vendorId = descriptor.idVendor;
    identity.productId = descriptor.idProduct;
    // Missing strings do not fail the call. They are not cleared here either, so a string that
    // cannot be read keeps what the caller had in it.
    ReadDeviceStrings(read, descriptor, identity);
    return true;
}

void ReadUsbIdentity(const DescriptorRead& read, DeviceIdentity& identity) {
    // Cleared first, so that a string that cannot be read ends up empty rather than left from an
    // earlier read.
    ClearDeviceStrings(identity);
    identity.transportInfo = 1;
    DeviceDescriptor descriptor;
    if (ReadDeviceDescriptor(read, &descriptor)) {
        identity.vendorId = descriptor.idVendor;
        identity.productId = descriptor.idProduct;
    }
    // A failed descriptor read leaves the string indexes at 0: no strings are read then.
    ReadDeviceStrings(read, descriptor, identity);
}

void ClearDeviceStrings(DeviceIdentity& identity) {
    // Ending each string at its first unit is enough for readers that stop at the terminator; the
    // units behind it keep their old contents.
    identity.manufacturer[0] = 0;
    identity.product[0] = 0;
    identity.serialNumber[0] = 0;
}

}  // namespace camlink::usb
