#include "usb/libusb/libusb_device.h"

#include <climits>

namespace camlink::usb {
namespace {

constexpr uint8_t kStandardDeviceIn = 0x80;  // standard request, device to host, to the device
constexpr uint8_t kGetDescriptor = 6;

struct ConfigFree {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigFree>;

ConfigDescriptor ActiveConfig(libusb_device_handle* handle) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != LIBUSB_SUCCESS) return nullptr;
    return ConfigDescriptor(config);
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

std::unique_ptr<LibUsbInterface> LibUsbInterface::Create(std::shared_ptr<ClaimedDevice> device) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return nullptr;
    return std::make_unique<LibUsbInterface>(std::move(device), transfer);
}

LibUsbInterface::LibUsbInterface(std::shared_ptr<ClaimedDevice> device, libusb_transfer* transfer)
    : device_(std::move(device)), transfer_(transfer) {}

LibUsbInterface::~LibUsbInterface() {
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

bool LibUsbInterface::GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                                    uint32_t bufferLength, uint32_t* transferred) {
    SetupPacket setup;
    setup.requestType = kStandardDeviceIn;
    setup.request = kGetDescriptor;
    setup.value = static_cast<uint16_t>(type << 8 | index);
    setup.index = languageId;
    setup.length = static_cast<uint16_t>(bufferLength > 0xFFFF ? 0xFFFF : bufferLength);
    return ControlTransfer(setup, buffer, bufferLength, transferred);
}

const libusb_interface_descriptor* LibUsbInterface::FindSetting(const libusb_config_descriptor& config,
                                                                uint8_t alternateSetting) const {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (setting.bInterfaceNumber == device_->InterfaceNumber() &&
                setting.bAlternateSetting == alternateSetting)
                return &setting;
        }
    }
    return nullptr;
}

bool LibUsbInterface::QueryInterfaceSettings(uint8_t alternateSetting, InterfaceDescriptor* descriptor) {
    const ConfigDescriptor config = ActiveConfig(device_->Handle());
    const libusb_interface_descriptor* setting = config ? FindSetting(*config, alternateSetting) : nullptr;
    if (!setting) return false;
    descriptor->interfaceNumber = setting->bInterfaceNumber;
    descriptor->alternateSetting = setting->bAlternateSetting;
    descriptor->numEndpoints = setting->bNumEndpoints;
    descriptor->interfaceClass = setting->bInterfaceClass;
    descriptor->interfaceSubClass = setting->bInterfaceSubClass;
    descriptor->interfaceProtocol = setting->bInterfaceProtocol;
    return true;
}

bool LibUsbInterface::QueryPipe(uint8_t alternateSetting, uint8_t pipeIndex, PipeInformation* info) {
    const ConfigDescriptor config = ActiveConfig(device_->Handle());
    const libusb_interface_descriptor* setting = config ? FindSetting(*config, alternateSetting) : nullptr;
    if (!setting || pipeIndex >= setting->bNumEndpoints) return false;
    const libusb_endpoint_descriptor& endpoint = setting->endpoint[pipeIndex];
    info->pipeType = static_cast<PipeType>(endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
    info->pipeId = endpoint.bEndpointAddress;
    info->maximumPacketSize = endpoint.wMaxPacketSize;
    info->interval = endpoint.bInterval;
    return true;
}

bool LibUsbInterface::FlushPipe(uint8_t pipeId) {
    return libusb_clear_halt(device_->Handle(), pipeId) == LIBUSB_SUCCESS;
}

bool LibUsbInterface::AbortPipe(uint8_t pipeId) {
    std::lock_guard lock(mutex_);
    if (reading_ && transfer_->endpoint == pipeId) libusb_cancel_transfer(transfer_);
    return true;
}

bool LibUsbInterface::SetCurrentAlternateSetting(uint8_t alternateSetting) {
    return libusb_set_interface_alt_setting(device_->Handle(), device_->InterfaceNumber(), alternateSetting) ==
           LIBUSB_SUCCESS;
}

bool LibUsbInterface::ControlTransfer(const SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                                      uint32_t* transferred) {
    *transferred = 0;
    if (bufferLength < setup.length || (!buffer && setup.length > 0)) return false;
    const int result = libusb_control_transfer(device_->Handle(), setup.requestType, setup.request, setup.value,
                                               setup.index, buffer, setup.length, kControlTimeoutMs);
    if (result < 0) return false;
    *transferred = static_cast<uint32_t>(result);
    return true;
}

bool LibUsbInterface::ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred) {
    *transferred = 0;
    if (bufferLength > INT_MAX || (pipeId & LIBUSB_ENDPOINT_IN) == 0) return false;
    {
        std::lock_guard lock(mutex_);
        if (reading_) return false;  // one read at a time
        completed_ = 0;
        libusb_fill_bulk_transfer(transfer_, device_->Handle(), pipeId, buffer, static_cast<int>(bufferLength),
                                  OnTransferDone, &completed_, 0);
        // A device that is gone refuses the submission: the read fails at once.
        if (libusb_submit_transfer(transfer_) != LIBUSB_SUCCESS) return false;
        reading_ = true;
    }
    WaitForTransfer();
    // Cancelled (an abort), gone (unplugged), stalled or failed: no frame.
    const bool ok = transfer_->status == LIBUSB_TRANSFER_COMPLETED;
    if (ok) *transferred = static_cast<uint32_t>(transfer_->actual_length);
    std::lock_guard lock(mutex_);
    reading_ = false;
    return ok;
}

void LibUsbInterface::WaitForTransfer() {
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

std::unique_ptr<WinUsbInterface> LibUsbDeviceFile::WinUsbInitialize() { return LibUsbInterface::Create(device_); }

bool LibUsbDeviceFile::DeviceIoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
    if (returned) *returned = 0;
    return false;
}

bool LibUsbDeviceFile::ReadFile(void*, uint32_t, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    return false;
}

}  // namespace camlink::usb
