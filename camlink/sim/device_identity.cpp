/*
 * Copies the knobs' ids and strings into one device's identity; from index 1 on, a non-empty
 * serial gains "-2", "-3" and so on, keeping its last 126 units.
 */
#include "sim/device_identity.h"

namespace camlink::sim {

DeviceIdentity IdentityOf(const SimKnobs& knobs, int deviceIndex) {
    DeviceIdentity id{knobs.vendorId, knobs.productId, knobs.manufacturer, knobs.product, knobs.serial,
                      knobs.noStrings};
    if (deviceIndex > 0 && !id.serial.empty()) {
        for (char c : "-" + std::to_string(deviceIndex + 1)) id.serial.push_back(static_cast<char16_t>(c));
        if (id.serial.size() > 126) id.serial.erase(0, id.serial.size() - 126);
    }
    return id;
}

}  // namespace camlink::sim
