// The webcam beneath the firmware model, on real GStreamer pipelines standing in for the device:
// frame sizes and formats, the portrait cut and its orientation, digital zoom and gains, the
// newest frame, and the failures (busy, gone, stopped, unplugged).
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "internal_webcam_support.h"
#include "test_support.h"

namespace {

using namespace webcam_test;
using namespace std::chrono_literals;

struct Rgb8 {
    uint8_t r, g, b;
};

// A 640 x 480 photograph: red at the sides (outside the centre 270 columns, which the portrait
// keeps), grey inside, darker in the top half than in the bottom half, a white square of 80 in the
// middle.
std::string WritePhotograph(const std::string& folder) {
    const std::string path = folder + "/photo.jpg";
    constexpr int kWidth = 640, kHeight = 480;
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Rgb8 c = y < kHeight / 2 ? Rgb8{60, 60, 60} : Rgb8{200, 200, 200};
            if (x < 185 || x >= 455) c = {220, 0, 0};
            if (std::abs(x - 320) < 40 && std::abs(y - 240) < 40) c = {255, 255, 255};
            std::copy_n(&c.r, 3, &pixels[(y * kWidth + x) * 3]);
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return "";
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[info.next_scanline * kWidth * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

std::string StillSource(const std::string& path) {
    return "filesrc location=" + path + " ! decodebin ! imagefreeze is-live=true ! video/x-raw,framerate=30/1";
}

struct FrameStats {
    double meanY = 0, meanV = 0;
    double whiteShare = 0;  // luma above 220
    double redShare = 0;    // V above 170
};

FrameStats Stats(const std::vector<uint8_t>& frame) {
    FrameStats s;
    size_t pairs = frame.size() / 4, white = 0, red = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        s.meanY += frame[i] + frame[i + 2];
        s.meanV += frame[i + 3];
        white += (frame[i] > 220) + (frame[i + 2] > 220);
        red += frame[i + 3] > 170;
    }
    s.meanY /= 2.0 * pairs;
    s.meanV /= pairs;
    s.whiteShare = white / (2.0 * pairs);
    s.redShare = double(red) / pairs;
    return s;
}

// Mean luma of the columns [x0, x1) of the raw frame.
double ColumnsLuma(const std::vector<uint8_t>& frame, uint32_t width, uint32_t x0, uint32_t x1) {
    const uint32_t height = uint32_t(frame.size() / 2 / width);
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += frame[(size_t{y} * width + x) * 2];
    return sum / (double(height) * (x1 - x0));
}

TEST(WebcamFrames, EachSourceFormatGivesTheStreamSize) {
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"raw I420 640x480", TestSource(640, 480)},
        {"raw YUY2 1280x720", TestSource(1280, 720, "YUY2")},
        {"raw RGB 320x240", TestSource(320, 240, "RGB")},
        {"MJPEG 640x480", TestSource(640, 480, "jpeg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebcamCamera cam(c.source);
        ASSERT_TRUE(cam.Open());
        for (auto [mode, w, h] : {std::tuple{1, 960, 540}, {2, 1920, 1080}, {1, 960, 540}}) {
            ASSERT_TRUE(cam.Write(6, 0));
            ASSERT_TRUE(cam.Stream(uint16_t(mode), uint16_t(w), uint16_t(h)));
            EXPECT_EQ(cam.ReadFrame(), int64_t{w} * h * 2) << w << "x" << h;
            EXPECT_GT(Stats(cam.frame).meanY, 10) << "a picture, not an empty buffer";
        }
    }
}

class StillPhotograph : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = camlink_test::MakeTempFolder("webcam-photo-");
        photo_ = WritePhotograph(folder_);
        ASSERT_FALSE(photo_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_, photo_;
};

// The portrait is the photograph's centre (no red sides), upright after the library's quarter
// turn counter-clockwise: the photograph's top is at the right-hand end of the raw rows.
TEST_F(StillPhotograph, PortraitCentreTurnedClockwise) {
    WebcamCamera cam(StillSource(photo_));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(1, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    EXPECT_LT(Stats(cam.frame).redShare, 0.01);
    const double topOfPicture = ColumnsLuma(cam.frame, 960, 900, 960);
    const double bottomOfPicture = ColumnsLuma(cam.frame, 960, 0, 60);
    EXPECT_LT(topOfPicture, 90);
    EXPECT_GT(bottomOfPicture, 170);

    // Live and capture sizes in turn, as the station takes pictures: the still source keeps going.
    for (int i = 0; i < 4; ++i) {
        const uint16_t w = i % 2 ? 960 : 1920, h = i % 2 ? 540 : 1080;
        ASSERT_TRUE(cam.Write(6, 0));
        ASSERT_TRUE(cam.Stream(i % 2 ? 1 : 2, w, h));
        ASSERT_EQ(cam.ReadFrame(), int64_t{w} * h * 2) << w;
        EXPECT_LT(ColumnsLuma(cam.frame, w, w - w / 16, w), 90) << w;
    }
}

// Without a zoom control of the camera the zoom positions cut the centre: full zoom in shows
// mostly the white square. Cameras without gains get them on the frames once white balance is held;
// the iris steps make the picture darker.
TEST_F(StillPhotograph, DigitalZoomAndColourFollowTheFirmware) {
    WebcamCamera cam(StillSource(photo_));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(1, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    const FrameStats wide = Stats(cam.frame);
    EXPECT_LT(wide.whiteShare, 0.1);

    ASSERT_TRUE(cam.Command(CMD_SET_ZOOM, 4000));
    std::this_thread::sleep_for(1800ms);  // the motor's fast drive over the whole range
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);  // the crop reaches the frames
    EXPECT_GT(Stats(cam.frame).whiteShare, 0.5);

    ASSERT_TRUE(cam.Command(CMD_SET_ZOOM, 0));
    std::this_thread::sleep_for(1800ms);
    ASSERT_TRUE(cam.Command(CMD_WB_HOLD));
    ASSERT_TRUE(cam.Command(CMD_SET_RED_GAIN, 230));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    const FrameStats warm = Stats(cam.frame);
    EXPECT_GT(warm.meanV, wide.meanV + 10) << "red gain above 128 on held white balance";

    ASSERT_TRUE(cam.Command(CMD_WB_AUTO));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(cam.Command(CMD_IRIS_DARKER));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    const FrameStats dark = Stats(cam.frame);
    EXPECT_NEAR(dark.meanV, wide.meanV, 3) << "automatic balance: the camera's own colour";
    EXPECT_LT(dark.meanY, wide.meanY - 15);
}

// There is no flash: while the firmware has it armed for a capture, the flash colour commands leave
// the picture's colour as the live picture had it.
TEST_F(StillPhotograph, ArmedFlashKeepsTheLiveColour) {
    WebcamCamera cam(StillSource(photo_));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(2, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    const FrameStats live = Stats(cam.frame);
    EXPECT_EQ(cam.Read(68), 0) << "no flash ready";
    ASSERT_TRUE(cam.Write(53, 2));
    ASSERT_TRUE(cam.Command(CMD_WB_MODE2) && cam.Command(CMD_WB_HOLD) && cam.Command(CMD_SET_RED_GAIN, 230));
    ASSERT_TRUE(cam.Stream(2, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    EXPECT_NEAR(Stats(cam.frame).meanV, live.meanV, 1);
    ASSERT_TRUE(cam.Write(53, 0));
    ASSERT_TRUE(cam.Stream(2, 960, 540));
    ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
    EXPECT_GT(Stats(cam.frame).meanV, live.meanV + 10) << "the held gains apply once the flash is off";
}

// Each read gives a frame taken after the previous one: the moving test picture differs between
// two reads.
TEST(WebcamFrames, EachReadGetsANewFrame) {
    WebcamCamera cam(TestSource(320, 240));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(1, 960, 540));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
        const std::vector<uint8_t> previous = cam.frame;
        ASSERT_EQ(cam.ReadFrame(), 960 * 540 * 2);
        EXPECT_NE(previous, cam.frame);
    }
}

// Holds a UDP port, so that a source on it cannot start: another program has the camera.
struct HeldPort {
    HeldPort() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd); }
    int fd;
    int port = 0;
};

TEST(WebcamFailures, ACameraThatCannotStartIsNotOpenedAndSaysWhy) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    struct Case {
        const char* name;
        std::string source;
        const char* reason;
    };
    const Case cases[] = {
        {"busy", "udpsrc address=127.0.0.1 reuse=false port=" + std::to_string(held.port) +
                     " ! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", "cannot start"},
        {"unplugged", "v4l2src device=/dev/video-unplugged", "cannot start"},
        {"not a source", "no-such-element", "cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        WebcamCamera cam(c.source);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(cam.Open());
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

// A source that stops delivering leaves reads waiting until they are aborted (the library's time
// limit does that); the camera is still there.
TEST(WebcamFailures, SourceThatStopsDeliveringLeavesReadsToTheirLimit) {
    WebcamCamera cam(TestSource(320, 240, "I420", "num-buffers=5"));
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream(1, 960, 540));
    int delivered = 0;
    std::thread abort([&] {
        std::this_thread::sleep_for(800ms);
        cam.link->AbortRead();
    });
    while (cam.ReadFrame() > 0) ++delivered;
    abort.join();
    EXPECT_LE(delivered, 5);
    EXPECT_TRUE(cam.Read(8).has_value()) << "control requests still work";
}

// An error in mid-stream (the camera unplugged) makes pending and later reads fail at once and the
// camera leave the bus: control requests fail and it cannot be opened.
TEST(WebcamFailures, ErrorInMidStreamIsAnUnplug) {
    testing::internal::CaptureStderr();
    WebcamCamera cam(TestSource(320, 240) + " ! identity error-after=30");
    ASSERT_TRUE(cam.Open());
    cam.Stream(1, 960, 540);  // frames flow from the open: on a slow machine the error may come first
    int delivered = 0;
    while (cam.ReadFrame() > 0) ++delivered;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(delivered, 30);
    EXPECT_EQ(cam.ReadFrame(), -1);
    EXPECT_FALSE(cam.Read(8).has_value());
    EXPECT_FALSE(cam.bus->OpenCamera(sim::InterfaceClass(1), usb::LinkKind::WinUsb, cam.identity));
    EXPECT_NE(said.find("webcam stopped"), std::string::npos) << said;
}

}  // namespace
