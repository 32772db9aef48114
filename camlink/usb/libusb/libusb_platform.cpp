#include "usb/libusb/libusb_platform.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "usb/hardware_platform.h"
#include "usb/camera_in_use.h"

namespace camlink::usb {
namespace {

// The interface class the camera's WinUSB installation registers: the first entry of the
// library's interface table.
constexpr Guid kCameraInterfaceClass = {0x6636C37C, 0x12E8, 0x418E, {0x86, 0x08, 0x21, 0xAB, 0x6A, 0x72, 0x17, 0x6D}};

constexpr uint8_t kVendorSpecificClass = 0xFF;

struct DeviceListFree {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListFree>;

struct ConfigFree {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

DeviceList ListDevices(libusb_context* context, ssize_t* count) {
    libusb_device** list = nullptr;
    *count = libusb_get_device_list(context, &list);
    if (*count < 0) {
        *count = 0;
        return nullptr;
    }
    return DeviceList(list);
}

bool HasBulkIn(const libusb_interface_descriptor& setting) {
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
            (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0)
            return true;
    }
    return false;
}

// The number of the first vendor-specific interface (alternate setting 0) with a bulk IN endpoint.
std::optional<uint8_t> CameraInterface(libusb_device* device) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != LIBUSB_SUCCESS) return std::nullopt;
    const std::unique_ptr<libusb_config_descriptor, ConfigFree> config(raw);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (setting.bAlternateSetting == 0 && setting.bInterfaceClass == kVendorSpecificClass &&
                HasBulkIn(setting))
                return setting.bInterfaceNumber;
        }
    }
    return std::nullopt;
}

struct DevicePath {
    uint8_t bus = 0;
    uint8_t address = 0;
    uint8_t interfaceNumber = 0;
};

std::u16string FormatPath(const DevicePath& path) {
    char text[32];
    std::snprintf(text, sizeof text, "usb:%u:%u:%u", unsigned{path.bus}, unsigned{path.address},
                  unsigned{path.interfaceNumber});
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::optional<DevicePath> ParsePath(const std::u16string& text) {
    if (text.size() > 31) return std::nullopt;
    std::string narrow;
    for (char16_t unit : text) {
        if (unit > 0x7F) return std::nullopt;
        narrow += static_cast<char>(unit);
    }
    unsigned bus = 0, address = 0, interfaceNumber = 0;
    char end = 0;
    if (std::sscanf(narrow.c_str(), "usb:%u:%u:%u%c", &bus, &address, &interfaceNumber, &end) != 3 || bus > 255 ||
        address > 255 || interfaceNumber > 255)
        return std::nullopt;
    return DevicePath{static_cast<uint8_t>(bus), static_cast<uint8_t>(address), static_cast<uint8_t>(interfaceNumber)};
}

}  // namespace

std::unique_ptr<LibUsbPlatform> LibUsbPlatform::Create(std::vector<UsbId> ids, const Guid& cameraClass) {
    auto context = LibUsbContext::Create();
    if (!context) return nullptr;
    return std::make_unique<LibUsbPlatform>(std::move(context), std::move(ids), cameraClass);
}

LibUsbPlatform::LibUsbPlatform(std::shared_ptr<LibUsbContext> context, std::vector<UsbId> ids,
                               const Guid& cameraClass)
    : context_(std::move(context)), ids_(std::move(ids)), cameraClass_(cameraClass) {}

bool LibUsbPlatform::Wanted(const libusb_device_descriptor& descriptor) const {
    return std::find(ids_.begin(), ids_.end(), UsbId{descriptor.idVendor, descriptor.idProduct}) != ids_.end();
}

std::optional<std::vector<std::u16string>> LibUsbPlatform::ListDeviceInterfaces(const Guid& interfaceClass) {
    std::vector<std::u16string> paths;
    if (!(interfaceClass == cameraClass_)) return paths;
    ssize_t count = 0;
    const DeviceList list = ListDevices(context_->Get(), &count);
    if (!list) return std::nullopt;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list.get()[i];
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || !Wanted(descriptor)) continue;
        const auto interfaceNumber = CameraInterface(device);
        if (!interfaceNumber) continue;
        paths.push_back(
            FormatPath({libusb_get_bus_number(device), libusb_get_device_address(device), *interfaceNumber}));
    }
    return paths;
}

std::unique_ptr<DeviceFile> LibUsbPlatform::OpenDevice(const std::u16string& text, bool /*overlapped*/) {
    const auto path = ParsePath(text);
    if (!path) return nullptr;
    ssize_t count = 0;
    const DeviceList list = ListDevices(context_->Get(), &count);
    libusb_device* device = nullptr;
    for (ssize_t i = 0; list && i < count && !device; ++i) {
        libusb_device* candidate = list.get()[i];
        if (libusb_get_bus_number(candidate) == path->bus && libusb_get_device_address(candidate) == path->address)
            device = candidate;
    }
    if (!device) return nullptr;  // unplugged since the listing

    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened != LIBUSB_SUCCESS) {
        if (opened == LIBUSB_ERROR_ACCESS) {
            std::fprintf(stderr,
                         "camlink: no permission to open the camera (USB bus %u device %u); install the udev rule "
                         "from packaging/ (README: \"Using a real camera on Linux\")\n",
                         unsigned{path->bus}, unsigned{path->address});
        }
        return nullptr;
    }
    // A kernel driver bound to the interface is set aside while the camera is ours. An interface
    // claimed by another program is not a kernel driver: the claim below fails for it.
    bool detached = false;
    if (libusb_kernel_driver_active(handle, path->interfaceNumber) == 1) {
        detached = libusb_detach_kernel_driver(handle, path->interfaceNumber) == LIBUSB_SUCCESS;
    }
    if (const int claimed = libusb_claim_interface(handle, path->interfaceNumber); claimed != LIBUSB_SUCCESS) {
        if (claimed == LIBUSB_ERROR_BUSY) std::fputs(kCameraInUseMessage, stderr);
        if (detached) libusb_attach_kernel_driver(handle, path->interfaceNumber);
        libusb_close(handle);
        return nullptr;
    }
    return std::make_unique<LibUsbDeviceFile>(
        std::make_shared<ClaimedDevice>(context_, handle, path->interfaceNumber, detached));
}

std::unique_ptr<Platform> SelectHardwarePlatform() {
    auto ids = CameraUsbIds();
    if (!ids || ids->empty()) return nullptr;  // nothing to look for: no camera can be found
    return LibUsbPlatform::Create(std::move(*ids), kCameraInterfaceClass);
}

}  // namespace camlink::usb
