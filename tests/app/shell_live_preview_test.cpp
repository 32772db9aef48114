// The live loop: the first tick builds the display, each later tick fetches one frame straight
// into the display's bitmap, and a failed fetch is reported once and freezes the picture.
#include "resources/Resources.h"
#include "shell/CDisplayWindow.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pictavo {
namespace {

using test::Station;
using test::ShownBox;

const std::string kFeedFailure = "Failure in video feed. Close and check connections";

long CountLines(const test::RecordingCamera& camera, const std::string& line) {
    return std::count(camera.Transcript().begin(), camera.Transcript().end(), line);
}

class LivePreview : public ::testing::Test {
protected:
    void Start() { station.Start(); }
    Station station;
};

TEST_F(LivePreview, FirstTickBuildsTheDisplayAndSecondTickShowsTheFirstFrame) {
    Start();
    auto& dialog = station.dialog;
    EXPECT_EQ(dialog.Timers().Period(1), 20);

    dialog.OnTimer(1);
    EXPECT_TRUE(station.camera.Transcript().empty()) << "the first tick fetches no frame";
    QWidget* display = dialog.GetDlgItem(IDC_DISPLAY);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display, &dialog.Display());
    EXPECT_EQ(display->geometry(), QRect(0, 0, 1080, 1440));
    EXPECT_EQ(display->windowTitle(), "ChildCaptureWindow");
    const BitmapInfoHeader& header = dialog.Display().FrameHeader();
    EXPECT_EQ(std::tuple(header.biSize, header.biWidth, header.biHeight, header.biPlanes, header.biBitCount,
                         header.biCompression, header.biSizeImage),
              std::tuple(40u, 540, 960, uint16_t{1}, uint16_t{24}, 0u, 0u));
    EXPECT_EQ(dialog.Timers().Period(1), 25);

    dialog.OnTimer(1);
    EXPECT_EQ(station.camera.Transcript(), std::vector<std::string>{"image 1555200"});
    EXPECT_EQ(dialog.Timers().Period(1), 25);
    EXPECT_TRUE(station.prompter.boxes.empty());
}

TEST_F(LivePreview, TheDisplayShowsTheCentredCropOfTheFrameAtOneToOne) {
    station.Start({{"CropWidth", 476}, {"CropHeight", 635}});
    auto& dialog = station.dialog;
    dialog.OnTimer(1);
    dialog.OnTimer(1);
    const QImage screen = dialog.Display().grab().toImage();  // paints the window as the screen would

    // Past the picture the window shows the dialog's background.
    const QRgb background = dialog.palette().window().color().rgb();
    EXPECT_EQ(screen.pixel(476, 0), background);
    EXPECT_EQ(screen.pixel(0, 635), background);
    EXPECT_EQ(screen.pixel(900, 1200), background);
    const auto corner = test::CoordinateColour(32, 162);
    EXPECT_EQ(screen.pixel(0, 0), qRgb(corner[2], corner[1], corner[0]));

    const QImage& shown = dialog.Display().ShownPicture();
    ASSERT_EQ(shown.size(), QSize(476, 635));
    // The frame part from (32, 162) to (508, 797), top row first.
    for (auto [x, y] : {std::pair{0, 0}, {475, 0}, {0, 634}, {475, 634}, {200, 300}}) {
        const auto colour = test::CoordinateColour(32 + x, 162 + y);
        EXPECT_EQ(shown.pixel(x, y), qRgb(colour[2], colour[1], colour[0])) << x << "," << y;
    }

    // RotationAngle 1 centres the full crop on a 480 x 640 picture: the copy starts 30 columns left
    // of and 40 rows above the frame, so the frame's corner is shown at (30, 40) and nothing above
    // or left of it.
    Station rotatedStation;
    rotatedStation.Start({{"RotationAngle", 1}});
    rotatedStation.dialog.OnTimer(1);
    rotatedStation.dialog.OnTimer(1);
    rotatedStation.dialog.Display().grab();
    const QImage& rotated = rotatedStation.dialog.Display().ShownPicture();
    ASSERT_EQ(rotated.size(), QSize(540, 720));
    EXPECT_EQ(rotated.pixel(29, 100), qRgb(0, 0, 0));
    EXPECT_EQ(rotated.pixel(100, 39), qRgb(0, 0, 0));
    for (auto [x, y] : {std::pair{30, 40}, {539, 719}, {300, 400}}) {
        const auto colour = test::CoordinateColour(x - 30, y - 40);
        EXPECT_EQ(rotated.pixel(x, y), qRgb(colour[2], colour[1], colour[0])) << x << "," << y;
    }
}

// Rows are copied sixteen or four pixels at a time with the rest one by one: every pixel of a
// picture of each width lands where it belongs, whatever the split and the starting column.
TEST_F(LivePreview, EveryWidthOfThePictureShowsEveryPixel) {
    Start();
    auto& dialog = station.dialog;
    dialog.OnTimer(1);
    dialog.OnTimer(1);
    CDisplayWindow& display = dialog.Display();
    for (const int width : {1, 3, 5, 6, 7, 15, 16, 17, 21, 22, 23, 33, 38, 538, 539, 540}) {
        for (const int left : {0, 1, 540 - width}) {
            if (left + width > 540) continue;
            display.SetBlitSize(width, 3);
            display.SetSourceOrigin(left, 957);
            display.grab();
            const QImage& shown = display.ShownPicture();
            ASSERT_EQ(shown.size(), QSize(width, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto colour = test::CoordinateColour(left + x, 957 + y);
                    ASSERT_EQ(shown.pixel(x, y), qRgb(colour[2], colour[1], colour[0]))
                        << "width " << width << " from " << left << ": " << x << "," << y;
                }
        }
    }
}

TEST_F(LivePreview, AFailedFetchIsShownOnceAndFreezesThePicture) {
    Start();
    station.camera.imageResult = 1;
    // Real timers: the loop would keep ticking if the failure did not stop it.
    test::RunEventsFor(400);
    EXPECT_EQ(station.prompter.boxes, (std::vector<ShownBox>{{kFeedFailure, "Error 0", false}}));
    EXPECT_EQ(CountLines(station.camera, "image 1555200"), 1);
    EXPECT_FALSE(station.dialog.Timers().IsRunning(1));
    EXPECT_FALSE(station.dialog.Timers().IsRunning(2));
}

TEST_F(LivePreview, AFrameBitmapThatCannotBeMadeIsReportedOnceAndNothingIsFetched) {
    station.dialog.Display().SetPixelAllocator([](std::size_t) { return std::unique_ptr<uint8_t[]>(); });
    Start();
    test::RunEventsFor(300);
    EXPECT_EQ(station.prompter.boxes, (std::vector<ShownBox>{{kFeedFailure, "Error 0", false}}));
    EXPECT_EQ(CountLines(station.camera, "image 1555200"), 0);
    EXPECT_FALSE(station.dialog.Timers().IsRunning(1));
}

TEST_F(LivePreview, StopAndRestartTheLiveLoop) {
    Start();
    auto& dialog = station.dialog;
    dialog.StopLivePreview();
    EXPECT_FALSE(dialog.Timers().IsRunning(1));
    dialog.PauseLivePreview();
    station.camera.ClearTranscript();

    dialog.RestartLivePreview();
    using namespace test::expect;
    EXPECT_EQ(station.camera.Transcript(), test::Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED),
                                                     Set(CAM_CTL_OUTPUT_WIDTH, 540), Set(CAM_CTL_OUTPUT_HEIGHT, 960),
                                                     Set(CAM_CTL_WINDOW_WIDTH, 540), Set(CAM_CTL_WINDOW_HEIGHT, 960),
                                                     Set(CAM_CTL_OFFSET_X, 0), Set(CAM_CTL_OFFSET_Y, 0),
                                                     Set(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24),
                                                     Set(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS)));
    EXPECT_EQ(dialog.Timers().Period(1), 25);
    station.camera.ClearTranscript();
    dialog.OnTimer(1);
    dialog.OnTimer(1);
    EXPECT_EQ(station.camera.Transcript(), std::vector<std::string>{"image 1555200"}) << "live again, not paused";
}

TEST_F(LivePreview, WhilePausedTheLiveTimerFetchesNoFrame) {
    Start();
    station.dialog.OnTimer(1);
    station.dialog.PauseLivePreview();
    station.camera.ClearTranscript();
    station.dialog.OnTimer(1);
    EXPECT_EQ(station.camera.Transcript(), test::expect::Wait(10));
    EXPECT_FALSE(station.dialog.Timers().IsRunning(1));
    EXPECT_EQ(station.dialog.Timers().Period(2), 500);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
