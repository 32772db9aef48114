/*
 * Publishes a webcam as one simulated camera on a bus of its own. The bus builds a simulated
 * device whose frame stream is a WebcamStream, with no pipeline running yet. OpenCamera starts the
 * pipeline and then brings up a link on the device; closing that link stops the pipeline again.
 */
#include "usb/webcam/webcam_platform.h"

#include <cstdio>
#include <cstdlib>

#include "sim/device_lock.h"
#include "sim/interface_classes.h"
#include "sim/sim_device.h"
#include "sim/sim_link.h"
#include "usb/webcam/webcam_stream.h"

namespace camlink::webcam {
namespace {

constexpr uint16_t kWebcamProductId = 0x0002;
constexpr size_t kMaxStringUnits = 126;

// A multi-byte character becomes one question mark: for the bytes C3 A9 the lead byte writes it
// and the inner loop steps over A9. Text past 126 units is dropped.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size() && out.size() < kMaxStringUnits; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c < 0x80 ? char16_t(c) : u'?');  // names of cameras are ASCII in practice
        if (c >= 0xC0) while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

sim::SimKnobs KnobsFor(const WebcamSource& source) {
    sim::SimKnobs knobs;
    knobs.productId = kWebcamProductId;
    knobs.manufacturer = u"Webcam";
    knobs.product = Utf16(source.name);
    knobs.serial = Utf16(source.devicePath.empty() ? "GStreamer" : source.devicePath);
    return knobs;
}

// A scene mean for which automatic white balance derives neutral gains: the webcam balances its
// own picture.
constexpr sim::Rgb kNeutralForAuto{1 / sim::kAmbientLight.r, 1 / sim::kAmbientLight.g, 1 / sim::kAmbientLight.b};

class WebcamBus final : public usb::Platform {
public:
    WebcamBus(const WebcamSource& source, std::unique_ptr<V4l2Device> controls) : source_(source) {
        auto cameraControls = std::make_unique<CameraControls>(std::move(controls));
        // The factory takes this constructor's locals by reference and moves the controls out, so
        // it has to run just once and before the constructor returns. It also sets stream_, which
        // OpenCamera relies on.
        device_ = std::make_shared<sim::SimDevice>(KnobsFor(source), 0, kNeutralForAuto, [&](sim::Firmware& firmware) {
            auto stream = std::make_unique<WebcamStream>(firmware, std::move(cameraControls));
            stream_ = stream.get();
            return stream;
        });
        // No flash: its ready flag stays clear.
        device_->FirmwareState().WriteRegister(CAM_REG_FLASH_READY, 0);
    }

    // Running stays true from a successful start until Stop, which is what refuses a second open
    // while a link is held. A failed start leaves it false, so it does not block a later try.
    std::unique_ptr<usb::DeviceLink> OpenCamera(const usb::Guid& interfaceClass, usb::LinkKind kind,
                                                usb::DeviceIdentity& identity) override {
        // One program, one session: the camera is held until its link closes.
        if (!(interfaceClass == sim::InterfaceClass(1)) || device_->Gone() || stream_->Running()) return nullptr;
        std::string error;
        if (!stream_->Start(source_.description, &error)) {
            std::fprintf(stderr, "camlink: webcam %s: %s\n", source_.name.c_str(), error.c_str());
            return nullptr;
        }
        // The pipeline ends when the link closes.
        auto link = std::make_unique<sim::SimLink>(device_, kind, nullptr, [stream = stream_] { stream->Stop(); });
        return sim::SimLink::BringUp(std::move(link), identity);
    }

private:
    const WebcamSource source_;
    std::shared_ptr<sim::SimDevice> device_;
    WebcamStream* stream_ = nullptr;  // owned by device_
};

}  // namespace

std::unique_ptr<usb::Platform> MakeWebcamPlatform(const WebcamSource& source, std::unique_ptr<V4l2Device> controls) {
    return std::make_unique<WebcamBus>(source, std::move(controls));
}

std::unique_ptr<usb::Platform> SelectWebcamPlatform() {
    std::string error;
    auto source = ResolveWebcam(std::getenv("CAMLINK_WEBCAM"), &error);
    if (!source) {
        std::fprintf(stderr, "camlink: CAMLINK_DEVICE=webcam: %s\n", error.c_str());
        return nullptr;
    }
    // A node that cannot be opened here also yields null, so the camera is still published,
    // without a control node.
    return MakeWebcamPlatform(*source, source->devicePath.empty() ? nullptr : OpenV4l2Device(source->devicePath));
}

}  // namespace camlink::webcam
