/*
 * Opens the first device path of an interface class and brings up one of two links on it. The
 * WinUSB link sends vendor requests as control transfers and reads frames from a bulk IN pipe it
 * finds at bring-up; the driver link packs requests into records for DeviceIoControl and reads
 * frames with ReadFile. Either bring-up fills the caller's identity, and a failed one destroys the
 * link together with the device file it owns. A link's BringUp must succeed before its other
 * methods are called.
 */
#include "usb/device_path_platform.h"

#include <algorithm>
#include <array>
#include <span>

#include "camlink_registers.h"
#include "usb/descriptor_identity.h"
#include "usb/driver_records.h"

namespace camlink::usb {
namespace {

constexpr size_t kMaxDevicePathUnits = 511;  // 512 with the terminator

// The returned reader holds a reference to the interface, not ownership, so it must not be kept
// beyond the interface's life; both uses below pass it straight into one call.
DescriptorRead DescriptorsOf(WinUsbInterface& winUsb) {
    return [&winUsb](uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                     uint32_t* transferred) {
        return winUsb.GetDescriptor(type, index, languageId, buffer, bufferLength, transferred);
    };
}

// Writes *record only on success, so a refused request leaves the caller's record as it was.
bool RequestDriverIdentity(DeviceFile& file, IdentityRecord* record) {
    // Zeroed first, so bytes the driver leaves unwritten decode as zero ids and empty strings.
    std::array<uint8_t, kIdentityRecordBytes> bytes{};
    uint32_t returned = 0;
    if (!file.DeviceIoControl(CAM_IOCTL_IDENTITY, nullptr, 0, bytes.data(), kIdentityRecordBytes, &returned)) {
        return false;
    }
    *record = DecodeIdentityRecord(bytes);
    return true;
}

// Copies all N units, not just up to the terminator, so nothing of a longer earlier string
// remains. Arrays of different lengths do not compile.
template <size_t N>
void CopyString(char16_t (&to)[N], const char16_t (&from)[N]) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

// Overwrites every field of identity; transportInfo is the driver's own value here, not the 1 that
// stands for WinUSB.
void StoreDriverIdentity(DeviceIdentity& identity, const IdentityRecord& record) {
    static_assert(kIdentityStringUnits == kDeviceStringUnits);
    identity.transportInfo = record.transportInfo;
    identity.vendorId = record.vendorId;
    identity.productId = record.productId;
    CopyString(identity.manufacturer, record.manufacturer);
    CopyString(identity.product, record.product);
    CopyString(identity.serialNumber, record.serialNumber);
}

// The WinUSB interface on the device file and its frame pipe.
class WinUsbLink final : public DeviceLink {
public:
    explicit WinUsbLink(std::unique_ptr<DeviceFile> file) : file_(std::move(file)) {}

    // WinUsb_Initialize, the descriptors into identity, the frame pipe, alternate setting 0.
    bool BringUp(DeviceIdentity& identity) {
        winUsb_ = file_->WinUsbInitialize();
        // The null test comes first because DescriptorsOf dereferences the interface. Identity is
        // already filled when a later step fails, so its contents do not prove that a link came
        // up.
        if (!winUsb_ || !ReadIdentityAtBringUp(DescriptorsOf(*winUsb_), identity)) return false;
        InterfaceDescriptor interface;
        if (!winUsb_->QueryInterfaceSettings(0, &interface)) return false;
        for (uint8_t index = 0; index < interface.numEndpoints; ++index) {
            PipeInformation pipe;
            // A failed query ends the scan but not the bring-up: a pipe found before it is kept.
            // For bulk endpoints 0x81, 0x02 and 0x83, 0x02 is skipped as OUT and 0x83 replaces
            // 0x81.
            if (!winUsb_->QueryPipe(0, index, &pipe)) break;
            // The last bulk IN endpoint wins.
            if (pipe.pipeType == PipeType::Bulk && (pipe.pipeId & 0x80) != 0) bulkInPipe_ = pipe.pipeId;
        }
        // Discards data WinUSB has cached for the pipe. The result is ignored; only the selection
        // of the alternate setting decides the outcome from here.
        winUsb_->FlushPipe(bulkInPipe_);
        return winUsb_->SetCurrentAlternateSetting(0);
    }

    // The data stage runs in the direction given by requestType, so data is read for an OUT
    // request and written for an IN one. The transferred count stays local: the caller learns only
    // whether the transfer succeeded.
    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes) override {
        SetupPacket setup;
        setup.requestType = hostToDevice ? CAM_REQUEST_TYPE_OUT : CAM_REQUEST_TYPE_IN;
        setup.request = request;
        setup.value = value;
        setup.index = index;
        setup.length = static_cast<uint16_t>(bytes);
        uint32_t transferred = 0;
        return winUsb_->ControlTransfer(setup, data, bytes, &transferred);
    }

    // WinUSB's pipe read has no time-out of its own.
    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                   std::optional<std::chrono::milliseconds>) override {
        // Pipe 0 is the control endpoint: without a bulk IN pipe there is nothing to read.
        return bulkInPipe_ != 0 && winUsb_->ReadPipe(bulkInPipe_, buffer, bytes, transferred);
    }

    // With no bulk IN pipe ReadFrame returns before it reads, so there is nothing pending to
    // abort.
    void AbortRead() override {
        if (bulkInPipe_ != 0) winUsb_->AbortPipe(bulkInPipe_);
    }

    void ReadIdentity(DeviceIdentity& identity) override { ReadUsbIdentity(DescriptorsOf(*winUsb_), identity); }

    uint8_t FramePipe() const override { return bulkInPipe_; }
    LinkKind Kind() const override { return LinkKind::WinUsb; }

private:
    // Released in reverse: the WinUSB interface before the device file.
    std::unique_ptr<DeviceFile> file_;
    // Null until BringUp; the other methods use it without a test, apart from the pipe checks in
    // ReadFrame and AbortRead.
    std::unique_ptr<WinUsbInterface> winUsb_;
    // Endpoint address with bit 7 set, or 0 while no bulk IN endpoint has been found.
    uint8_t bulkInPipe_ = 0;
};

// The vendor driver: requests as I/O control records, frames as file reads.
class DriverLink final : public DeviceLink {
public:
    explicit DriverLink(std::unique_ptr<DeviceFile> file) : file_(std::move(file)) {}

    // One identity request is the whole bring-up: there is no interface or endpoint to set up, and
    // FramePipe keeps the base class's 0.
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
        // Outgoing data travels inside the record after its 8-byte header, so a 4-byte write sends
        // 12 bytes and has no output buffer. A read sends the bare header and receives its answer
        // directly in data.
        const std::vector<uint8_t> record = EncodeRequestRecord(hostToDevice, request, value, index, blockOut);
        uint32_t returned = 0;
        return file_->DeviceIoControl(CAM_IOCTL_VENDOR_REQUEST, record.data(), static_cast<uint32_t>(record.size()),
                                      hostToDevice ? nullptr : data, hostToDevice ? 0 : bytes, &returned);
    }

    // The driver's file read has no time-out of its own.
    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                   std::optional<std::chrono::milliseconds>) override {
        return file_->ReadFile(buffer, bytes, transferred);
    }

    void AbortRead() override { file_->CancelIo(); }

    // The strings are cleared before the request, so when it fails they are empty while
    // transportInfo and the ids keep their earlier values.
    void ReadIdentity(DeviceIdentity& identity) override {
        ClearDeviceStrings(identity);
        IdentityRecord record;
        if (RequestDriverIdentity(*file_, &record)) StoreDriverIdentity(identity, record);
    }

    LinkKind Kind() const override { return LinkKind::VendorDriver; }

private:
    std::unique_ptr<DeviceFile> file_;
};

// Calls the concrete link's BringUp, which is not part of DeviceLink. On failure the link goes out
// of scope here and closes the file.
template <class Link>
std::unique_ptr<DeviceLink> BringUp(std::unique_ptr<DeviceFile> file, DeviceIdentity& identity) {
    auto link = std::make_unique<Link>(std::move(file));
    if (!link->BringUp(identity)) return nullptr;
    return link;
}

}  // namespace

std::unique_ptr<DeviceLink> DevicePathPlatform::OpenCamera(const Guid& interfaceClass, LinkKind kind,
                                                           DeviceIdentity& identity) {
    const auto paths = ListDeviceInterfaces(interfaceClass);
    // A device set that cannot be obtained and a class with no device present look the same to the
    // caller.
    if (!paths || paths->empty()) return nullptr;
    // Only the first interface of the set is tried.
    const std::u16string path = paths->front().substr(0, kMaxDevicePathUnits);
    if (path.empty()) return nullptr;

    const bool winUsb = kind == LinkKind::WinUsb;
    // WinUsb_Initialize needs a file opened for overlapped I/O; the vendor driver's file is opened
    // without it.
    std::unique_ptr<DeviceFile> file = OpenDevice(path, winUsb);
    if (!file) return nullptr;
    return winUsb ? BringUp<WinUsbLink>(std::move(file), identity) : BringUp<DriverLink>(std::move(file), identity);
}

}  // namespace camlink::usb
