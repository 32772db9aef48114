/*
 * Puts emulated cameras behind the platform interface: Create builds one device per configured
 * camera, OpenCamera picks the first one still present, and Open turns it into a link. Each
 * refusal gives null, and the busy case also prints the in-use message. A lock file named after
 * the camera's identity keeps a second link, from this or another process, from opening a camera
 * already held.
 */
#include "sim/virtual_bus.h"

#include <algorithm>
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
    // The number counts from 1. Ids 0x1209 and 0x0001, index 0 and serial EMU0001 give
    // /camlink-sim-1209-0001-1-EMU0001.lock. The ids are padded to four hex digits, so the buffer
    // of 40 also holds the longest index.
    std::snprintf(head, sizeof head, "/camlink-sim-%04x-%04x-%d", id.vendorId, id.productId, device.Index() + 1);
    std::string path = LockDirectory() + head;
    if (!id.serial.empty()) path += '-';
    for (char16_t c : id.serial) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           c == u'-' || c == u'.' || c == u'_';
        // A slash or other special character in the serial would change the path, so it becomes an
        // underscore.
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

std::unique_ptr<usb::DeviceLink> VirtualBus::OpenCamera(const usb::Guid& interfaceClass, usb::LinkKind kind,
                                                        usb::DeviceIdentity& identity) {
    if (knobs_.absent || !(interfaceClass == InterfaceClass(knobs_.guid))) return nullptr;
    // Only the first camera present is tried.
    const auto first = std::find_if(devices_.begin(), devices_.end(), [](const auto& device) { return !device->Gone(); });
    if (first == devices_.end()) return nullptr;
    return Open(*first, kind, identity);
}

std::unique_ptr<SimLink> VirtualBus::Open(const std::shared_ptr<SimDevice>& device, usb::LinkKind kind,
                                          usb::DeviceIdentity& identity) {
    if (device->Gone() || knobs_.absent) return nullptr;
    // busy: another program holds the first camera.
    if (knobs_.busy && device->Index() == 0) {
        std::fputs(usb::kCameraInUseMessage, stderr);
        return nullptr;
    }
    auto lock = DeviceLock::TryAcquire(LockPath(*device));
    if (!lock) return nullptr;
    // The link owns the lock from here on. If BringUp finds the camera gone it drops the link,
    // which releases the lock.
    return SimLink::BringUp(std::make_unique<SimLink>(device, kind, std::move(lock)), identity);
}

}  // namespace camlink::sim
