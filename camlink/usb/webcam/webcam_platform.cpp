#include "usb/webcam/webcam_platform.h"

#include <cstdio>
#include <cstdlib>

#include "sim/device_lock.h"
#include "sim/interface_classes.h"
#include "sim/sim_device.h"
#include "usb/webcam/webcam_stream.h"

namespace camlink::webcam {
namespace {

constexpr uint16_t kWebcamProductId = 0x0002;
constexpr size_t kMaxStringUnits = 126;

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

// The opened camera: the emulated camera's device file, with the pipeline ended when it closes.
class WebcamFile final : public usb::DeviceFile {
public:
    WebcamFile(std::unique_ptr<usb::DeviceFile> inner, WebcamStream& stream) : inner_(std::move(inner)), stream_(stream) {}
    ~WebcamFile() override { stream_.Stop(); }
    WebcamFile(const WebcamFile&) = delete;
    WebcamFile& operator=(const WebcamFile&) = delete;

    std::unique_ptr<usb::WinUsbInterface> WinUsbInitialize() override { return inner_->WinUsbInitialize(); }
    bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) override {
        return inner_->DeviceIoControl(code, in, inLength, out, outLength, returned);
    }
    bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) override {
        return inner_->ReadFile(buffer, length, transferred);
    }
    void CancelIo() override { inner_->CancelIo(); }

private:
    std::unique_ptr<usb::DeviceFile> inner_;
    WebcamStream& stream_;
};

class WebcamBus final : public usb::DevicePathPlatform {
public:
    WebcamBus(const WebcamSource& source, std::unique_ptr<V4l2Device> controls) : source_(source) {
        auto cameraControls = std::make_unique<CameraControls>(std::move(controls));
        device_ = std::make_shared<sim::SimDevice>(KnobsFor(source), 0, kNeutralForAuto, [&](sim::Firmware& firmware) {
            auto stream = std::make_unique<WebcamStream>(firmware, std::move(cameraControls));
            stream_ = stream.get();
            return stream;
        });
        // No flash: its ready flag stays clear.
        device_->FirmwareState().WriteRegister(CAM_REG_FLASH_READY, 0);
    }

    std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const usb::Guid& interfaceClass) override {
        std::vector<std::u16string> paths;
        if (interfaceClass == sim::InterfaceClass(1) && !device_->Gone()) paths.push_back(device_->Path());
        return paths;
    }

    std::unique_ptr<usb::DeviceFile> OpenDevice(const std::u16string& path, bool /*overlapped*/) override {
        // One program, one session: the camera is held until its device file closes.
        if (path != device_->Path() || device_->Gone() || stream_->Running()) return nullptr;
        std::string error;
        if (!stream_->Start(source_.description, &error)) {
            std::fprintf(stderr, "camlink: webcam %s: %s\n", source_.name.c_str(), error.c_str());
            return nullptr;
        }
        return std::make_unique<WebcamFile>(sim::MakeDeviceFile(device_, nullptr), *stream_);
    }

private:
    const WebcamSource source_;
    std::shared_ptr<sim::SimDevice> device_;
    WebcamStream* stream_ = nullptr;  // owned by device_
};

}  // namespace

std::unique_ptr<usb::DevicePathPlatform> MakeWebcamPlatform(const WebcamSource& source, std::unique_ptr<V4l2Device> controls) {
    return std::make_unique<WebcamBus>(source, std::move(controls));
}

std::unique_ptr<usb::Platform> SelectWebcamPlatform() {
    std::string error;
    auto source = ResolveWebcam(std::getenv("CAMLINK_WEBCAM"), &error);
    if (!source) {
        std::fprintf(stderr, "camlink: CAMLINK_DEVICE=webcam: %s\n", error.c_str());
        return nullptr;
    }
    return MakeWebcamPlatform(*source, source->devicePath.empty() ? nullptr : OpenV4l2Device(source->devicePath));
}

}  // namespace camlink::webcam
