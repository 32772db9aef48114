// Finding the camera through its device interface classes, opening it, and the two kinds of link
// to it: WinUSB and the vendor driver, each bringing itself up and reading the device identity.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "camlink_registers.h"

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

bool RequestDriverIdentity(usb::DeviceFile& file, IdentityRecord* record) {
    std::array<uint8_t, kIdentityRecordBytes> bytes{};
    uint32_t returned = 0;
    if (!file.DeviceIoControl(CAM_IOCTL_IDENTITY, nullptr, 0, bytes.data(), kIdentityRecordBytes, &returned)) {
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

// The WinUSB interface on the device file and its frame pipe.
class WinUsbLink final : public DeviceLink {
public:
    explicit WinUsbLink(std::unique_ptr<usb::DeviceFile> file) : file_(std::move(file)) {}

    // WinUsb_Initialize, the descriptors into identity, the frame pipe, alternate setting 0.
    bool BringUp(DeviceIdentity& identity) {
        winUsb_ = file_->WinUsbInitialize();
        if (!winUsb_) return false;
        DeviceDescriptor descriptor;
        if (!ReadDeviceDescriptor(*winUsb_, &descriptor)) return false;
        identity.vendorId = descriptor.idVendor;
        identity.productId = descriptor.idProduct;
        ReadDeviceStrings(*winUsb_, descriptor, identity);

        usb::InterfaceDescriptor interface;
        if (!winUsb_->QueryInterfaceSettings(0, &interface)) return false;
        for (uint8_t index = 0; index < interface.numEndpoints; ++index) {
            usb::PipeInformation pipe;
            if (!winUsb_->QueryPipe(0, index, &pipe)) break;
            // The last bulk IN endpoint wins.
            if (pipe.pipeType == usb::PipeType::Bulk && (pipe.pipeId & 0x80) != 0) bulkInPipe_ = pipe.pipeId;
        }
        winUsb_->FlushPipe(bulkInPipe_);
        return winUsb_->SetCurrentAlternateSetting(0);
    }

    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes) override {
        usb::SetupPacket setup;
        setup.requestType = hostToDevice ? CAM_REQUEST_TYPE_OUT : CAM_REQUEST_TYPE_IN;
        setup.request = request;
        setup.value = value;
        setup.index = index;
        setup.length = static_cast<uint16_t>(bytes);
        uint32_t transferred = 0;
        return winUsb_->ControlTransfer(setup, data, bytes, &transferred);
    }

    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred) override {
        // Pipe 0 is the control endpoint: without a bulk IN pipe there is nothing to read.
        return bulkInPipe_ != 0 && winUsb_->ReadPipe(bulkInPipe_, buffer, bytes, transferred);
    }

    void AbortRead() override {
        if (bulkInPipe_ != 0) winUsb_->AbortPipe(bulkInPipe_);
    }

    void ReadIdentity(DeviceIdentity& identity) override {
        ClearDeviceStrings(identity);
        identity.transportInfo = 1;
        DeviceDescriptor descriptor;
        if (ReadDeviceDescriptor(*winUsb_, &descriptor)) {
            identity.vendorId = descriptor.idVendor;
            identity.productId = descriptor.idProduct;
        }
        // A failed descriptor read leaves the string indexes at 0: no strings are read then.
        ReadDeviceStrings(*winUsb_, descriptor, identity);
    }

    uint8_t FramePipe() const override { return bulkInPipe_; }
    bool UsesWinUsb() const override { return true; }

private:
    // Released in reverse: the WinUSB interface before the device file.
    std::unique_ptr<usb::DeviceFile> file_;
    std::unique_ptr<usb::WinUsbInterface> winUsb_;
    uint8_t bulkInPipe_ = 0;
};

// The vendor driver: requests as I/O control records, frames as file reads.
class DriverLink final : public DeviceLink {
public:
    explicit DriverLink(std::unique_ptr<usb::DeviceFile> file) : file_(std::move(file)) {}

    bool BringUp(DeviceIdentity& identity) {
        IdentityRecord record;
        if (!RequestDriverIdentity(*file_, &record)) return false;
        StoreDriverIdentity(identity, record);
        return true;
    }

    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes) override {
        const std::span<const uint8_t> blockOut = hostToDevice ? std::span<const uint8_t>(data, bytes)
                                                               : std::span<const uint8_t>();
        const std::vector<uint8_t> record = EncodeRequestRecord(hostToDevice, request, value, index, blockOut);
        uint32_t returned = 0;
        return file_->DeviceIoControl(CAM_IOCTL_VENDOR_REQUEST, record.data(), static_cast<uint32_t>(record.size()),
                                      hostToDevice ? nullptr : data, hostToDevice ? 0 : bytes, &returned);
    }

    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred) override {
        return file_->ReadFile(buffer, bytes, transferred);
    }

    void AbortRead() override { file_->CancelIo(); }

    void ReadIdentity(DeviceIdentity& identity) override {
        ClearDeviceStrings(identity);
        IdentityRecord record;
        if (RequestDriverIdentity(*file_, &record)) StoreDriverIdentity(identity, record);
    }

    bool UsesWinUsb() const override { return false; }

private:
    std::unique_ptr<usb::DeviceFile> file_;
};

template <class Link>
std::unique_ptr<DeviceLink> BringUp(std::unique_ptr<usb::DeviceFile> file, DeviceIdentity& identity) {
    auto link = std::make_unique<Link>(std::move(file));
    if (!link->BringUp(identity)) return nullptr;
    return link;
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
    std::unique_ptr<usb::DeviceFile> file = platform.OpenDevice(path, winUsb);
    if (!file) return 1;
    transport.link = winUsb ? BringUp<WinUsbLink>(std::move(file), identity)
                            : BringUp<DriverLink>(std::move(file), identity);
    return transport.link ? 0 : 1;
}

int OpenFirstEntry(Transport& transport, DeviceIdentity& identity, usb::Platform& platform,
                   std::span<const InterfaceTableEntry> table) {
    for (const InterfaceTableEntry& entry : table) {
        if (OpenInterfaceEntry(transport, identity, platform, entry) == 0) return 0;
    }
    return 1;
}

}  // namespace camlink
