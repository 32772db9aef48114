// The emulated camera's USB face: device and string descriptors and the endpoints of its one
// interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_knobs.h"
#include "usb/device_path_platform.h"

namespace camlink::sim {

inline constexpr uint8_t kFramePipe = 0x81;
inline constexpr uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr uint8_t kDescriptorDevice = 1;
inline constexpr uint8_t kDescriptorString = 3;

// The identity one emulated device reports; devices after the first get their number appended to
// the serial number so that each has its own path.
struct DeviceIdentity {
    uint16_t vendorId = 0, productId = 0;
    std::u16string manufacturer, product, serial;
    bool noStrings = false;
};

DeviceIdentity IdentityOf(const SimKnobs& knobs, int deviceIndex);

// Endpoints of alternate setting 0, in descriptor order. Frames come on kFramePipe; a second bulk
// IN endpoint precedes it and an interrupt IN endpoint follows it, so that only "the last bulk IN
// endpoint" finds the frames. Without a bulk IN endpoint (no-bulk-in) only the others remain.
std::vector<usb::PipeInformation> Endpoints(bool noBulkIn);

std::vector<uint8_t> DeviceDescriptor(const DeviceIdentity& id);
// String descriptor index 0 is the language list; 1 to 3 are manufacturer, product, serial number.
// Nullopt when the device stalls the request (no such string, another language).
std::optional<std::vector<uint8_t>> StringDescriptor(const DeviceIdentity& id, uint8_t index, uint16_t languageId);

// The vendor driver's identity record (1542 bytes).
std::vector<uint8_t> IdentityRecord(const DeviceIdentity& id);

}  // namespace camlink::sim
