// Streaming through the exports against the emulated camera: the program's preview and capture
// set-ups with their device traffic, frames in both modes, the readout choice, refusals while a
// stream runs, and stops that never hang on a camera that sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "camlink.h"
#include "test_support.h"

using camlink_test::ReadControl;
using camlink_test::Trace;
using camlink_test::UseSim;
using Lines = std::vector<std::string>;

namespace {

constexpr int kPreviewBytes = 540 * 960 * 3;
constexpr int kCaptureBytes = 1080 * 1920 * 3;

class StreamTest : public ::testing::Test {
protected:
    void Open(const std::string& knobs = "") {
        UseSim(knobs);
        ASSERT_EQ(CamOpen(), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, 180, 0), CAM_OK);
        trace_.Clear();
    }
    void TearDown() override { CamClose(); }

    // The program's stream set-up: stream off, sizes, offsets, format (2), stream on.
    void SetUpStream(int width, int height, int mode, int format = CAM_FORMAT_BGR24) {
        const std::pair<CamControlId, int> setup[] = {
            {CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED},
            {CAM_CTL_OUTPUT_WIDTH, width},
            {CAM_CTL_OUTPUT_HEIGHT, height},
            {CAM_CTL_WINDOW_WIDTH, width},
            {CAM_CTL_WINDOW_HEIGHT, height},
            {CAM_CTL_OFFSET_X, 0},
            {CAM_CTL_OFFSET_Y, 0},
            {CAM_CTL_PIXEL_FORMAT, format}};
        for (const auto& [id, value] : setup) {
            ASSERT_EQ(CamSetControlValue(id, value, 0), CAM_OK) << id;
        }
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, mode, 0), CAM_OK);
    }
    // The traffic without the frame reads, which the reader makes at its own pace.
    Lines SetUpTraffic() {
        Lines lines = trace_.Lines();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("bulk-read", 0) == 0; }),
                    lines.end());
        return lines;
    }
    void SetWindow(int windowWidth, int windowHeight, int rotation) {
        ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, rotation, 0), CAM_OK);
        ASSERT_EQ(camlink_test::SetSizes(windowWidth, windowHeight, windowWidth, windowHeight), CAM_OK);
        trace_.Clear();
    }

    Trace trace_;
};

TEST_F(StreamTest, NoFrameWithoutAStream) {
    Open();
    uint8_t frame[16];
    int bytes = 0;
    EXPECT_EQ(CamGetImage(frame, sizeof frame, &bytes), CAM_ERR_STATE);
}

TEST_F(StreamTest, PreviewStreamsPortraitFramesThatChange) {
    Open();
    SetUpStream(540, 960, 1);
    EXPECT_EQ(SetUpTraffic(), (Lines{"write 6 0", "write 31 0", "write 32 0", "write 27 960", "write 28 540",
                                     "write 10 0", "write 6 1"}));
    std::vector<uint8_t> first(kPreviewBytes), second(kPreviewBytes);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(first.data(), kPreviewBytes, &bytes), CAM_OK);
    EXPECT_EQ(bytes, kPreviewBytes);
    ASSERT_EQ(CamGetImage(second.data(), kPreviewBytes, &bytes), CAM_OK);
    EXPECT_NE(first, second);
    for (const std::string& line : trace_.Lines()) {
        if (line.rfind("bulk-read", 0) == 0) {
            EXPECT_EQ(line, "bulk-read 1036800 1036800");
        }
    }
    uint32_t rawBytes = 0;
    ASSERT_EQ(CamGetControlValue(CAM_CTL_RAW_FRAME_BYTES, &rawBytes, 4, nullptr), CAM_OK);
    EXPECT_EQ(rawBytes, 1036800u);

    // A caller's buffer larger than a frame gets one frame, and is told so.
    std::vector<uint8_t> large(kPreviewBytes + 100);
    ASSERT_EQ(CamGetImage(large.data(), static_cast<int>(large.size()), &bytes), CAM_OK);
    EXPECT_EQ(bytes, kPreviewBytes);
}

// A buffer too small for a whole picture gets the picture's first bytes: on a still scene, the
// same bytes a whole picture begins with.
TEST_F(StreamTest, ASmallBufferGetsThePicturesFirstBytes) {
    Open("pattern=bars,fps=0");
    SetUpStream(540, 960, 1);
    std::vector<uint8_t> whole(kPreviewBytes), start(5000, 0xEE);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(start.data(), 4000, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 4000);
    ASSERT_EQ(CamGetImage(whole.data(), kPreviewBytes, &bytes), CAM_OK);
    EXPECT_EQ(std::vector<uint8_t>(start.begin(), start.begin() + 4000),
              std::vector<uint8_t>(whole.begin(), whole.begin() + 4000));
    EXPECT_EQ(std::vector<uint8_t>(start.begin() + 4000, start.end()), std::vector<uint8_t>(1000, 0xEE));
}

TEST_F(StreamTest, CaptureReadsOneFramePerCallOnTheCallersThread) {
    Open("fps=1000");
    SetUpStream(1080, 1920, 2);
    EXPECT_EQ(SetUpTraffic(), (Lines{"write 6 0", "write 31 0", "write 32 0", "write 27 1920", "write 28 1080",
                                     "write 10 0", "write 6 2"}));
    EXPECT_EQ(trace_.Lines().size(), 7u);  // no reads until asked
    std::vector<uint8_t> frame(kCaptureBytes);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(frame.data(), kCaptureBytes, &bytes), CAM_OK);
    EXPECT_EQ(bytes, kCaptureBytes);
    EXPECT_EQ(trace_.Lines().back(), "bulk-read 4147200 4147200");

    // A buffer too small for the frame is refused before anything is read.
    trace_.Clear();
    EXPECT_EQ(CamGetImage(frame.data(), kCaptureBytes - 1, &bytes), CAM_ERR_BUFFER);
    EXPECT_EQ(CamGetImage(nullptr, kCaptureBytes, &bytes), CAM_ERR_PARAM);
    EXPECT_EQ(trace_.Lines(), Lines{});
}

TEST_F(StreamTest, ReadoutChoiceAndDecimation) {
    const struct {
        int windowWidth, windowHeight, rotation;
        int result;
        Lines traffic;
    } cases[] = {
        {960, 540, 270, CAM_OK, {"write 27 960", "write 28 540", "write 10 0", "write 6 2"}},
        {961, 540, 270, CAM_OK, {"write 27 1920", "write 28 1080", "write 10 0", "write 6 2"}},
        {540, 960, 0, CAM_OK, {"write 27 960", "write 28 540", "write 10 0", "write 6 2"}},  // quarter turn
        {480, 270, 270, CAM_OK, {"write 27 960", "write 28 540", "write 10 0", "write 6 2"}},  // factor 2
        {240, 135, 270, CAM_OK, {"write 27 960", "write 28 540", "write 10 0", "write 6 2"}},  // factor 4
        {480, 270, 0, CAM_ERR_FAILED, {"write 6 0"}},  // quarter turn: 960 / 270 is factor 3
        {320, 180, 270, CAM_ERR_FAILED, {"write 6 0"}},  // factor 3
        {0, 0, 270, CAM_ERR_FAILED, {"write 6 0"}},
        {1920, 1081, 270, CAM_ERR_FAILED, {"write 6 0"}},
    };
    Open();
    for (const auto& c : cases) {
        SetWindow(c.windowWidth, c.windowHeight, c.rotation);
        const auto label = std::to_string(c.windowWidth) + " x " + std::to_string(c.windowHeight);
        EXPECT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND, 0), c.result) << label;
        EXPECT_EQ(trace_.Lines(), c.traffic) << label;
        EXPECT_EQ(ReadControl(CAM_CTL_STREAM_MODE), c.result == CAM_OK ? 2 : 0) << label;
        CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0);
    }
}

TEST_F(StreamTest, GeometryAndFormatAreRefusedWhileStreaming) {
    Open();
    SetUpStream(540, 960, 1);
    trace_.Clear();
    for (unsigned id : {CAM_CTL_OFFSET_X, CAM_CTL_OFFSET_Y, CAM_CTL_PIXEL_FORMAT, CAM_CTL_RESOLUTION,
                        CAM_CTL_OUTPUT_WIDTH, CAM_CTL_OUTPUT_HEIGHT, CAM_CTL_WINDOW_WIDTH, CAM_CTL_WINDOW_HEIGHT,
                        CAM_CTL_BINNING, CAM_CTL_ROTATION}) {
        EXPECT_EQ(CamSetControlValue(id, 0, 0), CAM_ERR_STATE) << id;
    }
    EXPECT_EQ(ReadControl(CAM_CTL_PIXEL_FORMAT), 2);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_REGISTER_5, 1, 0), CAM_OK);  // other controls still work
    EXPECT_EQ(SetUpTraffic(), Lines{"write 5 1"});
}

TEST_F(StreamTest, Control25ZeroAndANewModeStopTheRunningStreamFirst) {
    Open();
    SetUpStream(540, 960, 1);
    trace_.Clear();
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND, 0), CAM_OK);
    EXPECT_EQ(SetUpTraffic(), (Lines{"write 6 0", "write 27 960", "write 28 540", "write 10 0", "write 6 2"}));
    trace_.Clear();
    ASSERT_EQ(CamSetControlValue(CAM_CTL_CAMERA_ENABLE, 0, 0), CAM_OK);
    EXPECT_EQ(trace_.Lines(), (Lines{"write 6 0", "write 23 0"}));
    EXPECT_EQ(ReadControl(CAM_CTL_STREAM_MODE), 0);
}

// A failed read: on demand the call fails and the next one reads again; in the reader it is
// dropped and reading goes on.
TEST_F(StreamTest, FailedReadsFailOnDemandAndAreDroppedWhileContinuous) {
    Open("fail-reads=2,fps=0");
    SetUpStream(1080, 1920, 2);
    std::vector<uint8_t> frame(kCaptureBytes);
    int bytes = 0;
    EXPECT_EQ(CamGetImage(frame.data(), kCaptureBytes, &bytes), CAM_ERR_FAILED);
    EXPECT_EQ(trace_.Lines().back(), "bulk-read 4147200 fail");
    SetUpStream(540, 960, 1);
    // The reader drops its failed reads and reads on; a slow machine (sanitizers) may need more
    // than one call's wait for the first frame.
    int got = CAM_ERR_FAILED;
    for (int call = 0; call < 3 && got != CAM_OK; ++call) got = CamGetImage(frame.data(), kPreviewBytes, &bytes);
    ASSERT_EQ(got, CAM_OK);
    EXPECT_EQ(bytes, kPreviewBytes);
}

// Short reads with the pass-through formats: exactly the returned bytes are copied and reported,
// and the raw frame length control tells the length too.
TEST_F(StreamTest, PassThroughCopiesWhatTheReadReturned) {
    constexpr int kRawBytes = 960 * 540 * 2;
    const struct {
        int format;
        int reported;
    } cases[] = {{CAM_FORMAT_RAW, 1000}, {CAM_FORMAT_PASS_THROUGH, 1000}};
    Open("short-read=1000,pattern=bars");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        SetUpStream(540, 960, 2, c.format);
        std::vector<uint8_t> frame(kRawBytes, 0xEE);
        int bytes = -5;
        ASSERT_EQ(CamGetImage(frame.data(), kRawBytes, &bytes), CAM_OK);
        EXPECT_EQ(bytes, c.reported);
        EXPECT_NE(std::vector<uint8_t>(frame.begin(), frame.begin() + 1000), std::vector<uint8_t>(1000, 0xEE));
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 1000, frame.end()), std::vector<uint8_t>(kRawBytes - 1000, 0xEE));
        uint32_t rawBytes = 0;
        ASSERT_EQ(CamGetControlValue(CAM_CTL_RAW_FRAME_BYTES, &rawBytes, 4, nullptr), CAM_OK);
        EXPECT_EQ(rawBytes, 1000u);
    }
}

// Format 21 has no output size of its own (after CamOpen there is none): a continuous stream
// still hands over each whole raw frame and says how long it is.
TEST_F(StreamTest, Format21ContinuousFramesAreTheRawFrames) {
    constexpr int kRawBytes = 960 * 540 * 2;
    Open("pattern=bars,fps=0");
    SetUpStream(540, 960, 1, 21);
    std::vector<uint8_t> frame(kRawBytes + 16, 0xEE);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytes), CAM_OK);
    EXPECT_EQ(bytes, kRawBytes);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    // The same static scene read on demand is the same raw frame.
    SetUpStream(540, 960, 2, 7);
    std::vector<uint8_t> direct(kRawBytes);
    ASSERT_EQ(CamGetImage(direct.data(), kRawBytes, &bytes), CAM_OK);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + kRawBytes), direct);
}

// Output sizes up to a sensor maximum of 65535 x 65535 are accepted by the size controls, but a
// frame of that many bytes cannot be held: the start fails.
TEST_F(StreamTest, OutputFrameTooLargeToHoldDoesNotStart) {
    Open("max-width=65535,max-height=65535");
    ASSERT_EQ(camlink_test::SetSizes(65535, 65535, 540, 960), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND, 0), CAM_ERR_FAILED);
    EXPECT_EQ(ReadControl(CAM_CTL_STREAM_MODE), 0);
    EXPECT_EQ(trace_.Lines().back(), "write 6 0");
}

// A camera that refuses the stream-on request sends no frames: the start fails and no stream runs.
TEST_F(StreamTest, AStartWhoseStreamOnFailsFailsAndLeavesNoStream) {
    Open("stall=reg:6");
    SetWindow(540, 960, 180);
    for (const int mode : {CAM_STREAM_CONTINUOUS, CAM_STREAM_ON_DEMAND}) {
        SCOPED_TRACE(mode);
        trace_.Clear();
        EXPECT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, mode, 0), CAM_ERR_FAILED);
        EXPECT_EQ(ReadControl(CAM_CTL_STREAM_MODE), CAM_STREAM_STOPPED);
        EXPECT_EQ(SetUpTraffic(), (Lines{"write 27 960", "write 28 540", "write 10 0",
                                         "write 6 " + std::to_string(mode) + " fail", "write 6 0 fail"}));
        uint8_t frame[16];
        int bytes = 0;
        EXPECT_EQ(CamGetImage(frame, sizeof frame, &bytes), CAM_ERR_STATE);
    }
}

// On demand, a camera that sends nothing must not hold the caller for ever: the read is aborted
// after 2000 ms and the call fails; the session goes on working.
TEST_F(StreamTest, OnDemandReadWithoutAFrameGivesUp) {
    Open("frames=none");
    SetUpStream(540, 960, CAM_STREAM_ON_DEMAND);
    std::vector<uint8_t> frame(kPreviewBytes);
    std::promise<int> result;
    std::future<int> done = result.get_future();
    const auto start = std::chrono::steady_clock::now();
    std::thread caller([&] {
        int bytes = 0;
        result.set_value(CamGetImage(frame.data(), kPreviewBytes, &bytes));
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "CamGetImage still waits after 20 s";
        std::fflush(stdout);
        std::_Exit(1);  // the read never ends: nothing can join the calling thread
    }
    caller.join();
    EXPECT_EQ(done.get(), CAM_ERR_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(trace_.Lines().back(), "bulk-read 1036800 fail");
    EXPECT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    EXPECT_EQ(CamClose(), CAM_OK);
}

// The length reported is what this call wrote: format 21 keeps the output size of an earlier
// stream, which must not be reported for a smaller raw frame (nor beyond the caller's buffer).
TEST_F(StreamTest, ReportedLengthIsWhatTheCallWrote) {
    constexpr int kRawBytes = 960 * 540 * 2;
    Open("pattern=bars");
    SetUpStream(541, 961, CAM_STREAM_ON_DEMAND, CAM_FORMAT_RGB565);
    std::vector<uint8_t> frame(541 * 961 * 2);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytes), CAM_OK);
    EXPECT_EQ(bytes, 541 * 961 * 2);

    SetUpStream(540, 960, CAM_STREAM_ON_DEMAND, CAM_FORMAT_RAW_UNSIZED);
    bytes = 0;
    ASSERT_EQ(CamGetImage(frame.data(), kRawBytes, &bytes), CAM_OK);
    EXPECT_EQ(bytes, kRawBytes);
}

// With frames=none the reader waits in a read that never completes.
TEST_F(StreamTest, NoFramesTimesOutAndStillStopsAndCloses) {
    Open("frames=none");
    SetUpStream(540, 960, 1);
    std::vector<uint8_t> frame(kPreviewBytes);
    int bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CamGetImage(frame.data(), kPreviewBytes, &bytes), CAM_ERR_FAILED);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(990));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));

    trace_.Clear();
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    // The aborted read is the reader's acknowledgement; only then is the stream switched off.
    EXPECT_EQ(trace_.Lines(), (Lines{"bulk-read 1036800 fail", "write 6 0"}));

    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    trace_.Clear();
    EXPECT_EQ(CamClose(), CAM_OK);
    // The reader may not have begun its read yet: then it sees the stop first.
    Lines lines = trace_.Lines();
    if (lines.size() == 4) {
        EXPECT_EQ(lines.front(), "bulk-read 1036800 fail");
        lines.erase(lines.begin());
    }
    EXPECT_EQ(lines, (Lines{"write 6 0", "write 6 0", "write 23 0"}));
}

}  // namespace
