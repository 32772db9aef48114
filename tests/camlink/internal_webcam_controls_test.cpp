// The webcam's controls against a stand-in for the V4L2 control layer: which requests go to the
// camera for the firmware's zoom, iris and white balance, and what is left to the frames when the
// camera lacks a control.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <map>
#include <thread>
#include <vector>

#include "internal_webcam_support.h"
#include "usb/webcam/camera_controls.h"

namespace {

using namespace camlink;
using namespace std::chrono_literals;

// Filled by position in the tables below; an entry that leaves out the flags gets 0, a control
// that is neither disabled nor read-only.
struct Control {
    int32_t minimum, maximum, step, defaultValue;
    uint32_t flags = 0;
};

// One logged call. A query carries no value and is logged with 0; the defaulted comparison lets
// whole lists be compared, order included.
struct Request {
    unsigned long code;
    uint32_t id;
    int32_t value;
    friend bool operator==(const Request&, const Request&) = default;
};

// Answers VIDIOC_QUERYCTRL from its table and takes VIDIOC_S_CTRL for the controls in it; logs
// every request into a list its creator keeps.
class FakeControls final : public webcam::V4l2Device {
public:
    FakeControls(std::map<uint32_t, Control> table, std::shared_ptr<std::vector<Request>> log)
        : table_(std::move(table)), log_(std::move(log)) {}

    // Follows the ioctl convention: 0 on success, otherwise -1 with the reason in errno. The comma
    // expressions set errno first and then yield the -1.
    int Ioctl(unsigned long request, void* argument) override {
        if (request == VIDIOC_QUERYCTRL) {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            log_->push_back({request, query->id, 0});
            auto it = table_.find(query->id);
            if (it == table_.end()) return errno = EINVAL, -1;
            query->minimum = it->second.minimum;
            query->maximum = it->second.maximum;
            query->step = it->second.step;
            query->default_value = it->second.defaultValue;
            query->flags = it->second.flags;
            return 0;
        }
        if (request == VIDIOC_S_CTRL) {
            auto* control = static_cast<v4l2_control*>(argument);
            log_->push_back({request, control->id, control->value});
            // Neither the range nor the flags are checked here, and the value is not stored: a set
            // request to a disabled or read-only control would succeed. Tests must therefore look
            // at the log to see that none was sent.
            return table_.contains(control->id) ? 0 : (errno = EINVAL, -1);
        }
        return errno = ENOTTY, -1;
    }

private:
    std::map<uint32_t, Control> table_;
    // Shared because the fake itself is moved into the object under test, while the test goes on
    // reading and clearing the list.
    std::shared_ptr<std::vector<Request>> log_;
};

// The red and blue defaults differ (100 and 120), so gains scaled from the wrong control's default
// would show up in the values sent.
const std::map<uint32_t, Control> kFullCamera = {
    {V4L2_CID_ZOOM_ABSOLUTE, {100, 500, 1, 100}},  {V4L2_CID_BRIGHTNESS, {-64, 64, 1, 0}},
    {V4L2_CID_AUTO_WHITE_BALANCE, {0, 1, 1, 1}},   {V4L2_CID_RED_BALANCE, {0, 255, 1, 100}},
    {V4L2_CID_BLUE_BALANCE, {0, 255, 1, 120}},
};

// Drops the queries, so the expectations don't depend on when or how often the controls are looked
// up; the order of the set requests is kept.
std::vector<Request> SetRequests(const std::vector<Request>& log) {
    std::vector<Request> sets;
    for (const Request& r : log)
        if (r.code == VIDIOC_S_CTRL) sets.push_back(r);
    return sets;
}

TEST(WebcamControls, TheCamerasOwnControlsTakeTheFirmwaresState) {
    auto log = std::make_shared<std::vector<Request>>();
    webcam::CameraControls controls(std::make_unique<FakeControls>(kFullCamera, log));
    EXPECT_TRUE(controls.HasZoom() && controls.HasBrightness() && controls.HasGains());

    struct Step {
        const char* name;
        sim::SceneInputs inputs;
        std::vector<Request> sent;
    };
    auto inputs = [](double zoom, uint16_t iris, bool held, uint8_t red, uint8_t blue) {
        sim::SceneInputs in;
        in.zoom = zoom, in.iris = iris, in.whiteBalanceHeld = held, in.redGain = red, in.blueGain = blue;
        return in;
    };
    // The steps build on each other: one controls object runs through them all, and only what
    // differs from the step before is expected, so reordering them changes the right answers. Zoom
    // 0.5 on 100..500 is 100 + 0.5 * 400 = 300. Iris 1, 7 and 13 land on the brightness minimum,
    // middle and maximum. Gains count from 128 as neutral: red 100 * 192 / 128 = 150, blue 120 *
    // 64 / 128 = 60. Under automatic balance no gains are sent.
    const Step steps[] = {
        {"start: wide, middle iris, automatic balance",
         inputs(0, 7, false, 128, 128),
         {{VIDIOC_S_CTRL, V4L2_CID_ZOOM_ABSOLUTE, 100},
          {VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 0},
          {VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
        {"nothing changed: nothing sent", inputs(0, 7, false, 128, 128), {}},
        {"half zoom, darkest iris",
         inputs(0.5, 1, false, 128, 128),
         {{VIDIOC_S_CTRL, V4L2_CID_ZOOM_ABSOLUTE, 300}, {VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, -64}}},
        {"brightest iris", inputs(0.5, 13, false, 128, 128), {{VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 64}}},
        {"held balance with gains: relative to the camera's defaults",
         inputs(0.5, 13, true, 192, 64),
         {{VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 0},
          {VIDIOC_S_CTRL, V4L2_CID_RED_BALANCE, 150},
          {VIDIOC_S_CTRL, V4L2_CID_BLUE_BALANCE, 60}}},
        {"automatic again", inputs(0.5, 13, false, 128, 128), {{VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Leaves only this step's requests in the log; the queries and the earlier steps' settings
        // would otherwise be compared again.
        log->clear();
        const webcam::DigitalPicture digital = controls.Apply(step.inputs);
        EXPECT_EQ(SetRequests(*log), step.sent);
        EXPECT_EQ(digital, webcam::DigitalPicture{}) << "nothing left to the frames";
    }
}

TEST(WebcamControls, WhatTheCameraLacksIsLeftToTheFrames) {
    sim::SceneInputs in;
    in.zoom = 0.5, in.iris = 1, in.whiteBalanceHeld = true, in.redGain = 192, in.blueGain = 64;
    // In order: a digital zoom halfway between 1 and its maximum, brightness factor 0.5 for the
    // darkest iris, then red 192 / 128 = 1.5 and blue 64 / 128 = 0.5.
    const webcam::DigitalPicture expected{1 + 0.5 * (webcam::kMaxDigitalZoom - 1), 0.5, 1.5, 0.5};

    // With no control device at all, the whole state has to come back as work for the frames.
    webcam::CameraControls none(nullptr);
    EXPECT_EQ(none.Apply(in), expected);

    // Disabled and read-only controls count as missing; gains without an automatic balance to hold
    // are not used either.
    auto log = std::make_shared<std::vector<Request>>();
    // The table has no V4L2_CID_AUTO_WHITE_BALANCE, so the two gains, though usable by themselves,
    // must stay untouched.
    webcam::CameraControls unusable(std::make_unique<FakeControls>(
        std::map<uint32_t, Control>{{V4L2_CID_ZOOM_ABSOLUTE, {0, 10, 1, 0, V4L2_CTRL_FLAG_DISABLED}},
                                    {V4L2_CID_BRIGHTNESS, {0, 255, 1, 128, V4L2_CTRL_FLAG_READ_ONLY}},
                                    {V4L2_CID_RED_BALANCE, {0, 255, 1, 128}},
                                    {V4L2_CID_BLUE_BALANCE, {0, 255, 1, 128}}},
        log));
    EXPECT_EQ(unusable.Apply(in), expected);
    // The returned picture alone would not reveal a request sent as well, which would apply the
    // change twice on a real camera.
    EXPECT_TRUE(SetRequests(*log).empty());
}

// Through the firmware model: a zoom command moves the camera's zoom control.
TEST(WebcamControls, ZoomCommandReachesTheCamerasControlNotTheFrames) {
    auto log = std::make_shared<std::vector<Request>>();
    webcam_test::WebcamCamera cam(webcam_test::TestSource(320, 240),
                                  std::make_unique<FakeControls>(kFullCamera, log));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(1, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    ASSERT_TRUE(cam.Command(CMD_SET_ZOOM, 4000));
    std::this_thread::sleep_for(1800ms);  // the motor's fast drive over the whole range
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    const std::vector<Request> sent = SetRequests(*log);
    ASSERT_FALSE(sent.empty());
    // Only the last request is compared, since how many zoom positions are sent on the way depends
    // on timing. Zoom 4000 has to end at 500, the top of the fake's range.
    EXPECT_EQ(sent.back(), (Request{VIDIOC_S_CTRL, V4L2_CID_ZOOM_ABSOLUTE, 500}));
}

}  // namespace
