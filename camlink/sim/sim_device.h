// One emulated camera on the virtual bus: its identity, firmware, frame stream and the request
// faults of the knobs. Shared by the links opened to it (sim_link.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "sim/device_identity.h"
#include "sim/firmware.h"
#include "sim/frame_stream.h"
#include "sim/sim_knobs.h"

namespace camlink::sim {

class SimDevice {
public:
    using MakeFrameSource = std::function<std::unique_ptr<FrameSource>(Firmware&)>;

    SimDevice(const SimKnobs& knobs, int index, std::unique_ptr<Scene> scene);
    // The firmware model over another frame source; sceneMean as for Firmware.
    SimDevice(const SimKnobs& knobs, int index, Rgb sceneMean, const MakeFrameSource& makeSource);

    const SimKnobs& Knobs() const { return knobs_; }
    const DeviceIdentity& Identity() const { return identity_; }
    int Index() const { return index_; }
    Firmware& FirmwareState() { return firmware_; }
    // Unplugged: every request fails.
    bool Gone() { return stream_->Gone(); }

    // Vendor requests CAM_REQUEST_WRITE (out) and CAM_REQUEST_READ (in, wValue 0); any other
    // request stalls. A write of no data sets the register to value; with data it is a block write.
    // A read of 2 bytes is a register read; other lengths read a block.
    bool VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, std::span<uint8_t> data);
    bool ReadFrame(uint8_t* buffer, uint32_t length, uint32_t* transferred);
    void CancelReads() { stream_->CancelReads(); }

private:
    bool Stalls(uint16_t reg) const;
    bool VendorWrite(uint16_t reg, uint16_t value, std::span<const uint8_t> data);
    bool VendorRead(uint16_t reg, std::span<uint8_t> out);

    const SimKnobs knobs_;
    const int index_;
    const DeviceIdentity identity_;
    Firmware firmware_;
    std::unique_ptr<FrameSource> stream_;
};

}  // namespace camlink::sim
