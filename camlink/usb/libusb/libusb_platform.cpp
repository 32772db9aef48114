/*
 * Finds the camera among the attached USB devices by vendor and product id, opens it, claims its
 * interface and hands it to LibUsbLink::BringUp. OpenCamera lists the devices anew on each call,
 * so a camera plugged in after the platform was created can still be found. The libusb context is
 * shared with each claimed device and so outlives the platform while a link is in use. Until the
 * claim succeeds OpenCamera undoes its own steps; after that ClaimedDevice does.
 */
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
    // The 1 also drops the list's reference on each device, so a device pointer taken from the
    // list is good only while the list lives, unless the device has been opened.
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListFree>;

struct ConfigFree {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

DeviceList ListDevices(libusb_context* context, ssize_t* count) {
    libusb_device** list = nullptr;
    *count = libusb_get_device_list(context, &list);
    // A negative count is a libusb error code. Callers get null and a count of 0 for it, whereas a
    // list without devices is not null.
    if (*count < 0) {
        *count = 0;
        return nullptr;
    }
    return DeviceList(list);
}

// One match is enough to recognise the camera; which endpoint carries frames is chosen later, in
// LibUsbLink::BringUp.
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
    // Needs no open handle, so devices can be examined before one is chosen. An unconfigured
    // device fails here and is passed over.
    if (libusb_get_active_config_descriptor(device, &raw) != LIBUSB_SUCCESS) return std::nullopt;
    const std::unique_ptr<libusb_config_descriptor, ConfigFree> config(raw);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            // Only alternate setting 0 counts, because LibUsbLink::BringUp looks for the frame
            // endpoint in that setting and then selects it.
            if (setting.bAlternateSetting == 0 && setting.bInterfaceClass == kVendorSpecificClass &&
                HasBulkIn(setting))
                return setting.bInterfaceNumber;
        }
    }
    return std::nullopt;
}

// The device pointer is borrowed from the device list and holds no reference of its own.
struct FoundCamera {
    libusb_device* device = nullptr;
    uint8_t interfaceNumber = 0;
};

// The first attached device with one of the ids and a camera interface.
std::optional<FoundCamera> FindCamera(const DeviceList& list, ssize_t count, const std::vector<UsbId>& ids) {
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list.get()[i];
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
            std::find(ids.begin(), ids.end(), UsbId{descriptor.idVendor, descriptor.idProduct}) == ids.end())
            continue;
        // A device with a matching id but no camera interface does not end the search; a later one
        // may still qualify.
        if (const auto interfaceNumber = CameraInterface(device)) return FoundCamera{device, *interfaceNumber};
    }
    return std::nullopt;
}

}  // namespace

// Null when libusb cannot be initialised.
std::unique_ptr<LibUsbPlatform> LibUsbPlatform::Create(std::vector<UsbId> ids, const Guid& cameraClass) {
    auto context = LibUsbContext::Create();
    if (!context) return nullptr;
    return std::make_unique<LibUsbPlatform>(std::move(context), std::move(ids), cameraClass);
}

LibUsbPlatform::LibUsbPlatform(std::shared_ptr<LibUsbContext> context, std::vector<UsbId> ids,
                               const Guid& cameraClass)
    : context_(std::move(context)), ids_(std::move(ids)), cameraClass_(cameraClass) {}

std::unique_ptr<DeviceLink> LibUsbPlatform::OpenCamera(const Guid& interfaceClass, LinkKind kind,
                                                       DeviceIdentity& identity) {
    // The camera is published under its WinUSB class only; there is no vendor driver here.
    if (!(interfaceClass == cameraClass_) || kind != LinkKind::WinUsb) return nullptr;
    ssize_t count = 0;
    // Must stay alive until libusb_open has taken its own reference on the device; the error
    // message below also reads the bus and address from it.
    const DeviceList list = ListDevices(context_->Get(), &count);
    if (!list) return nullptr;
    const auto found = FindCamera(list, count, ids_);
    if (!found) return nullptr;
    libusb_device* const device = found->device;
    const uint8_t interfaceNumber = found->interfaceNumber;

    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    // Only a lack of permission is explained to the user; other failures, such as a device
    // unplugged since the listing, just give null.
    if (opened != LIBUSB_SUCCESS) {
        if (opened == LIBUSB_ERROR_ACCESS) {
            std::fprintf(stderr,
                         "camlink: no permission to open the camera (USB bus %u device %u); install the udev rule "
                         "from packaging/ (README: \"Using a real camera on Linux\")\n",
                         unsigned{libusb_get_bus_number(device)}, unsigned{libusb_get_device_address(device)});
        }
        return nullptr;
    }
    // A kernel driver bound to the interface is set aside while the camera is ours. An interface
    // claimed by another program is not a kernel driver: the claim below fails for it.
    bool detached = false;
    // Only 1 means a driver is bound; 0 is none and a negative value is an error, for instance
    // where the platform has no such support. A failed detach is not fatal by itself, since the
    // claim then decides.
    if (libusb_kernel_driver_active(handle, interfaceNumber) == 1) {
        detached = libusb_detach_kernel_driver(handle, interfaceNumber) == LIBUSB_SUCCESS;
    }
    if (const int claimed = libusb_claim_interface(handle, interfaceNumber); claimed != LIBUSB_SUCCESS) {
        if (claimed == LIBUSB_ERROR_BUSY) std::fputs(kCameraInUseMessage, stderr);
        // Reattached only if it was detached here, and before the close, because the call needs
        // the open handle.
        if (detached) libusb_attach_kernel_driver(handle, interfaceNumber);
        libusb_close(handle);
        return nullptr;
    }
    // From here ClaimedDevice owns the handle: if the bring-up fails, its destructor releases the
    // interface, reattaches the driver and closes the device.
    return LibUsbLink::BringUp(std::make_unique<ClaimedDevice>(context_, handle, interfaceNumber, detached), identity);
}

// Also null when libusb cannot start, since Create's result is passed on unchanged.
std::unique_ptr<Platform> SelectHardwarePlatform() {
    auto ids = CameraUsbIds();
    if (!ids || ids->empty()) return nullptr;  // nothing to look for: no camera can be found
    return LibUsbPlatform::Create(std::move(*ids), kCameraInterfaceClass);
}

}  // namespace camlink::usb
