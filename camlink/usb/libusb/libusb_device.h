// The camera over libusb: an open device with its vendor interface claimed, and the link to it.
// Vendor requests and descriptor reads are synchronous control transfers; a frame read is one
// asynchronous bulk transfer that the reading thread waits for, so that an abort from another
// thread can cancel it, and whose own timeout bounds a read that has a limit.
#pragma once

#include <libusb.h>

#include <memory>
#include <mutex>

#include "usb/device_link.h"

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
// of holding the caller for ever.
constexpr unsigned kControlTimeoutMs = 5000;

class LibUsbLink final : public DeviceLink {
public:
    // Brings the claimed device up as WinUSB does (the descriptors into identity, the last bulk IN
    // endpoint of alternate setting 0 as the frame pipe, its halt cleared, alternate setting 0
    // selected). Null when that fails or the transfer for frame reads cannot be allocated.
    static std::unique_ptr<LibUsbLink> BringUp(std::unique_ptr<ClaimedDevice> device, DeviceIdentity& identity);
    LibUsbLink(std::unique_ptr<ClaimedDevice> device, libusb_transfer* transfer);
    LibUsbLink(const LibUsbLink&) = delete;
    LibUsbLink& operator=(const LibUsbLink&) = delete;
    ~LibUsbLink() override;

    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes) override;
    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                   std::optional<std::chrono::milliseconds> limit) override;
    bool ReadsTimeOut() const override { return true; }
    void AbortRead() override;
    void ReadIdentity(DeviceIdentity& identity) override;
    uint8_t FramePipe() const override { return framePipe_; }
    LinkKind Kind() const override { return LinkKind::WinUsb; }

private:
    bool ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                         uint16_t length, uint32_t* transferred);
    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred);
    void WaitForTransfer();

    std::unique_ptr<ClaimedDevice> device_;
    uint8_t framePipe_ = 0;
    // One transfer, allocated once, serves every frame read (one read at a time).
    libusb_transfer* transfer_;
    std::mutex mutex_;       // guards reading_ and the cancel of transfer_
    bool reading_ = false;   // transfer_ is submitted and its completion not yet taken
    int completed_ = 0;      // set by the completion callback, read by libusb's event handling
};

}  // namespace camlink::usb
