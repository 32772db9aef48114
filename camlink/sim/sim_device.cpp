/*
 * Answers the control requests and frame reads of one emulated camera. VendorRequest sorts a
 * request by direction and code and passes it to VendorWrite or VendorRead, which turn it into
 * register or block accesses on firmware_, while frame reads go to stream_. The two meet at the
 * stream mode register, where a register write also switches the stream.
 */
#include "sim/sim_device.h"


#include "camlink_registers.h"

namespace camlink::sim {
namespace {

constexpr uint32_t kMaxBlock = 4096;  // largest control transfer data stage

}  // namespace

// The mean must be taken before the scene is moved away. Members are initialised in declaration
// order, firmware_ ahead of stream_, which ensures this and gives the stream a constructed
// firmware.
SimDevice::SimDevice(const SimKnobs& knobs, int index, std::unique_ptr<Scene> scene)
    : knobs_(knobs),
      index_(index),
      identity_(IdentityOf(knobs, index)),
      firmware_(knobs, scene->Mean()),
      stream_(std::make_unique<FrameStream>(knobs, firmware_, std::move(scene))) {}

SimDevice::SimDevice(const SimKnobs& knobs, int index, Rgb sceneMean, const MakeFrameSource& makeSource)
    : knobs_(knobs),
      index_(index),
      identity_(IdentityOf(knobs, index)),
      firmware_(knobs, sceneMean),
      stream_(makeSource(firmware_)) {}

bool SimDevice::Stalls(uint16_t reg) const { return knobs_.stallAll || knobs_.stallRegisters.contains(reg); }

bool SimDevice::VendorWrite(uint16_t reg, uint16_t value, std::span<const uint8_t> data) {
    if (Gone() || Stalls(reg) || data.size() > kMaxBlock) return false;
    if (!data.empty()) {
        firmware_.WriteBlock(reg, data);
        return true;
    }
    firmware_.WriteRegister(reg, value);
    // Width and height are taken from their registers at this moment, so they must be written
    // before the mode.
    if (reg == CAM_REG_STREAM_MODE)
        stream_->SetMode(value, firmware_.ReadRegister(CAM_REG_MODE_WIDTH), firmware_.ReadRegister(CAM_REG_MODE_HEIGHT));
    return true;
}

bool SimDevice::VendorRead(uint16_t reg, std::span<uint8_t> out) {
    if (Gone() || Stalls(reg) || out.empty() || out.size() > kMaxBlock) return false;
    if (out.size() == 2) {
        const uint16_t value = firmware_.ReadRegister(reg);
        // Low byte first: 0x1234 is returned as 34 12.
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
    } else {
        firmware_.ReadBlock(reg, out);
    }
    return true;
}

bool SimDevice::VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                              std::span<uint8_t> data) {
    if (hostToDevice && request == CAM_REQUEST_WRITE) return VendorWrite(index, value, data);
    if (!hostToDevice && request == CAM_REQUEST_READ && value == 0) return VendorRead(index, data);
    return false;
}

bool SimDevice::ReadFrame(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    if (!buffer && length > 0) return false;
    return stream_->Read(buffer, length, transferred);
}

}  // namespace camlink::sim
