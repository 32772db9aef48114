#include "sim/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camlink_registers.h"
#include "sim/device_lock.h"
#include "sim/interface_classes.h"

namespace camlink::sim {
namespace {

constexpr uint32_t kMaxBlock = 4096;  // largest control transfer data stage

std::u16string DevicePath(const DeviceIdentity& id, int index, int guid) {
    char head[40];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", id.vendorId, id.productId);
    std::u16string path;
    for (const char* c = head; *c; ++c) path.push_back(static_cast<char16_t>(*c));
    if (id.serial.empty()) {
        for (char c : "emulated&" + std::to_string(index + 1)) path.push_back(static_cast<char16_t>(c));
    } else {
        path += id.serial;
    }
    path += u"#";
    for (char c : InterfaceClassText(guid)) path.push_back(static_cast<char16_t>(c));
    return path;
}

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

class SimWinUsb final : public usb::WinUsbInterface {
public:
    explicit SimWinUsb(std::shared_ptr<SimDevice> device)
        : device_(std::move(device)), pipes_(Endpoints(device_->Knobs().noBulkIn)) {}

    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred) override {
        return device_->GetDescriptor(type, index, languageId, buffer, bufferLength, transferred);
    }

    bool QueryInterfaceSettings(uint8_t alternateSetting, usb::InterfaceDescriptor* descriptor) override {
        if (device_->Gone() || alternateSetting != 0 || !descriptor) return false;
        *descriptor = {0, 0, static_cast<uint8_t>(pipes_.size()), 0xFF, 0, 0};
        return true;
    }

    bool QueryPipe(uint8_t alternateSetting, uint8_t pipeIndex, usb::PipeInformation* info) override {
        if (device_->Gone() || alternateSetting != 0 || pipeIndex >= pipes_.size() || !info) return false;
        *info = pipes_[pipeIndex];
        return true;
    }

    bool FlushPipe(uint8_t pipeId) override { return !device_->Gone() && HasPipe(pipeId); }

    bool AbortPipe(uint8_t pipeId) override {
        if (!HasPipe(pipeId)) return false;
        if (pipeId == kFramePipe) device_->CancelReads();
        return true;
    }

    bool SetCurrentAlternateSetting(uint8_t alternateSetting) override {
        return !device_->Gone() && alternateSetting == 0;
    }

    bool ControlTransfer(const usb::SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                         uint32_t* transferred) override {
        return device_->ControlTransfer(setup, buffer, bufferLength, transferred);
    }

    bool ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred) override {
        if (transferred) *transferred = 0;
        if (pipeId != kFramePipe || !HasPipe(pipeId) || !transferred) return false;
        return device_->ReadFrame(buffer, bufferLength, transferred);
    }

private:
    bool HasPipe(uint8_t pipeId) const {
        return std::any_of(pipes_.begin(), pipes_.end(), [&](const auto& p) { return p.pipeId == pipeId; });
    }

    std::shared_ptr<SimDevice> device_;
    std::vector<usb::PipeInformation> pipes_;
};

class SimDeviceFile final : public usb::DeviceFile {
public:
    SimDeviceFile(std::shared_ptr<SimDevice> device, std::unique_ptr<DeviceLock> lock)
        : device_(std::move(device)), lock_(std::move(lock)) {}

    std::unique_ptr<usb::WinUsbInterface> WinUsbInitialize() override {
        if (device_->Gone()) return nullptr;
        return std::make_unique<SimWinUsb>(device_);
    }

    bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) override {
        if (returned) *returned = 0;
        if (device_->Gone()) return false;
        if (code == CAM_IOCTL_IDENTITY) return Identity(out, outLength, returned);
        if (code == CAM_IOCTL_VENDOR_REQUEST) return Request(static_cast<const uint8_t*>(in), inLength, out, outLength, returned);
        return false;
    }

    bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) override {
        if (transferred) *transferred = 0;
        if (device_->Knobs().noBulkIn || !transferred) return false;
        return device_->ReadFrame(static_cast<uint8_t*>(buffer), length, transferred);
    }

    void CancelIo() override { device_->CancelReads(); }

private:
    bool Identity(void* out, uint32_t outLength, uint32_t* returned) {
        std::vector<uint8_t> record = IdentityRecord(device_->Identity());
        if (!out || outLength < record.size()) return false;
        std::memcpy(out, record.data(), record.size());
        if (returned) *returned = static_cast<uint32_t>(record.size());
        return true;
    }

    // Request record: u16 direction (1 host to device), u16 request, u16 value, u16 index, then the
    // data of a block write.
    bool Request(const uint8_t* in, uint32_t inLength, void* out, uint32_t outLength, uint32_t* returned) {
        if (!in || inLength < CAM_DRIVER_REQUEST_HEADER_BYTES) return false;
        const uint16_t direction = U16At(in), request = U16At(in + 2), value = U16At(in + 4), index = U16At(in + 6);
        if (direction == 1 && request == CAM_REQUEST_WRITE)
            return device_->VendorWrite(index, value, {in + CAM_DRIVER_REQUEST_HEADER_BYTES, inLength - CAM_DRIVER_REQUEST_HEADER_BYTES});
        if (direction == 0 && request == CAM_REQUEST_READ && out && outLength > 0) {
            if (!device_->VendorRead(index, {static_cast<uint8_t*>(out), outLength})) return false;
            if (returned) *returned = outLength;
            return true;
        }
        return false;
    }

    std::shared_ptr<SimDevice> device_;
    std::unique_ptr<DeviceLock> lock_;
};

}  // namespace

SimDevice::SimDevice(const SimKnobs& knobs, int index, std::unique_ptr<Scene> scene)
    : knobs_(knobs),
      index_(index),
      identity_(IdentityOf(knobs, index)),
      path_(DevicePath(identity_, index, knobs.guid)),
      firmware_(knobs, scene->Mean()),
      stream_(std::make_unique<FrameStream>(knobs, firmware_, std::move(scene))) {}

SimDevice::SimDevice(const SimKnobs& knobs, int index, Rgb sceneMean, const MakeFrameSource& makeSource)
    : knobs_(knobs),
      index_(index),
      identity_(IdentityOf(knobs, index)),
      path_(DevicePath(identity_, index, knobs.guid)),
      firmware_(knobs, sceneMean),
      stream_(makeSource(firmware_)) {}

bool SimDevice::Stalls(uint16_t reg) const { return knobs_.stallAll || knobs_.stallRegisters.contains(reg); }

bool SimDevice::VendorWrite(uint16_t reg, uint16_t value, std::span<const uint8_t> data) {
    if (Gone() || Stalls(reg) || data.size() > kMaxBlock) return false;
    if (!data.empty()) {
        firmware_.WriteBlock(reg, data);
        return true;
    }
    firmware_.WriteRegister(reg, value);
    if (reg == CAM_REG_STREAM_MODE)
        stream_->SetMode(value, firmware_.ReadRegister(CAM_REG_MODE_WIDTH), firmware_.ReadRegister(CAM_REG_MODE_HEIGHT));
    return true;
}

bool SimDevice::VendorRead(uint16_t reg, std::span<uint8_t> out) {
    if (Gone() || Stalls(reg) || out.empty() || out.size() > kMaxBlock) return false;
    if (out.size() == 2) {
        const uint16_t value = firmware_.ReadRegister(reg);
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
    } else {
        firmware_.ReadBlock(reg, out);
    }
    return true;
}

bool SimDevice::ControlTransfer(const usb::SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                                uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (setup.length > 0 && (!buffer || bufferLength < setup.length)) return false;
    bool ok = false;
    if (setup.requestType == CAM_REQUEST_TYPE_OUT && setup.request == CAM_REQUEST_WRITE)
        ok = VendorWrite(setup.index, setup.value, {buffer, setup.length});
    else if (setup.requestType == CAM_REQUEST_TYPE_IN && setup.request == CAM_REQUEST_READ && setup.value == 0)
        ok = VendorRead(setup.index, {buffer, setup.length});
    if (ok && transferred) *transferred = setup.length;
    return ok;
}

bool SimDevice::GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                              uint32_t bufferLength, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (Gone() || !buffer) return false;
    std::optional<std::vector<uint8_t>> bytes;
    if (type == kDescriptorDevice && index == 0) bytes = DeviceDescriptor(identity_);
    if (type == kDescriptorString) bytes = StringDescriptor(identity_, index, languageId);
    if (!bytes) return false;
    const uint32_t count = std::min<uint32_t>(bufferLength, static_cast<uint32_t>(bytes->size()));
    std::memcpy(buffer, bytes->data(), count);
    if (transferred) *transferred = count;
    return true;
}

bool SimDevice::ReadFrame(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    if (!buffer && length > 0) return false;
    return stream_->Read(buffer, length, transferred);
}

std::unique_ptr<usb::DeviceFile> MakeDeviceFile(std::shared_ptr<SimDevice> device, std::unique_ptr<DeviceLock> lock) {
    return std::make_unique<SimDeviceFile>(std::move(device), std::move(lock));
}

}  // namespace camlink::sim
