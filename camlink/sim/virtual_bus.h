// The virtual bus: a Platform whose devices are emulated cameras configured by the knobs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_knobs.h"
#include "usb/device_path_platform.h"

namespace camlink::sim {

class VirtualBus final : public usb::DevicePathPlatform {
public:
    // Null with *error set when a device cannot be built (an image that cannot be read).
    static std::unique_ptr<VirtualBus> Create(const SimKnobs& knobs, std::string* error);

    std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const usb::Guid& interfaceClass) override;
    std::unique_ptr<usb::DeviceFile> OpenDevice(const std::u16string& path, bool overlapped) override;

    VirtualBus(const SimKnobs& knobs, std::vector<std::shared_ptr<SimDevice>> devices);

    // The emulated devices, for tests that look inside the camera.
    const std::vector<std::shared_ptr<SimDevice>>& Devices() const { return devices_; }

private:
    const SimKnobs knobs_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
};

}  // namespace camlink::sim
