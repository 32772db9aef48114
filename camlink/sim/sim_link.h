// The library's link to an emulated camera: vendor requests go to its firmware model and frame
// reads to its frame source, with no USB or driver calls to pose as. The link reports the identity
// the camera's connection of that kind would: over WinUSB its descriptors' ids and strings, over
// the vendor driver its identity record. Like WinUSB and the driver on the station, its frame
// reads have no time-out of their own.
#pragma once

#include <functional>
#include <memory>

#include "sim/device_lock.h"
#include "sim/sim_device.h"
#include "usb/device_link.h"

namespace camlink::sim {

class SimLink final : public usb::DeviceLink {
public:
    // lock (if any) is held until the link closes; onClose (if any) runs then.
    SimLink(std::shared_ptr<SimDevice> device, usb::LinkKind kind, std::unique_ptr<DeviceLock> lock,
            std::function<void()> onClose = nullptr);
    ~SimLink() override;
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // Null when the camera has left the bus.
    static std::unique_ptr<SimLink> BringUp(std::unique_ptr<SimLink> link, usb::DeviceIdentity& identity);

    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint32_t bytes) override;
    bool ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                   std::optional<std::chrono::milliseconds> limit) override;
    void AbortRead() override { device_->CancelReads(); }
    void ReadIdentity(usb::DeviceIdentity& identity) override;
    usb::LinkKind Kind() const override { return kind_; }

private:
    std::shared_ptr<SimDevice> device_;
    const usb::LinkKind kind_;
    std::unique_ptr<DeviceLock> lock_;
    std::function<void()> onClose_;
};

}  // namespace camlink::sim
