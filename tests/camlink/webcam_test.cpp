// The webcam through the eight exports (CAMLINK_DEVICE=webcam): the live portrait and the capture
// at the station's sizes, the flash answered as absent, and the failures bounded as with the
// vendor camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "camlink.h"
#include "camlink_protocol.h"
#include "test_support.h"
#include "webcam_sources.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPreviewBytes = 540 * 960 * 3;
constexpr int kCaptureBytes = 1080 * 1920 * 3;

void UseWebcam(const std::string& source) {
    setenv("CAMLINK_DEVICE", "webcam", 1);
    setenv("CAMLINK_WEBCAM", source.c_str(), 1);
}

class WebcamExports : public ::testing::Test {
protected:
    void TearDown() override { CamClose(); }

    // The station's stream set-up at width x height (portrait) in that mode.
    static void StartStream(int width, int height, int mode) {
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
        ASSERT_EQ(camlink_test::SetSizes(width, height, width, height), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24, 0), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, mode, 0), CAM_OK);
    }
};

TEST_F(WebcamExports, LivePortraitAndCaptureAtTheStationsSizes) {
    UseWebcam(webcam_test::TestSource(640, 480, "jpeg"));
    ASSERT_EQ(CamOpen(), CAM_OK);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, 180, 0), CAM_OK);
    std::vector<unsigned char> frame(kCaptureBytes);
    int bytes = 0;
    StartStream(540, 960, CAM_STREAM_CONTINUOUS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(CamGetImage(frame.data(), kPreviewBytes, &bytes), CAM_OK);
        EXPECT_EQ(bytes, kPreviewBytes);
    }
    StartStream(1080, 1920, CAM_STREAM_ON_DEMAND);
    ASSERT_EQ(CamGetImage(frame.data(), kCaptureBytes, &bytes), CAM_OK);
    EXPECT_EQ(bytes, kCaptureBytes);
    StartStream(540, 960, CAM_STREAM_CONTINUOUS);
    ASSERT_EQ(CamGetImage(frame.data(), kPreviewBytes, &bytes), CAM_OK);
}

TEST_F(WebcamExports, FlashIsAnsweredAsAbsentWithoutError) {
    UseWebcam(webcam_test::TestSource(320, 240));
    ASSERT_EQ(CamOpen(), CAM_OK);
    EXPECT_EQ(camlink_test::ReadControl(CAM_CTL_FLASH_READY), 0);
    for (int code : {CMD_FLASH_START, CMD_FLASH_END, CMD_FRAME_DELAY, CMD_SHUTTER_FLASH, CMD_WB_MODE2}) {
        EXPECT_EQ(CamSetControlValue(CAM_CTL_PARAMETER, 10, 0), CAM_OK);
        EXPECT_EQ(CamSetControlValue(CAM_CTL_COMMAND, code, 0), CAM_OK) << code;
    }
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FLASH_MODE, 2, 0), CAM_OK);
}

TEST_F(WebcamExports, NoCameraOrABusyOneFailsTheOpenWithTheReason) {
    struct Case {
        const char* name;
        const char* webcam;  // null: CAMLINK_WEBCAM unset
        const char* reason;
    };
    const Case cases[] = {
        {"a node that is not there", "/dev/video-unplugged", "/dev/video-unplugged cannot be opened"},
        {"a node that is no camera", "/dev/null", "/dev/null is no video camera"},
        {"a source that cannot start", "v4l2src device=/dev/null", "cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseWebcam(c.webcam);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        CamClose();
    }
}

// A camera unplugged in mid-stream, and one that stops delivering: reads fail (within the
// continuous read's limit) and closing does not hang.
TEST_F(WebcamExports, ReadsFailWhenFramesStop) {
    // Two seconds of frames from the open, so that the stream surely starts before they stop.
    for (const char* extra : {" ! identity error-after=60", ""}) {
        SCOPED_TRACE(*extra ? "unplugged" : "stops delivering");
        UseWebcam(webcam_test::TestSource(320, 240, "I420", *extra ? "" : "num-buffers=60") + extra);
        testing::internal::CaptureStderr();
        ASSERT_EQ(CamOpen(), CAM_OK);
        StartStream(540, 960, CAM_STREAM_CONTINUOUS);
        std::vector<unsigned char> frame(kPreviewBytes);
        int bytes = 0, result = CAM_OK;
        for (int i = 0; i < 100 && result == CAM_OK; ++i) result = CamGetImage(frame.data(), kPreviewBytes, &bytes);
        EXPECT_EQ(result, CAM_ERR_FAILED);
        auto closed = std::async(std::launch::async, [] { CamClose(); });
        EXPECT_EQ(closed.wait_for(10s), std::future_status::ready);
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
