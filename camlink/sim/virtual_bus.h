// The virtual bus: a Platform whose devices are emulated cameras configured by the knobs, each
// reached through a link of its own (sim_link.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_knobs.h"
#include "sim/sim_link.h"
#include "usb/usb_platform.h"

namespace camlink::sim {

class VirtualBus final : public usb::Platform {
public:
    // Null with *error set when a device cannot be built (an image that cannot be read).
    static std::unique_ptr<VirtualBus> Create(const SimKnobs& knobs, std::string* error);

    // The first camera present, when the knobs publish it under this class (guid) and it is not
    // absent.
    std::unique_ptr<usb::DeviceLink> OpenCamera(const usb::Guid& interfaceClass, usb::LinkKind kind,
                                                usb::DeviceIdentity& identity) override;
    // Opens one of its cameras: null when it is gone, another program holds it (busy, for the first
    // camera) or its lock is taken.
    std::unique_ptr<SimLink> Open(const std::shared_ptr<SimDevice>& device, usb::LinkKind kind,
                                  usb::DeviceIdentity& identity);

    VirtualBus(const SimKnobs& knobs, std::vector<std::shared_ptr<SimDevice>> devices);

    // The emulated devices, for tests that look inside the camera.
    const std::vector<std::shared_ptr<SimDevice>>& Devices() const { return devices_; }

private:
    const SimKnobs knobs_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
};

}  // namespace camlink::sim
