#include "usb/libusb/libusb_device.h"

#include <algorithm>
#include <climits>

#include "camlink_registers.h"
#include "usb/descriptor_identity.h"

namespace camlink::usb {
namespace {

constexpr uint8_t kStandardDeviceIn = 0x80;  // standard request, device to host, to the device

struct ConfigFree {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigFree>;

ConfigDescriptor ActiveConfig(libusb_device_handle* handle) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != LIBUSB_SUCCESS) return nullptr;
    return ConfigDescriptor(config);
}

// Alternate setting 0 of the interface; null when absent.
const libusb_interface_descriptor* FirstSetting(const libusb_config_descriptor& config, uint8_t interfaceNumber) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (setting.bInterfaceNumber == interfaceNumber && setting.bAlternateSetting == 0) return &setting;
        }
    }
    return nullptr;
}

// The last bulk IN endpoint of the setting, as on Windows; 0 when it has none.
uint8_t LastBulkIn(const libusb_interface_descriptor& setting) {
    uint8_t pipe = 0;
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
            (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0)
            pipe = endpoint.bEndpointAddress;
    }
    return pipe;
}

void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

}  // namespace

std::shared_ptr<LibUsbContext> LibUsbContext::Create() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    return std::make_shared<LibUsbContext>(context);
}

LibUsbContext::~LibUsbContext() { libusb_exit(context_); }

ClaimedDevice::ClaimedDevice(std::shared_ptr<LibUsbContext> context, libusb_device_handle* handle,
                             uint8_t interfaceNumber, bool reattachKernelDriver)
    : context_(std::move(context)),
      handle_(handle),
      interfaceNumber_(interfaceNumber),
      reattachKernelDriver_(reattachKernelDriver) {}

ClaimedDevice::~ClaimedDevice() {
    libusb_release_interface(handle_, interfaceNumber_);
    if (reattachKernelDriver_) libusb_attach_kernel_driver(handle_, interfaceNumber_);
    libusb_close(handle_);
}

std::unique_ptr<LibUsbLink> LibUsbLink::BringUp(std::unique_ptr<ClaimedDevice> device, DeviceIdentity& identity) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return nullptr;
    auto link = std::make_unique<LibUsbLink>(std::move(device), transfer);
    LibUsbLink& self = *link;
    const DescriptorRead read = [&self](uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                                        uint32_t bufferLength, uint32_t* transferred) {
        return self.GetDescriptor(type, index, languageId, buffer, bufferLength, transferred);
    };
    if (!ReadIdentityAtBringUp(read, identity)) return nullptr;
    libusb_device_handle* handle = self.device_->Handle();
    {
        const ConfigDescriptor config = ActiveConfig(handle);
        const libusb_interface_descriptor* setting =
            config ? FirstSetting(*config, self.device_->InterfaceNumber()) : nullptr;
        if (!setting) return nullptr;
        self.framePipe_ = LastBulkIn(*setting);
    }
    libusb_clear_halt(handle, self.framePipe_);
    if (libusb_set_interface_alt_setting(handle, self.device_->InterfaceNumber(), 0) != LIBUSB_SUCCESS) return nullptr;
    return link;
}

LibUsbLink::LibUsbLink(std::unique_ptr<ClaimedDevice> device, libusb_transfer* transfer)
    : device_(std::move(device)), transfer_(transfer) {}

LibUsbLink::~LibUsbLink() {
    // The library ends its reading threads first; a read still pending here is cancelled and
    // awaited, because a transfer must not be freed while in flight.
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        pending = reading_;
        if (pending) libusb_cancel_transfer(transfer_);
    }
    if (pending) WaitForTransfer();
    libusb_free_transfer(transfer_);
}

bool LibUsbLink::ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                 uint8_t* data, uint16_t length, uint32_t* transferred) {
    *transferred = 0;
    if (!data && length > 0) return false;
    const int result = libusb_control_transfer(device_->Handle(), requestType, request, value, index, data, length,
                                               kControlTimeoutMs);
    if (result < 0) return false;
    *transferred = static_cast<uint32_t>(result);
    return true;
}

bool LibUsbLink::GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                               uint32_t bufferLength, uint32_t* transferred) {
    const auto length = static_cast<uint16_t>(bufferLength > 0xFFFF ? 0xFFFF : bufferLength);
    return ControlTransfer(kStandardDeviceIn, LIBUSB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(type << 8 | index),
                           languageId, buffer, length, transferred);
}

bool LibUsbLink::VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                               uint32_t bytes) {
    if (bytes > 0xFFFF) return false;  // wLength is 16 bits
    uint32_t transferred = 0;
    return ControlTransfer(hostToDevice ? CAM_REQUEST_TYPE_OUT : CAM_REQUEST_TYPE_IN, request, value, index, data,
                           static_cast<uint16_t>(bytes), &transferred);
}

void LibUsbLink::ReadIdentity(DeviceIdentity& identity) {
    ReadUsbIdentity(
        [this](uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
               uint32_t* transferred) { return GetDescriptor(type, index, languageId, buffer, bufferLength, transferred); },
        identity);
}

bool LibUsbLink::ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                           std::optional<std::chrono::milliseconds> limit) {
    *transferred = 0;
    // Endpoint 0 is the control endpoint: without a bulk IN endpoint there is nothing to read.
    if (framePipe_ == 0 || bytes > INT_MAX) return false;
    // libusb's 0 is no timeout; a limit rounds up to at least 1 ms.
    const unsigned timeoutMs = limit ? static_cast<unsigned>(std::max<int64_t>(1, limit->count())) : 0;
    {
        std::lock_guard lock(mutex_);
        if (reading_) return false;  // one read at a time
        completed_ = 0;
        libusb_fill_bulk_transfer(transfer_, device_->Handle(), framePipe_, buffer, static_cast<int>(bytes),
                                  OnTransferDone, &completed_, timeoutMs);
        // A device that is gone refuses the submission: the read fails at once.
        if (libusb_submit_transfer(transfer_) != LIBUSB_SUCCESS) return false;
        reading_ = true;
    }
    WaitForTransfer();
    // Cancelled (an abort), timed out, gone (unplugged), stalled or failed: no frame.
    const bool ok = transfer_->status == LIBUSB_TRANSFER_COMPLETED;
    if (ok) *transferred = static_cast<uint32_t>(transfer_->actual_length);
    std::lock_guard lock(mutex_);
    reading_ = false;
    return ok;
}

void LibUsbLink::AbortRead() {
    std::lock_guard lock(mutex_);
    if (reading_) libusb_cancel_transfer(transfer_);
}

void LibUsbLink::WaitForTransfer() {
    // libusb's own pattern for waiting on one transfer: event handling until the callback has set
    // completed_, in slices, so that a failure of the event handling itself cancels the transfer
    // instead of leaving this thread waiting for an event that never comes.
    while (!completed_) {
        timeval slice{0, 100000};
        const int result = libusb_handle_events_timeout_completed(device_->Context(), &slice, &completed_);
        if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED) {
            std::lock_guard lock(mutex_);
            libusb_cancel_transfer(transfer_);
        }
    }
}

}  // namespace camlink::usb
