#include <cstdio>
#include <cstdlib>
#include <string>

#include "usb/hardware_platform.h"
#include "usb/usb_platform.h"

#ifdef CAMLINK_EMULATED_CAMERA
#include "sim/sim_knobs.h"
#include "sim/virtual_bus.h"
#endif
#ifdef CAMLINK_WEBCAM
#include "usb/webcam/webcam_platform.h"
#endif

namespace camlink::usb {
namespace {

#ifdef CAMLINK_EMULATED_CAMERA
// The virtual bus with the emulated camera, configured by CAMLINK_SIM.
std::unique_ptr<Platform> EmulatedCamera() {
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
#else
std::unique_ptr<Platform> EmulatedCamera() {
    std::fprintf(stderr, "camlink: CAMLINK_DEVICE=sim: this library was built without the emulated camera\n");
    return nullptr;
}
#endif

#ifdef CAMLINK_WEBCAM
std::unique_ptr<Platform> Webcam() { return webcam::SelectWebcamPlatform(); }
#else
std::unique_ptr<Platform> Webcam() {
    std::fprintf(stderr, "camlink: CAMLINK_DEVICE=webcam: this library was built without the webcam source\n");
    return nullptr;
}
#endif

}  // namespace

std::unique_ptr<Platform> SelectPlatform() {
    const char* device = std::getenv("CAMLINK_DEVICE");
    if (!device || !*device) return SelectHardwarePlatform();
    const std::string name = device;
    if (name == "sim") return EmulatedCamera();
    if (name == "webcam") return Webcam();
    std::fprintf(stderr, "camlink: CAMLINK_DEVICE=%s: unknown device (the emulated camera is 'sim', a webcam 'webcam')\n",
                 device);
    return nullptr;
}

}  // namespace camlink::usb
