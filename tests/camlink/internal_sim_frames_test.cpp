// The emulated camera's frames as its link reads them: sizes by registers 27 and 28, continuous
// pacing and on-demand reads, the scenes, and the frame faults.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <jpeglib.h>  // the Windows build reads PPM pictures only
#endif

#include "internal_sim_support.h"
#include "sim/scene.h"

namespace {

using namespace sim_test;
using namespace std::chrono_literals;

struct Streaming : OpenCamera {
    explicit Streaming(const std::string& knobs, uint16_t mode = 2, uint16_t width = 960, uint16_t height = 540,
                       camlink::usb::LinkKind kind = camlink::usb::LinkKind::WinUsb)
        : OpenCamera(knobs, kind), frame(size_t{width} * height * 2) {
        EXPECT_TRUE(Write(27, width) && Write(28, height) && Write(6, mode));
    }
    // One frame read into the frame buffer; the bytes transferred, or -1 when the read failed.
    int64_t ReadFrame() {
        uint32_t n = 0;
        return link->ReadFrame(frame.data(), uint32_t(frame.size()), &n, std::nullopt) ? int64_t{n} : -1;
    }
    std::vector<uint8_t> frame;
};

TEST(SimFrames, SizeFollowsRegisters27And28) {
    for (auto [w, h] : {std::pair{960, 540}, {1920, 1080}}) {
        Streaming cam("pattern=bars", 2, uint16_t(w), uint16_t(h));
        cam.frame.resize(cam.frame.size() + 100);
        EXPECT_EQ(cam.ReadFrame(), w * h * 2) << "a larger buffer gets one frame";
        std::vector<uint8_t> small(1000);
        uint32_t n = 0;
        EXPECT_TRUE(cam.link->ReadFrame(small.data(), 1000, &n, std::nullopt));
        EXPECT_EQ(n, 1000u) << "a smaller buffer gets what fits";
        EXPECT_EQ(0, std::memcmp(small.data(), cam.frame.data(), 1000));
    }
    Streaming odd("", 2, 961, 540);
    EXPECT_EQ(odd.ReadFrame(), -1) << "a size the sensor cannot read out";
}

TEST(SimFrames, SolidAndBarsArePackedYuv) {
    Streaming solid("pattern=solid:81:90:240", 2, 64, 4);
    ASSERT_EQ(solid.ReadFrame(), 64 * 4 * 2);
    for (size_t i = 0; i < solid.frame.size(); i += 4) {
        ASSERT_EQ(solid.frame[i], 81);
        ASSERT_EQ(solid.frame[i + 1], 90);
        ASSERT_EQ(solid.frame[i + 2], 81);
        ASSERT_EQ(solid.frame[i + 3], 240);
    }
    // Bars run across the upright picture, that is down the landscape frame: the first raw row is
    // the leftmost bar (white) for its upper three quarters, which lie at the row's far end.
    Streaming bars("pattern=bars,serial=B", 2, 64, 16);
    ASSERT_EQ(bars.ReadFrame(), 64 * 16 * 2);
    EXPECT_EQ(bars.frame[(64 - 2) * 2], 235) << "upper picture, first column: white";
    EXPECT_EQ(bars.frame[0], 16) << "lower picture, first column: black";
    EXPECT_EQ(bars.frame[(15 * 64 + 62) * 2], 16) << "upper picture, last column: black";
}

TEST(SimFrames, StaticScenesRepeatPortraitLives) {
    for (const char* pattern : {"bars", "solid:1:2:3"}) {
        Streaming cam(std::string("pattern=") + pattern);
        ASSERT_GT(cam.ReadFrame(), 0);
        auto first = cam.frame;
        cam.Command(23);  // zooming changes nothing in a static scene
        std::this_thread::sleep_for(20ms);
        ASSERT_GT(cam.ReadFrame(), 0);
        EXPECT_EQ(first, cam.frame) << pattern;
    }
    Streaming portrait("");
    ASSERT_GT(portrait.ReadFrame(), 0);
    auto first = portrait.frame;
    ASSERT_GT(portrait.ReadFrame(), 0);
    EXPECT_NE(first, portrait.frame) << "the marker moves from frame to frame";
}

// Mean luma and mean |V - 128| of a frame: brightness and red-cyan saturation.
std::pair<double, double> LumaAndChroma(const std::vector<uint8_t>& f) {
    double y = 0, c = 0;
    for (size_t i = 0; i < f.size(); i += 4) {
        y += f[i] + f[i + 2];
        c += std::abs(f[i + 3] - 128);
    }
    return {y / (f.size() / 2), c / (f.size() / 4)};
}

TEST(SimFrames, PortraitReactsToTheCamera) {
    Streaming cam("fps=0");
    ASSERT_GT(cam.ReadFrame(), 0);
    const auto [luma, chroma] = LumaAndChroma(cam.frame);
    auto base = cam.frame;

    cam.Command(53);  // iris wide open
    ASSERT_GT(cam.ReadFrame(), 0);
    EXPECT_GT(LumaAndChroma(cam.frame).first, luma + 10);
    cam.Command(47);  // back to the middle

    cam.Command(31, 0);  // no colour
    ASSERT_GT(cam.ReadFrame(), 0);
    EXPECT_LT(LumaAndChroma(cam.frame).second, 1.0);
    cam.Command(31, 4);
    ASSERT_GT(cam.ReadFrame(), 0);
    EXPECT_GT(LumaAndChroma(cam.frame).second, chroma * 1.5);
    cam.Command(31, 2);

    cam.Command(12);
    cam.Command(142, 200);  // far more red than the room light needs
    ASSERT_GT(cam.ReadFrame(), 0);
    double redder = 0, before = 0;
    for (size_t i = 3; i < base.size(); i += 4) {
        redder += cam.frame[i];
        before += base[i];
    }
    EXPECT_GT(redder, before * 1.05);

}

TEST(SimFrames, PortraitScalesWithZoomAndBrightensWithFlash) {
    auto scene = sim::MakePortraitScene();
    auto render = [&](sim::SceneInputs in) {
        std::vector<uint8_t> f(960 * 540 * 2);
        scene->Render(in, 960, 540, f);
        return f;
    };
    sim::SceneInputs wide;
    auto tele = wide;
    tele.zoom = 1;
    // Along the picture's vertical centre line (the middle raw row), count the reddish skin pixels
    // (the backdrop and the shirt are bluish): the face grows with the zoom.
    auto skin = [](const std::vector<uint8_t>& f) {
        int count = 0;
        for (size_t x = 0; x < 960; x += 2) count += f[(270 * 960 + x) * 2 + 3] > 140;
        return count;
    };
    EXPECT_GT(skin(render(tele)), skin(render(wide)) * 3 / 2);

    auto flash = wide;
    flash.flash = true;
    flash.redGain = 213;  // the flash preset gains keep the flash picture neutral
    flash.blueGain = 51;
    wide.redGain = 111;
    wide.blueGain = 160;
    EXPECT_GT(LumaAndChroma(render(flash)).first, LumaAndChroma(render(wide)).first + 5);
}

TEST(SimFrames, PortraitStandsUprightAfterTheQuarterTurn) {
    // The head is in the upper part of the upright picture, which is the right-hand part of the
    // landscape rows; the shirt is at its bottom, the left-hand part. Sample the middle row (the
    // picture's vertical centre line).
    Streaming cam("", 2, 960, 540);
    ASSERT_GT(cam.ReadFrame(), 0);
    const uint8_t* middle = &cam.frame[270 * 960 * 2];
    const int headY = middle[(960 - 1 - 960 * 36 / 100) * 2];  // upright row at 36 %: the face
    const int shirtY = middle[(960 - 1 - 960 * 95 / 100) * 2];  // upright row at 95 %: the shirt
    EXPECT_GT(headY, shirtY + 40) << "skin is much lighter than the dark shirt";
}

TEST(SimFrames, ContinuousStreamIsPacedAtFps) {
    Streaming cam("fps=50", 1, 64, 8);
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < 300ms) {
        ASSERT_EQ(cam.ReadFrame(), 64 * 8 * 2);
        ++frames;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(frames, elapsed * 50 + 1) << "never more frames than the rate gives";
    EXPECT_GE(frames, 2);
}

TEST(SimFrames, ReadsWaitUntilStartedOrAborted) {
    Streaming cam("fps=0", 0, 64, 8);
    std::atomic<int64_t> result{-2};
    std::thread reader([&] { result = cam.ReadFrame(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result, -2) << "no stream: the read waits";
    ASSERT_TRUE(cam.Write(6, 2));
    reader.join();
    EXPECT_EQ(result, 64 * 8 * 2) << "the stream start delivers";

    // An abort ends a waiting read; the next read waits again.
    Streaming none("frames=none,serial=N", 1, 64, 8);
    for (int round = 0; round < 2; ++round) {
        result = -2;
        std::thread waiting([&] { result = none.ReadFrame(); });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(result, -2);
        none.link->AbortRead();
        waiting.join();
        EXPECT_EQ(result, -1);
    }
}

TEST(SimFrames, ShortFailingAndUnplugging) {
    Streaming shortReads("short-read=100,fps=0", 1, 64, 8);
    EXPECT_EQ(shortReads.ReadFrame(), 100);
    EXPECT_EQ(shortReads.ReadFrame(), 100);

    Streaming failing("fail-reads=2,serial=F", 2, 64, 8);
    EXPECT_EQ(failing.ReadFrame(), -1);
    EXPECT_EQ(failing.ReadFrame(), -1);
    EXPECT_EQ(failing.ReadFrame(), 64 * 8 * 2);

    Streaming unplugging("unplug-after=2,serial=U", 2, 64, 8);
    EXPECT_EQ(unplugging.ReadFrame(), 64 * 8 * 2);
    EXPECT_TRUE(unplugging.Read(26).has_value());
    EXPECT_EQ(unplugging.ReadFrame(), 64 * 8 * 2);
    EXPECT_EQ(unplugging.ReadFrame(), -1);
    EXPECT_FALSE(unplugging.Read(26).has_value());
    EXPECT_FALSE(unplugging.Write(26, 1));
    unplugging.link.reset();
    EXPECT_FALSE(unplugging.bus->OpenCamera(sim::InterfaceClass(1), camlink::usb::LinkKind::WinUsb,
                                            unplugging.identity));
}

TEST(SimFrames, DriverKindReadsFramesAlike) {
    Streaming cam("pattern=solid:50:60:70", 2, 64, 8, camlink::usb::LinkKind::VendorDriver);
    ASSERT_EQ(cam.ReadFrame(), 64 * 8 * 2);
    EXPECT_EQ(cam.frame[3], 70);
}

#ifndef _WIN32
// A 16 x 16 JPEG, red on the left half and blue on the right.
void WriteJpeg(const std::string& path) {
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < 16 * 16; ++i) rgb[i * 3 + (i % 16 < 8 ? 0 : 2)] = 255;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    jpeg_stdio_dest(&info, file);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (JSAMPROW row = rgb.data(); info.next_scanline < 16; row += 16 * 3) jpeg_write_scanlines(&info, &row, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}
#endif

TEST(SimFrames, ImageFileScenes) {
    const std::string path = testing::TempDir() + "sim_scene.ppm";
    {
        std::ofstream ppm(path, std::ios::binary);
        ppm << "P6\n# two by one\n2 1\n255\n";
        ppm.put(char(255)).put(0).put(0).put(0).put(0).put(char(255));  // red, blue
    }
#ifdef _WIN32
    const std::vector<std::string> pictures = {path};
#else
    const std::string jpeg = testing::TempDir() + "sim_scene.jpg";
    WriteJpeg(jpeg);
    const std::vector<std::string> pictures = {path, jpeg};
#endif
    for (const auto& picture : pictures) {
        Streaming cam("pattern=image:" + picture, 2, 64, 8);
        ASSERT_EQ(cam.ReadFrame(), 64 * 8 * 2);
        // The left half of the upright picture (the first raw rows) is red, the right half blue.
        EXPECT_GT(cam.frame[3], 180) << picture << ": red, high V";
        EXPECT_GT(cam.frame[(7 * 64) * 2 + 1], 180) << picture << ": blue, high U";
    }

    const std::string bad = testing::TempDir() + "sim_scene_bad.ppm";
    std::ofstream(bad) << "P6\n2 1\n255\n";  // no pixels
    std::string error;
    auto knobs = sim::ParseSimKnobs("pattern=image:" + bad, &error);
    ASSERT_TRUE(knobs);
    EXPECT_FALSE(sim::VirtualBus::Create(*knobs, &error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
    for (const auto& picture : pictures) std::remove(picture.c_str());
    std::remove(bad.c_str());
}

}  // namespace

TEST(SimFrames, ImageSceneFollowsZoomIrisAndFlash) {
    // A mid-grey square in the middle third of an 9 x 9 black picture.
    const std::string path = testing::TempDir() + "sim_scene_zoom.ppm";
    {
        std::ofstream ppm(path, std::ios::binary);
        ppm << "P6\n9 9\n255\n";
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c) ppm.put(char(x >= 3 && x < 6 && y >= 3 && y < 6 ? 128 : 0));
    }
    sim::PatternKnob pattern;
    pattern.kind = sim::PatternKnob::Kind::Image;
    pattern.path = path;
    std::string error;
    auto scene = sim::MakeScene(pattern, &error);
    ASSERT_TRUE(scene) << error;
    EXPECT_TRUE(scene->FollowsInputs());
    EXPECT_FALSE(scene->Animated()) << "no marker over a photograph";
    auto render = [&](sim::SceneInputs in) {
        std::vector<uint8_t> f(180 * 180 * 2);
        scene->Render(in, 180, 180, f);
        return f;
    };
    // Share of the luma samples lit by the square, and their brightness.
    auto square = [](const std::vector<uint8_t>& f) {
        int lit = 0;
        double level = 0;
        for (size_t i = 0; i < f.size(); i += 2) {
            if (f[i] > 40) {
                ++lit;
                level += f[i];
            }
        }
        return std::pair{lit / double(f.size() / 2), lit ? level / lit : 0.0};
    };
    const sim::SceneInputs wide;  // iris 7, no flash: the file's own values
    const auto [wideShare, wideLevel] = square(render(wide));
    EXPECT_NEAR(wideShare, 1.0 / 9, 0.02);
    EXPECT_NEAR(wideLevel, sim::ToYuv(128, 128, 128).y, 1);
    sim::SceneInputs tele = wide;
    tele.zoom = 1;  // 2.2 times larger about the centre
    EXPECT_NEAR(square(render(tele)).first, 2.2 * 2.2 / 9, 0.03);
    sim::SceneInputs open = wide;
    open.iris = 13;
    EXPECT_GT(square(render(open)).second, wideLevel + 20);
    sim::SceneInputs flash = wide;
    flash.flash = true;
    EXPECT_GT(square(render(flash)).second, wideLevel + 5);
    std::remove(path.c_str());
}
