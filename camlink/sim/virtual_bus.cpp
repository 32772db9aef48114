#include "sim/virtual_bus.h"

#include <cstdio>

#include "sim/device_lock.h"
#include "sim/interface_classes.h"
#include "usb/camera_in_use.h"

namespace camlink::sim {
namespace {

// One lock file per camera, named by its identity, so that every process configured for the same
// camera contends for the same file.
std::string LockPath(const SimDevice& device) {
    const DeviceIdentity& id = device.Identity();
    char head[40];
    std::snprintf(head, sizeof head, "/camlink-sim-%04x-%04x-%d", id.vendorId, id.productId, device.Index() + 1);
    std::string path = LockDirectory() + head;
    if (!id.serial.empty()) path += '-';
    for (char16_t c : id.serial) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           c == u'-' || c == u'.' || c == u'_';
        path += plain ? static_cast<char>(c) : '_';
    }
    return path + ".lock";
}

}  // namespace

std::unique_ptr<VirtualBus> VirtualBus::Create(const SimKnobs& knobs, std::string* error) {
    std::vector<std::shared_ptr<SimDevice>> devices;
    for (int i = 0; i < knobs.devices; ++i) {
        auto scene = MakeScene(knobs.pattern, error);
        if (!scene) return nullptr;
        devices.push_back(std::make_shared<SimDevice>(knobs, i, std::move(scene)));
    }
    return std::make_unique<VirtualBus>(knobs, std::move(devices));
}

VirtualBus::VirtualBus(const SimKnobs& knobs, std::vector<std::shared_ptr<SimDevice>> devices)
    : knobs_(knobs), devices_(std::move(devices)) {}

std::optional<std::vector<std::u16string>> VirtualBus::ListDeviceInterfaces(const usb::Guid& interfaceClass) {
    std::vector<std::u16string> paths;
    if (knobs_.absent || !(interfaceClass == InterfaceClass(knobs_.guid))) return paths;
    for (const auto& device : devices_)
        if (!device->Gone()) paths.push_back(device->Path());
    return paths;
}

std::unique_ptr<usb::DeviceFile> VirtualBus::OpenDevice(const std::u16string& path, bool /*overlapped*/) {
    for (const auto& device : devices_) {
        if (device->Path() != path || device->Gone() || knobs_.absent) continue;
        // busy: another program holds the first camera.
        if (knobs_.busy && device->Index() == 0) {
            std::fputs(usb::kCameraInUseMessage, stderr);
            return nullptr;
        }
        auto lock = DeviceLock::TryAcquire(LockPath(*device));
        if (!lock) return nullptr;
        return MakeDeviceFile(device, std::move(lock));
    }
    return nullptr;
}

}  // namespace camlink::sim
