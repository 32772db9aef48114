// One emulated camera on the virtual bus: its identity and descriptors, firmware, frame stream and
// the request faults of the knobs. Shared by the device files and WinUSB interfaces opened on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "sim/descriptors.h"
#include "sim/firmware.h"
#include "sim/frame_stream.h"
#include "sim/sim_knobs.h"
#include "usb/device_path_platform.h"

namespace camlink::sim {

class SimDevice {
public:
    using MakeFrameSource = std::function<std::unique_ptr<FrameSource>(Firmware&)>;

    SimDevice(const SimKnobs& knobs, int index, std::unique_ptr<Scene> scene);
    // The firmware model over another frame source; sceneMean as for Firmware.
    SimDevice(const SimKnobs& knobs, int index, Rgb sceneMean, const MakeFrameSource& makeSource);

    const SimKnobs& Knobs() const { return knobs_; }
    const DeviceIdentity& Identity() const { return identity_; }
    const std::u16string& Path() const { return path_; }
    int Index() const { return index_; }
    Firmware& FirmwareState() { return firmware_; }
    // Unplugged: every request fails.
    bool Gone() { return stream_->Gone(); }

    // Vendor requests 0x60 (write) and 0x61 (read). A write of no data sets the register to value;
    // with data it is a block write. A read of 2 bytes is a register read; other lengths read a block.
    bool VendorWrite(uint16_t reg, uint16_t value, std::span<const uint8_t> data);
    bool VendorRead(uint16_t reg, std::span<uint8_t> out);

    bool ControlTransfer(const usb::SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred);
    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred);
    bool ReadFrame(uint8_t* buffer, uint32_t length, uint32_t* transferred);
    void CancelReads() { stream_->CancelReads(); }

private:
    bool Stalls(uint16_t reg) const;

    const SimKnobs knobs_;
    const int index_;
    const DeviceIdentity identity_;
    const std::u16string path_;
    Firmware firmware_;
    std::unique_ptr<FrameSource> stream_;
};

// Opens the device file of an emulated camera; the file holds lock (if any) until destroyed.
class DeviceLock;
std::unique_ptr<usb::DeviceFile> MakeDeviceFile(std::shared_ptr<SimDevice> device, std::unique_ptr<DeviceLock> lock);

}  // namespace camlink::sim
