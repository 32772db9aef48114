// The emulated camera's identity: the ids and strings it reports.
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_knobs.h"

namespace camlink::sim {

// What the vendor driver's identity record says in its first word.
inline constexpr int16_t kDriverTransportInfo = 2;

// The identity one emulated device reports; devices after the first get their number appended to
// the serial number so that each has a lock of its own.
struct DeviceIdentity {
    uint16_t vendorId = 0, productId = 0;
    std::u16string manufacturer, product, serial;
    bool noStrings = false;
};

DeviceIdentity IdentityOf(const SimKnobs& knobs, int deviceIndex);

}  // namespace camlink::sim
