#include "usb/webcam/camera_controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

#include "camlink_protocol.h"

namespace camlink::webcam {
namespace {

constexpr int kMiddleIris = 7;  // the iris position the camera starts at

int32_t OnStep(const auto& range, double value) {
    const double step = std::max(1, range.step);
    const double steps = std::round((value - range.minimum) / step);
    return static_cast<int32_t>(std::clamp<double>(range.minimum + steps * step, range.minimum, range.maximum));
}

// Iris positions below the middle one map onto the control's lower part, those above onto its
// upper part, the middle one onto the control's default.
double IrisFraction(int iris) {
    if (iris <= kMiddleIris) return double(iris - CAM_IRIS_POSITION_MIN) / (kMiddleIris - CAM_IRIS_POSITION_MIN) - 1;
    return double(iris - kMiddleIris) / (CAM_IRIS_POSITION_MAX - kMiddleIris);
}

}  // namespace

CameraControls::CameraControls(std::unique_ptr<V4l2Device> device) : device_(std::move(device)) {
    if (!device_) return;
    zoom_ = Query(V4L2_CID_ZOOM_ABSOLUTE);
    brightness_ = Query(V4L2_CID_BRIGHTNESS);
    autoWhite_ = Query(V4L2_CID_AUTO_WHITE_BALANCE);
    red_ = Query(V4L2_CID_RED_BALANCE);
    blue_ = Query(V4L2_CID_BLUE_BALANCE);
    // Gains only count as the camera's own when both exist and the automatic balance can be held.
    if (!red_ || !blue_ || !autoWhite_) red_.reset(), blue_.reset();
}

std::optional<CameraControls::Range> CameraControls::Query(uint32_t id) {
    v4l2_queryctrl query{};
    query.id = id;
    if (device_->Ioctl(VIDIOC_QUERYCTRL, &query) != 0) return std::nullopt;
    if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return std::nullopt;
    if (query.maximum <= query.minimum) return std::nullopt;
    return Range{id, query.minimum, query.maximum, query.step, query.default_value, std::nullopt};
}

void CameraControls::Send(std::optional<Range>& control, int32_t value) {
    if (!control || control->sent == value) return;
    v4l2_control request{};
    request.id = control->id;
    request.value = value;
    // A refused value is tried again with the next change; the picture goes on either way.
    if (device_->Ioctl(VIDIOC_S_CTRL, &request) == 0) control->sent = value;
}

DigitalPicture CameraControls::Apply(const sim::SceneInputs& inputs) {
    DigitalPicture digital;
    if (zoom_)
        Send(zoom_, OnStep(*zoom_, zoom_->minimum + inputs.zoom * (zoom_->maximum - zoom_->minimum)));
    else
        digital.magnification = 1 + inputs.zoom * (kMaxDigitalZoom - 1);

    const double iris = IrisFraction(inputs.iris);
    if (brightness_) {
        const Range& b = *brightness_;
        Send(brightness_, OnStep(b, b.defaultValue + iris * (iris < 0 ? b.defaultValue - b.minimum
                                                                       : b.maximum - b.defaultValue)));
    } else {
        digital.brightness = std::exp2(iris);  // half to twice the light
    }

    if (autoWhite_) Send(autoWhite_, inputs.whiteBalanceHeld ? 0 : 1);
    if (HasGains()) {
        if (inputs.whiteBalanceHeld) {
            Send(red_, OnStep(*red_, red_->defaultValue * inputs.redGain / 128.0));
            Send(blue_, OnStep(*blue_, blue_->defaultValue * inputs.blueGain / 128.0));
        }
    } else if (inputs.whiteBalanceHeld) {
        digital.redGain = inputs.redGain / 128.0;
        digital.blueGain = inputs.blueGain / 128.0;
    }
    return digital;
}

}  // namespace camlink::webcam
