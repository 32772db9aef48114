// The webcam's side of the firmware model's picture controls: the zoom, iris and white balance the
// firmware holds go to the camera's own V4L2 controls where it has them; what it lacks is left to
// the frames (digital zoom about the centre, gains applied to the pixels).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/firmware.h"
#include "usb/webcam/v4l2_device.h"

namespace camlink::webcam {

// What the frames themselves must still do.
struct DigitalPicture {
    double magnification = 1;  // 1: the whole picture; larger: the centre, enlarged
    double brightness = 1;     // factor on red, green and blue
    double redGain = 1, blueGain = 1;
    friend bool operator==(const DigitalPicture&, const DigitalPicture&) = default;
};

// Zoom positions 0 to 4000 (as a fraction 0 to 1) over the digital zoom's range.
inline constexpr double kMaxDigitalZoom = 4;

class CameraControls {
public:
    // device: the camera's node for control requests; null when the source has none (a pipeline
    // description), which leaves everything to the frames.
    explicit CameraControls(std::unique_ptr<V4l2Device> device);

    bool HasZoom() const { return zoom_.has_value(); }
    bool HasBrightness() const { return brightness_.has_value(); }
    bool HasGains() const { return red_.has_value() && blue_.has_value(); }

    // Sends each control whose value differs from the last one sent, and gives what is left to do
    // on the frames.
    DigitalPicture Apply(const sim::SceneInputs& inputs);

private:
    struct Range {
        uint32_t id;
        int32_t minimum, maximum, step, defaultValue;
        std::optional<int32_t> sent;
    };

    std::optional<Range> Query(uint32_t id);
    void Send(std::optional<Range>& control, int32_t value);

    std::unique_ptr<V4l2Device> device_;
    std::optional<Range> zoom_, brightness_, autoWhite_, red_, blue_;
};

}  // namespace camlink::webcam
