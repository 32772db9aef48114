#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sim_knobs.h"
#include "sim/virtual_bus.h"
#include "usb/usb_platform.h"

namespace camlink::usb {

std::unique_ptr<Platform> SelectPlatform() {
    const char* device = std::getenv("CAMLINK_DEVICE");
    if (!device || !*device) return nullptr;  // no camera backend on this machine yet
    if (std::string(device) != "sim") {
        std::fprintf(stderr, "camlink: CAMLINK_DEVICE=%s: unknown device (the emulated camera is 'sim')\n", device);
        return nullptr;
    }
    const char* knobText = std::getenv("CAMLINK_SIM");
    std::string error;
    auto knobs = sim::ParseSimKnobs(knobText ? knobText : "", &error);
    if (!knobs) {
        std::fprintf(stderr, "camlink: CAMLINK_SIM: %s\n", error.c_str());
        return nullptr;
    }
    auto bus = sim::VirtualBus::Create(*knobs, &error);
    if (!bus) {
        std::fprintf(stderr, "camlink: CAMLINK_SIM: %s\n", error.c_str());
        return nullptr;
    }
    return bus;
}

}  // namespace camlink::usb
