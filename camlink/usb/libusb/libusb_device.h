// The WinUSB-shaped calls over libusb: an open device with its vendor interface claimed (the
// device file) and the calls on that interface. Control requests and descriptor reads are
// synchronous control transfers; a pipe read is one asynchronous bulk transfer that the reading
// thread waits for, so that an abort from another thread can cancel it.
#pragma once

#include <libusb.h>

#include <memory>
#include <mutex>

#include "usb/usb_platform.h"

namespace camlink::usb {

// A libusb context; libusb_exit when the last device and platform using it let go.
class LibUsbContext {
public:
    // Null when libusb cannot start (no USB file system on this machine).
    static std::shared_ptr<LibUsbContext> Create();
    explicit LibUsbContext(libusb_context* context) : context_(context) {}
    LibUsbContext(const LibUsbContext&) = delete;
    LibUsbContext& operator=(const LibUsbContext&) = delete;
    ~LibUsbContext();
    libusb_context* Get() const { return context_; }

private:
    libusb_context* context_;
};

// An opened device whose interface is claimed; on destruction the interface is released, a kernel
// driver that was detached for it is attached again, and the device is closed.
class ClaimedDevice {
public:
    ClaimedDevice(std::shared_ptr<LibUsbContext> context, libusb_device_handle* handle, uint8_t interfaceNumber,
                  bool reattachKernelDriver);
    ClaimedDevice(const ClaimedDevice&) = delete;
    ClaimedDevice& operator=(const ClaimedDevice&) = delete;
    ~ClaimedDevice();

    libusb_context* Context() const { return context_->Get(); }
    libusb_device_handle* Handle() const { return handle_; }
    uint8_t InterfaceNumber() const { return interfaceNumber_; }

private:
    std::shared_ptr<LibUsbContext> context_;
    libusb_device_handle* handle_;
    uint8_t interfaceNumber_;
    bool reattachKernelDriver_;
};

// Timeout of a control transfer: a device that never answers endpoint 0 fails the request instead
// of holding the caller for ever. Bulk reads have no timeout; they end by data or by an abort.
constexpr unsigned kControlTimeoutMs = 5000;

class LibUsbInterface final : public WinUsbInterface {
public:
    // Null when the transfer used for pipe reads cannot be allocated.
    static std::unique_ptr<LibUsbInterface> Create(std::shared_ptr<ClaimedDevice> device);
    LibUsbInterface(std::shared_ptr<ClaimedDevice> device, libusb_transfer* transfer);
    ~LibUsbInterface() override;

    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred) override;
    bool QueryInterfaceSettings(uint8_t alternateSetting, InterfaceDescriptor* descriptor) override;
    bool QueryPipe(uint8_t alternateSetting, uint8_t pipeIndex, PipeInformation* info) override;
    bool FlushPipe(uint8_t pipeId) override;
    bool AbortPipe(uint8_t pipeId) override;
    bool SetCurrentAlternateSetting(uint8_t alternateSetting) override;
    bool ControlTransfer(const SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                         uint32_t* transferred) override;
    bool ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred) override;

private:
    // The interface's alternate setting from the active configuration; null when absent.
    const libusb_interface_descriptor* FindSetting(const libusb_config_descriptor& config,
                                                   uint8_t alternateSetting) const;
    void WaitForTransfer();

    std::shared_ptr<ClaimedDevice> device_;
    // One transfer, allocated once, serves every pipe read (one read at a time).
    libusb_transfer* transfer_;
    std::mutex mutex_;       // guards reading_ and the cancel of transfer_
    bool reading_ = false;   // transfer_ is submitted and its completion not yet taken
    int completed_ = 0;      // set by the completion callback, read by libusb's event handling
};

class LibUsbDeviceFile final : public DeviceFile {
public:
    explicit LibUsbDeviceFile(std::shared_ptr<ClaimedDevice> device) : device_(std::move(device)) {}
    std::unique_ptr<WinUsbInterface> WinUsbInitialize() override;
    // The vendor driver does not exist on Linux: its requests fail.
    bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) override;
    bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) override;
    void CancelIo() override {}

private:
    std::shared_ptr<ClaimedDevice> device_;
};

}  // namespace camlink::usb
