/*
 * Picks a backend by the name in CAMLINK_DEVICE and passes its ownership to the caller. An
 * optional backend that is not compiled in is replaced by a function of the same name that reports
 * this and returns null, so the selection needs no conditional code.
 */
#include <cstdio>
#include <string>

#include "src/environment.h"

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
    std::string error;
    auto knobs = sim::ParseSimKnobs(EnvironmentText("CAMLINK_SIM"), &error);
    if (!knobs) {
        std::fprintf(stderr, "camlink: CAMLINK_SIM: %s\n", error.c_str());
        return nullptr;
    }
    // Knobs that parse can still be refused here, so both steps share the error text and the
    // CAMLINK_SIM prefix.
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
    const std::string name = EnvironmentText("CAMLINK_DEVICE");
    // Names match exactly, case included. An unknown one gives null instead of the hardware
    // backend, so a misspelt name does not open the real camera.
    if (name.empty()) return SelectHardwarePlatform();
    if (name == "sim") return EmulatedCamera();
    if (name == "webcam") return Webcam();
    std::fprintf(stderr, "camlink: CAMLINK_DEVICE=%s: unknown device (the emulated camera is 'sim', a webcam 'webcam')\n",
                 name.c_str());
    return nullptr;
}

}  // namespace camlink::usb
