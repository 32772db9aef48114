// Finding the camera through its device interface classes, opening it, bringing up WinUSB or the
// vendor driver, and reading the device identity.
#include <algorithm>
#include <cstring>

#include "driver_records.h"
#include "transport.h"

namespace camlink {

const std::array<InterfaceTableEntry, 2> kInterfaceTable = {{
    {{0x6636C37C, 0x12E8, 0x418E, {0x86, 0x08, 0x21, 0xAB, 0x6A, 0x72, 0x17, 0x6D}}, kWinUsbKind},
    {{0xA29B04E0, 0x703F, 0x408D, {0xB3, 0x8D, 0xC1, 0xC9, 0x79, 0x5F, 0xEF, 0xF2}}, kWinUsbKind},
}};

namespace {

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint32_t kDeviceDescriptorBytes = 18;
constexpr uint32_t kStringDescriptorBytes = 256;
constexpr size_t kMaxDevicePathUnits = 511;  // 512 with the terminator

struct DeviceDescriptor {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
};

bool ReadDeviceDescriptor(usb::WinUsbInterface& winUsb, DeviceDescriptor* descriptor) {
    uint8_t bytes[kDeviceDescriptorBytes] = {};
    uint32_t transferred = 0;
    if (!winUsb.GetDescriptor(kDeviceDescriptorType, 0, 0, bytes, sizeof bytes, &transferred)) return false;
    descriptor->idVendor = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    descriptor->idProduct = static_cast<uint16_t>(bytes[10] | (bytes[11] << 8));
    descriptor->iManufacturer = bytes[14];
    descriptor->iProduct = bytes[15];
    descriptor->iSerialNumber = bytes[16];
    return true;
}

// Copies string descriptor `index` into out as (bLength - 2) / 2 units, zero-terminated. A failed
// read leaves out as it was.
void ReadStringDescriptor(usb::WinUsbInterface& winUsb, uint8_t index, uint16_t languageId,
                          char16_t (&out)[kDeviceStringUnits]) {
    if (index == 0) return;
    uint8_t bytes[kStringDescriptorBytes] = {};
    uint32_t transferred = 0;
    if (!winUsb.GetDescriptor(kStringDescriptorType, index, languageId, bytes, sizeof bytes, &transferred)) return;
    // Only what arrived counts, whatever bLength claims.
    const uint32_t length = std::min<uint32_t>({bytes[0], transferred, kStringDescriptorBytes});
    const size_t units = length >= 2 ? (length - 2) / 2 : 0;
    for (size_t unit = 0; unit < units; ++unit) {
        out[unit] = static_cast<char16_t>(bytes[2 + 2 * unit] | (bytes[3 + 2 * unit] << 8));
    }
    out[units] = 0;
}

void ReadDeviceStrings(usb::WinUsbInterface& winUsb, const DeviceDescriptor& descriptor, DeviceIdentity& identity) {
    uint8_t languages[kStringDescriptorBytes] = {};
    uint32_t transferred = 0;
    if (!winUsb.GetDescriptor(kStringDescriptorType, 0, 0, languages, sizeof languages, &transferred) ||
        transferred < 4) {
        return;
    }
    const uint16_t languageId = static_cast<uint16_t>(languages[2] | (languages[3] << 8));
    ReadStringDescriptor(winUsb, descriptor.iManufacturer, languageId, identity.manufacturer);
    ReadStringDescriptor(winUsb, descriptor.iProduct, languageId, identity.product);
    ReadStringDescriptor(winUsb, descriptor.iSerialNumber, languageId, identity.serialNumber);
}

int InitialiseWinUsb(Transport& transport, DeviceIdentity& identity) {
    transport.winUsb = transport.deviceFile->WinUsbInitialize();
    if (!transport.winUsb) return 1;
    transport.usesWinUsb = true;
    usb::WinUsbInterface& winUsb = *transport.winUsb;

    DeviceDescriptor descriptor;
    if (!ReadDeviceDescriptor(winUsb, &descriptor)) return 1;
    identity.vendorId = descriptor.idVendor;
    identity.productId = descriptor.idProduct;
    ReadDeviceStrings(winUsb, descriptor, identity);

    usb::InterfaceDescriptor interface;
    if (!winUsb.QueryInterfaceSettings(0, &interface)) return 1;
    for (uint8_t index = 0; index < interface.numEndpoints; ++index) {
        usb::PipeInformation pipe;
        if (!winUsb.QueryPipe(0, index, &pipe)) break;
        // The last bulk IN endpoint wins.
        if (pipe.pipeType == usb::PipeType::Bulk && (pipe.pipeId & 0x80) != 0) transport.bulkInPipe = pipe.pipeId;
    }
    winUsb.FlushPipe(transport.bulkInPipe);
    return winUsb.SetCurrentAlternateSetting(0) ? 0 : 1;
}

bool RequestDriverIdentity(Transport& transport, IdentityRecord* record) {
    std::array<uint8_t, kIdentityRecordBytes> bytes{};
    uint32_t returned = 0;
    if (!transport.deviceFile ||
        !transport.deviceFile->DeviceIoControl(CAM_IOCTL_IDENTITY, nullptr, 0, bytes.data(), kIdentityRecordBytes,
                                             &returned)) {
        return false;
    }
    *record = DecodeIdentityRecord(bytes);
    return true;
}

template <size_t N>
void CopyString(char16_t (&to)[N], const char16_t (&from)[N]) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

void StoreDriverIdentity(DeviceIdentity& identity, const IdentityRecord& record) {
    static_assert(kIdentityStringUnits == kDeviceStringUnits);
    identity.transportInfo = record.transportInfo;
    identity.vendorId = record.vendorId;
    identity.productId = record.productId;
    CopyString(identity.manufacturer, record.manufacturer);
    CopyString(identity.product, record.product);
    CopyString(identity.serialNumber, record.serialNumber);
}

void ClearDeviceStrings(DeviceIdentity& identity) {
    identity.manufacturer[0] = 0;
    identity.product[0] = 0;
    identity.serialNumber[0] = 0;
}

}  // namespace

int OpenInterfaceEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                       const InterfaceTableEntry& entry) {
    const auto paths = platform.ListDeviceInterfaces(entry.interfaceClass);
    if (!paths || paths->empty()) return 1;
    // Only the first interface of the set is tried.
    std::u16string path = paths->front().substr(0, kMaxDevicePathUnits);
    if (path.empty()) return 1;

    const bool winUsb = entry.kind == kWinUsbKind;
    transport.deviceFile = platform.OpenDevice(path, winUsb);
    if (!transport.deviceFile) return 1;

    int result = 1;
    if (winUsb) {
        result = InitialiseWinUsb(transport, identity);
    } else {
        IdentityRecord record;
        if (RequestDriverIdentity(transport, &record)) {
            StoreDriverIdentity(identity, record);
            result = 0;
        }
    }
    if (result != 0) {
        transport.Close();
        return 1;
    }
    return 0;
}

int OpenFirstEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                   std::span<const InterfaceTableEntry> table) {
    for (const InterfaceTableEntry& entry : table) {
        if (OpenInterfaceEntry(transport, identity, platform, entry) == 0) return 0;
    }
    return 1;
}

void ReadIdentity(Transport& transport, DeviceIdentity& identity) {
    ClearDeviceStrings(identity);
    if (!transport.usesWinUsb) {
        IdentityRecord record;
        if (RequestDriverIdentity(transport, &record)) StoreDriverIdentity(identity, record);
        return;
    }
    if (!transport.winUsb) return;
    identity.transportInfo = 1;
    DeviceDescriptor descriptor;
    if (ReadDeviceDescriptor(*transport.winUsb, &descriptor)) {
        identity.vendorId = descriptor.idVendor;
        identity.productId = descriptor.idProduct;
    }
    // A failed descriptor read leaves the string indexes at 0: no strings are read then.
    ReadDeviceStrings(*transport.winUsb, descriptor, identity);
}

}  // namespace camlink
