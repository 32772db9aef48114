// The capture on the main window, as exact transcripts of the camera calls and waits (flash off
// and on, review off and on), with the host told after every delivery and never after
// "Don't Save"; the review's controls, the correction sliders and "Default", the lock, and the
// full-image view with the close box and minimise bringing the review back.
#include "capture/ReviewPicture.h"
#include "dialogs/CMyPropSheet.h"
#include "resources/AdjustResources.h"
#include "resources/Resources.h"
#include "support/Station.h"
#include "support/FakeFolder.h"
#include "support/ImageFiles.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QLabel>
#include <QSlider>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <QMouseEvent>
#include <QWindow>

namespace pictavo {
namespace {

using namespace test::expect;
using test::Seq;
using Lines = std::vector<std::string>;

constexpr int kFrameWidth = 1080, kFrameHeight = 1920;

// The capture frame's colour at picture column x, row y (from the top): blue, green, red.
std::array<uint8_t, 3> FrameColour(int x, int y) {
    return {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y), static_cast<uint8_t>(100 + (x + y) % 50)};
}

// The station on doubles with drive C in a test folder and a host window in this process that
// writes each notification into the camera transcript, so its place among the calls shows.
struct CaptureStation {
    test::FakeFolder folder;
    test::ScopedEnv windows{"PICTAVO_WINDOWS_DIR", (folder / "windows").string()};
    test::ScopedEnv driveC{"PICTAVO_DRIVE_C", folder.Path().string()};
    test::FakeClock clock;
    test::ScriptedPrompter prompter;
    test::RecordingBeeper beeper;
    test::RecordingProcessExit processExit;
    RegistryHive hive{folder / "registry.reg"};
    test::RecordingCamera camera{&clock, &prompter, &beeper};
    test::FramePaintingCamera frameCamera{camera, kFrameWidth, kFrameHeight, FrameColour};
    StationServices services{frameCamera, camera.clock(), camera.prompter(), camera.beeper(), processExit, hive};
    CPIXSTA01Dlg dialog{services};
    Lines notifications;
    std::function<void(uint32_t message)> onNotify;  // the host's answer, before it replies
    std::unique_ptr<WindowEndpoint> host = WindowEndpoint::Create("test host", [this](const WindowMessage& m) {
        // Recorded as a transcript line through the prompter's box, in order with the calls.
        camera.prompter().MessageBox("notify " + std::to_string(m.message), "host");
        if (onNotify) onNotify(m.message);
        return int64_t{0};
    });
};

Lines Notify() { return Box("notify 1324", "host"); }

Lines PreviewStream() {
    return Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED), Set(CAM_CTL_OUTPUT_WIDTH, 540),
               Set(CAM_CTL_OUTPUT_HEIGHT, 960), Set(CAM_CTL_WINDOW_WIDTH, 540), Set(CAM_CTL_WINDOW_HEIGHT, 960),
               Set(CAM_CTL_OFFSET_X, 0), Set(CAM_CTL_OFFSET_Y, 0), Set(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24),
               Set(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS));
}
Lines CaptureStream() {
    return Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED), Set(CAM_CTL_OUTPUT_WIDTH, 1080),
               Set(CAM_CTL_OUTPUT_HEIGHT, 1920), Set(CAM_CTL_WINDOW_WIDTH, 1080), Set(CAM_CTL_WINDOW_HEIGHT, 1920),
               Set(CAM_CTL_OFFSET_X, 0), Set(CAM_CTL_OFFSET_Y, 0), Set(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24),
               Set(CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND));
}
// A status wait that the camera satisfies at the first query.
Lines Status(int query, int value) { return Seq(Command(query), Read(CAM_CTL_PARAMETER, value)); }

// With the default settings: flash level 17 (gain preset 1, iris code 49, status 13), flash chroma
// 2, flash sharpness 7, fluorescent correction at step 3 (red 215 - 1, blue 51 + 5).
Lines FlashPresetAndColour(int redGain, int blueGain) {
    return Seq(Command(CMD_WB_MODE2), Status(CMD_READ_WB, 2), Command(CMD_READ_RED_GAIN),
               Read(CAM_CTL_PARAMETER, redGain), Command(CMD_READ_BLUE_GAIN), Read(CAM_CTL_SECOND_ANSWER, blueGain),
               Command(CMD_WB_HOLD), Status(CMD_READ_WB, 5), Command(CMD_FOCUS_MANUAL), Status(CMD_READ_FOCUS, 3),
               Command(CMD_AE_MANUAL), Status(CMD_READ_AE, 3), Command(CMD_SHUTTER_FLASH),
               Status(CMD_READ_SHUTTER, 5), Command(CMD_GAIN_PRESET1), Status(CMD_READ_GAIN, 1), Param(2),
               Command(CMD_SET_CHROMA), Command(CMD_IRIS_POS_BASE + 9), Status(CMD_READ_IRIS, 13),
               Param(7), Command(CMD_SET_SHARPNESS), Status(CMD_READ_APERTURE, 7),
               // the flash colour
               Command(CMD_WB_HOLD), Status(CMD_READ_WB, 5), Param(214), Wait(50), Command(CMD_SET_RED_GAIN), Wait(50),
               Param(56), Wait(50),
               Command(CMD_SET_BLUE_GAIN), Wait(100), Param(2), Wait(50), Command(CMD_SET_COLOUR2));
}
// Back to the live colour (automatic white balance, chroma 4, sharpness 10).
Lines ResumeLive() {
    return Seq(Command(CMD_READY_QUERY), Wait(100), Wait(25), Command(CMD_WB_HOLD), Status(CMD_READ_WB, 5), Param(4),
               Command(CMD_SET_CHROMA), Status(CMD_READ_CHROMA, 4),
               Param(10), Command(CMD_SET_SHARPNESS), Status(CMD_READ_APERTURE, 10), Command(CMD_WB_AUTO),
               Status(CMD_READ_WB, 0));
}

using Stored = std::vector<std::pair<const char*, int>>;

class Capture : public ::testing::Test {
protected:
    // Starts the station with the values in its store (the fixed file name, C:\Tresno USB.BMP for
    // a BMP, among them), lets a host register (message 1224 through the station's window), and
    // chooses the capture type on the Adjust sheet, as the operator would after the registration
    // made it the clipboard.
    void Start(const Stored& stored = {}, int captureType = capturetype::IDC_BMP,
               const std::string& jpgFileName = {}) {
        {
            auto key = station.hive.CreateKey("Software\\Pictavo");
            ASSERT_TRUE(key);
            key->SetDword("Save File Type", 0);
            for (const auto& [name, value] : stored) key->SetDword(name, static_cast<uint32_t>(value));
            if (!jpgFileName.empty()) key->SetString("JPG File Name", jpgFileName);
            ASSERT_TRUE(key->Close());
        }
        dialog.Create();
        dialog.OnTimer(1);  // the live loop's first tick: the display exists
        ASSERT_TRUE(SendMessage(*FindWindow(kStationWindowTitle), WM_PICTAVO_REGISTER_HOST, station.host->Handle()));
        Click(IDC_ADJUST);
        CMyPropSheet& sheet = *dialog.AdjustSheet();
        ASSERT_NE(sheet.Window(), nullptr);
        sheet.SetActivePage(2);
        sheet.GetPage(2)->Item<QAbstractButton>(captureType)->click();
        sheet.Window()->close();
        station.camera.ClearTranscript();
        station.prompter.boxes.clear();
    }
    void Choose(int flash, int review) {
        dialog.Item<QAbstractButton>(flash ? IDC_FLASH_ON : IDC_FLASH_OFF)->setChecked(true);
        dialog.Item<QAbstractButton>(review ? IDC_PREVIEW_YES : IDC_PREVIEW_NO)->setChecked(true);
    }
    void Click(int id) { dialog.Item<QAbstractButton>(id)->click(); }
    bool Shown(int id) { return !dialog.GetDlgItem(id)->isHidden(); }
    std::filesystem::path Bmp() const { return station.folder / "Tresno USB.BMP"; }
    const Lines& Transcript() { return station.camera.Transcript(); }

    // The BMP holds the centre 1080 x 1440 of the capture frame, the correction added.
    void ExpectBmpIsTheCentre(int redCorrection = 0, int blueCorrection = 0) {
        const auto bytes = test::ReadBytes(Bmp());
        ASSERT_EQ(bytes.size(), 54u + 1080u * 1440 * 3);
        EXPECT_EQ(test::Le32(bytes, 18), 1080u);
        EXPECT_EQ(test::Le32(bytes, 22), 1440u);
        for (int y = 0; y < 1440; y += 37)
            for (int x = 0; x < 1080; x += 41) {
                const uint8_t* p = &bytes[54 + (static_cast<size_t>(1439 - y) * 1080 + x) * 3];
                const auto c = FrameColour(x, 240 + y);
                ASSERT_EQ(p[0], std::clamp(c[0] + blueCorrection, 0, 255)) << x << "," << y;
                ASSERT_EQ(p[1], c[1]);
                ASSERT_EQ(p[2], std::clamp(c[2] + redCorrection, 0, 255));
            }
    }

    CaptureStation station;
    CPIXSTA01Dlg& dialog = station.dialog;
};

TEST_F(Capture, WithoutFlashOrReviewDeliversAtOnceAndTellsTheHost) {
    Start();
    Choose(0, 0);
    Click(IDC_CAPTURE);
    EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 0), CaptureStream(), Wait(200),
                                Lines{"image 6220800"}, Wait(100),
                                Wait(125), PreviewStream(), Notify()));
    ExpectBmpIsTheCentre();
    EXPECT_TRUE(dialog.Timers().IsRunning(1)) << "live again";
    EXPECT_FALSE(dialog.LivePreviewPaused());
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_RED_SLIDER, IDC_VIEW_FULL_IMAGE}) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Shown(IDC_CAPTURE));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_CAPTURE)->isEnabled());
    EXPECT_EQ(dialog.Settings().rotationAngle, 0);
}

TEST_F(Capture, WithFlashPutsTheCameraInItsFlashStateAndResumesAfterDelivery) {
    Start({{"RotationAngle", 2}});
    Choose(1, 0);
    const int red = station.camera.model().redGain, blue = station.camera.model().blueGain;
    Click(IDC_CAPTURE);
    EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 2), FlashPresetAndColour(red, blue), CaptureStream(), Wait(200),
                                Lines{"image 6220800"}, Wait(100), Wait(125), PreviewStream(), Notify(), ResumeLive()));
    EXPECT_EQ(dialog.Settings().rotationAngle, 0);
    ExpectBmpIsTheCentre();
}

TEST_F(Capture, ReviewThenSaveDeliversTheCorrectedPhotograph) {
    Start({{"RedLiveCorrection", 7}, {"BlueLiveCorrection", -3}});
    Choose(0, 1);
    Click(IDC_CAPTURE);
    EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 0), CaptureStream(), Wait(200),
                                Lines{"image 6220800"}, Wait(100),
                                Wait(125), Wait(100)));
    EXPECT_FALSE(std::filesystem::exists(Bmp()));
    // The review: the live controls hidden, the review controls where the layout puts them.
    for (int id : {IDC_ZOOM_GROUP, IDC_ZOOMIN, IDC_ZOOMOUT, IDC_BRIGHTNESS_GROUP, IDC_IRIS, IDC_DARKER,
                   IDC_DISTANCE_LABEL, IDC_DISTANCE, IDC_CAPTURE, IDC_FLASH_GROUP, IDC_FLASH_OFF, IDC_FLASH_ON,
                   IDC_ADJUST, IDC_PREVIEW_GROUP, IDC_PREVIEW_NO, IDC_PREVIEW_YES, IDC_AUTO_WHITE})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_FALSE(dialog.GetDlgItem(IDC_FLASH_ON)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItem(IDC_SAVE)->geometry(), QRect(0, 720, 270, 25));
    EXPECT_EQ(dialog.GetDlgItem(IDC_DONT_SAVE)->geometry(), QRect(270, 720, 270, 25));
    EXPECT_EQ(dialog.GetDlgItem(IDC_COLOR_ADJUST_GROUP)->geometry(), QRect(562, 5, 85, 470));
    EXPECT_EQ(dialog.GetDlgItem(IDC_BLUE_SLIDER)->geometry(), QRect(585, 246, 40, 145));
    EXPECT_EQ(dialog.GetDlgItem(IDC_VIEW_FULL_IMAGE)->geometry(), QRect(560, 500, 90, 22));
    EXPECT_EQ(dialog.GetDlgItem(IDC_RED_EDIT)->pos(), QPoint(580, 190));
    for (int id : {IDC_RED_EDIT, IDC_BLUE_EDIT})  // the value boxes lie inside their frame
        EXPECT_TRUE(dialog.GetDlgItem(IDC_COLOR_ADJUST_GROUP)->geometry().contains(dialog.GetDlgItem(id)->geometry()))
            << id << ": " << dialog.GetDlgItem(id)->width() << " wide";
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_COLOR_ADJUST_GROUP, IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_RED_EDIT,
                   IDC_BLUE_EDIT, IDC_DEFAULT_CORRECTION, IDC_VIEW_FULL_IMAGE})
        EXPECT_TRUE(Shown(id)) << id;
    EXPECT_EQ(dialog.Item<QSlider>(IDC_RED_SLIDER)->value(), -7);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_BLUE_EDIT), "-3");
    EXPECT_FALSE(dialog.Timers().IsRunning(1));
    EXPECT_TRUE(dialog.LivePreviewPaused());
    // The half-size picture over the display: the photograph's pixel 2x, 2y is near review x, y.
    const QImage shown = dialog.Capture().ReviewPicture()->Shown();
    ASSERT_EQ(shown.size(), QSize(540, 720));
    const auto c = FrameColour(200, 240 + 300);
    EXPECT_NEAR(qGreen(shown.pixel(100, 150)), c[1], 1);
    EXPECT_NEAR(qRed(shown.pixel(100, 150)), c[2] + 7, 2);

    station.camera.ClearTranscript();
    Click(IDC_SAVE);
    EXPECT_EQ(Transcript(), Seq(Notify(), PreviewStream()));
    ExpectBmpIsTheCentre(7, -3);
    EXPECT_TRUE(Shown(IDC_CAPTURE));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_FLASH_ON)->isEnabled());
    EXPECT_FALSE(Shown(IDC_SAVE));
    EXPECT_FALSE(Shown(IDC_RED_SLIDER));
    EXPECT_TRUE(Shown(IDC_ZOOMIN));
    EXPECT_TRUE(dialog.Timers().IsRunning(1));
    EXPECT_FALSE(dialog.Capture().ReviewPicture()->isVisible());
}

TEST_F(Capture, FlashReviewResumesTheLiveCameraOnlyAtSaveOrDontSave) {
    Start();
    Choose(1, 1);
    const int red = station.camera.model().redGain, blue = station.camera.model().blueGain;
    Click(IDC_CAPTURE);
    EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 2), FlashPresetAndColour(red, blue), CaptureStream(), Wait(200),
                                Lines{"image 6220800"}, Wait(100), Wait(125), Wait(100)));
    station.camera.ClearTranscript();
    Click(IDC_DONT_SAVE);
    EXPECT_EQ(Transcript(), Seq(ResumeLive(), PreviewStream())) << "no delivery, no notification";
    EXPECT_FALSE(std::filesystem::exists(Bmp()));

    // The next capture works normally, and "Save" resumes before it delivers.
    station.camera.ClearTranscript();
    Click(IDC_CAPTURE);
    station.camera.ClearTranscript();
    Click(IDC_SAVE);
    EXPECT_EQ(Transcript(), Seq(ResumeLive(), Notify(), PreviewStream()));
    ExpectBmpIsTheCentre();
}

TEST_F(Capture, SlidersAndDefaultCorrectTheReviewWithoutAccumulating) {
    Start({{"RedLiveCorrection", 9}});
    Choose(1, 1);
    Click(IDC_CAPTURE);
    auto* red = dialog.Item<QSlider>(IDC_RED_SLIDER);
    auto* blue = dialog.Item<QSlider>(IDC_BLUE_SLIDER);
    EXPECT_EQ(red->value(), 0) << "a flash capture shows the flash correction";
    const auto reviewRed = [&] { return qRed(dialog.Capture().ReviewPicture()->Shown().pixel(0, 0)); };
    const int before = reviewRed();
    for (int position : {-20, -35, -10}) {  // up: more red
        red->setValue(position);
        EXPECT_EQ(dialog.Settings().redFlashCorrection, -position);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_RED_EDIT), QString::number(-position));
        EXPECT_NEAR(reviewRed(), std::min(before - position, 255), 1) << "from the capture, not the last pass";
    }
    blue->setValue(50);
    EXPECT_EQ(dialog.Settings().blueFlashCorrection, -50);
    EXPECT_EQ(dialog.Settings().redLiveCorrection, 9) << "the live correction is another kind";

    Click(IDC_DEFAULT_CORRECTION);
    EXPECT_EQ(dialog.Settings().redFlashCorrection, 0);
    EXPECT_EQ(dialog.Settings().blueFlashCorrection, 0);
    EXPECT_EQ(std::pair(red->value(), blue->value()), std::pair(0, 0));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_BLUE_EDIT), "0");
    EXPECT_EQ(dialog.Settings().redLiveCorrection, 9);
    EXPECT_NEAR(reviewRed(), before, 1);
    Click(IDC_SAVE);
    ExpectBmpIsTheCentre();
}

TEST_F(Capture, TheLockDisablesTheCorrection) {
    Start({{"ColorCorrectionLock", 1}});
    Choose(0, 1);
    Click(IDC_CAPTURE);
    for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_DEFAULT_CORRECTION})
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    Click(IDC_DONT_SAVE);
}

TEST_F(Capture, WithoutTheLockTheCorrectionIsEnabled) {
    Start({{"ColorCorrectionLock", 0}});
    Choose(0, 1);
    Click(IDC_CAPTURE);
    for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_DEFAULT_CORRECTION})
        EXPECT_TRUE(dialog.GetDlgItem(id)->isEnabled()) << id;
}

TEST_F(Capture, FullImageViewAndBackByCloseBoxAndMinimise) {
    Start();
    Choose(0, 1);
    Click(IDC_CAPTURE);
    ASSERT_NE(dialog.FramingNote(), nullptr);
    EXPECT_TRUE(dialog.FramingNote()->isVisibleTo(&dialog)) << "the framing check under the review";
    Click(IDC_VIEW_FULL_IMAGE);
    EXPECT_TRUE(dialog.Capture().FullImageView());
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_VIEW_FULL_IMAGE}) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_FALSE(dialog.FramingNote()->isVisibleTo(&dialog)) << "only the photograph in the full-image view";
    EXPECT_EQ(dialog.size(), QSize(1080, 1440));
    const QImage full = dialog.Capture().ReviewPicture()->Shown();
    ASSERT_EQ(full.size(), QSize(1080, 1440));
    const auto c = FrameColour(333, 240 + 444);
    EXPECT_EQ(full.pixel(333, 444), qRgb(c[2], c[1], c[0])) << "1:1";

    // The close box brings the review back; the station keeps running.
    dialog.close();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_FALSE(dialog.Capture().FullImageView());
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_VIEW_FULL_IMAGE, IDC_RED_SLIDER}) EXPECT_TRUE(Shown(id)) << id;
    EXPECT_FALSE(Shown(IDC_CAPTURE));
    EXPECT_TRUE(dialog.FramingNote()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.Capture().ReviewPicture()->Shown().size(), QSize(540, 720));

    // Minimise does the same, and the window is not minimised.
    Click(IDC_VIEW_FULL_IMAGE);
    dialog.OnSysCommand(SC_MINIMIZE);
    EXPECT_FALSE(dialog.isMinimized());
    EXPECT_FALSE(dialog.Capture().FullImageView());
    EXPECT_TRUE(Shown(IDC_SAVE));

    // A second close, in the review, closes the station as usual.
    Click(IDC_SAVE);
    EXPECT_TRUE(std::filesystem::exists(Bmp()));
    dialog.close();
    EXPECT_TRUE(dialog.Ended());
}

// A capture whose frame did not arrive delivers nothing (the frame memory still holds the previous
// person's photograph), tells the host nothing, opens no review, and the live picture resumes.
TEST_F(Capture, AFailedFetchDeliversNothingAndGoesLive) {
    Start();
    for (auto [flash, review] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "flash " << flash << ", review " << review);
        station.camera.imageResult = 0;
        Choose(0, 0);
        Click(IDC_CAPTURE);  // the previous person
        ASSERT_TRUE(std::filesystem::remove(Bmp()));

        station.camera.imageResult = 1;
        Choose(flash, review);
        const int red = station.camera.model().redGain, blue = station.camera.model().blueGain;
        station.camera.ClearTranscript();
        Click(IDC_CAPTURE);
        const Lines failed = Seq(CaptureStream(), Wait(200), Lines{"image 6220800"},
                                 Box("Failure in CamGetImage CaptureData", "Error 0"));
        if (flash)
            EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 2), FlashPresetAndColour(red, blue),
                                        failed, ResumeLive(), PreviewStream()));
        else
            EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 0), failed, PreviewStream()));
        EXPECT_FALSE(std::filesystem::exists(Bmp()));
        EXPECT_TRUE(dialog.Timers().IsRunning(1)) << "live again";
        EXPECT_FALSE(dialog.LivePreviewPaused());
        EXPECT_FALSE(dialog.Capture().Reviewing());
        for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_RED_SLIDER}) EXPECT_FALSE(Shown(id)) << id;
        for (int id : {IDC_CAPTURE, IDC_FLASH_ON, IDC_ZOOMIN}) EXPECT_TRUE(Shown(id)) << id;
        EXPECT_TRUE(dialog.GetDlgItem(IDC_CAPTURE)->isEnabled());
    }
}

// A host hides and shows the station during a review (and during its full-image view): the
// photograph stays under review, the live picture does not start under it, and "Save" delivers it.
TEST_F(Capture, AHostsHideAndShowKeepTheReview) {
    Start();
    Choose(0, 1);
    Click(IDC_CAPTURE);
    const auto station = *FindWindow(kStationWindowTitle);
    const auto hideAndShow = [&] {
        this->station.camera.ClearTranscript();
        ASSERT_TRUE(SendMessage(station, WM_PICTAVO_HIDE));
        ASSERT_TRUE(SendMessage(station, WM_PICTAVO_SHOW));
        for (const auto& line : Transcript())
            EXPECT_NE(line, Set(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS).front()) << "a preview stream started";
        EXPECT_FALSE(dialog.Timers().IsRunning(1));
        EXPECT_TRUE(dialog.LivePreviewPaused());
        EXPECT_TRUE(dialog.Capture().Reviewing());
        EXPECT_TRUE(dialog.isVisible());
        for (int id : {IDC_CAPTURE, IDC_ZOOMIN, IDC_ADJUST, IDC_PREVIEW_YES}) EXPECT_FALSE(Shown(id)) << id;
    };
    hideAndShow();
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_RED_SLIDER, IDC_VIEW_FULL_IMAGE}) EXPECT_TRUE(Shown(id)) << id;

    Click(IDC_VIEW_FULL_IMAGE);
    hideAndShow();
    EXPECT_TRUE(dialog.Capture().FullImageView());
    EXPECT_EQ(dialog.size(), QSize(1080, 1440));
    dialog.close();
    EXPECT_TRUE(Shown(IDC_SAVE));

    this->station.camera.ClearTranscript();
    QGuiApplication::clipboard()->clear();
    Click(IDC_SAVE);
    EXPECT_EQ(Transcript(), Seq(Notify(), PreviewStream()));
    // A host's hide makes the clipboard the delivery.
    const QImage delivered = QGuiApplication::clipboard()->image();
    ASSERT_EQ(delivered.size(), QSize(1080, 1440));
    const auto c = FrameColour(700, 240 + 900);
    EXPECT_EQ(delivered.pixel(700, 900), qRgb(c[2], c[1], c[0]));
    EXPECT_TRUE(dialog.Timers().IsRunning(1));
    EXPECT_TRUE(Shown(IDC_CAPTURE));
}

// A crop chosen on the Adjust sheet while a photograph is under review is the next capture's: the
// photograph under review keeps its rows (a slider move rebuilds it whole), its review keeps its
// layout, and the window takes the new size when the review ends.
TEST_F(Capture, ACropChosenDuringTheReviewAppliesToTheNextCapture) {
    Start();
    Choose(0, 1);
    Click(IDC_ADJUST);  // the sheet stays open beside the review
    CMyPropSheet& sheet = *dialog.AdjustSheet();
    sheet.SetActivePage(3);
    Click(IDC_CAPTURE);
    sheet.GetPage(3)->Item<QAbstractButton>(crop::IDC_REDUCTION_20)->click();
    ASSERT_EQ(dialog.Settings().cropWidth, 390);

    const auto expectReviewLayout = [&] {
        EXPECT_EQ(dialog.size(), QSize(670, 790));
        EXPECT_EQ(dialog.GetDlgItem(IDC_SAVE)->geometry(), QRect(0, 720, 270, 25));
        EXPECT_EQ(dialog.GetDlgItem(IDC_COLOR_ADJUST_GROUP)->geometry(), QRect(562, 5, 85, 470));
        for (int id : {IDC_CAPTURE, IDC_ZOOMIN, IDC_AUTO_WHITE}) EXPECT_FALSE(Shown(id)) << id;
    };
    expectReviewLayout();
    dialog.Item<QSlider>(IDC_RED_SLIDER)->setValue(-5);
    Click(IDC_VIEW_FULL_IMAGE);
    EXPECT_EQ(dialog.size(), QSize(1080, 1440));
    dialog.close();
    expectReviewLayout();
    EXPECT_EQ(dialog.Capture().ReviewPicture()->Shown().size(), QSize(540, 720));
    Click(IDC_SAVE);
    ExpectBmpIsTheCentre(5, 0);

    EXPECT_EQ(dialog.size(), QSize(390 + 130, 520 + 70));
    EXPECT_EQ(dialog.GetDlgItem(IDC_CAPTURE)->geometry(), QRect(0, 521, 390, 25));
    Choose(0, 0);
    Click(IDC_CAPTURE);
    const auto bytes = test::ReadBytes(Bmp());
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(std::pair(test::Le32(bytes, 18), test::Le32(bytes, 22)), std::pair(780u, 1040u));
}

// The second click of a double-click arrives while the capture (or the delivery) still runs and
// waits in the window system's queue; by the time it is handled, other buttons lie under it. It
// must not save or drop the photograph unseen, nor take the next one.
TEST_F(Capture, AClickQueuedBeforeALayoutChangeDoesNotActOnTheNewLayout) {
    Start();
    Choose(0, 1);
    dialog.show();
    const auto queueClick = [&](QPoint at) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                dialog.windowHandle(),
                new QMouseEvent(type, at, dialog.mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    };
    // CAPTURE spans the picture's width: its left half becomes "Save", its right half "Don't Save".
    for (int x : {135, 405}) {
        SCOPED_TRACE(x);
        std::filesystem::remove(Bmp());
        queueClick({x, 733});
        Click(IDC_CAPTURE);
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog.Capture().Reviewing());
        EXPECT_FALSE(std::filesystem::exists(Bmp()));

        station.camera.ClearTranscript();
        queueClick({x, 733});
        Click(x < 270 ? IDC_SAVE : IDC_DONT_SAVE);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.Capture().Reviewing());
        EXPECT_EQ(std::filesystem::exists(Bmp()), x < 270);
        for (const auto& line : Transcript()) EXPECT_NE(line, "image 6220800") << "a second capture";
    }
    // A double-click's second press that comes after the layout changed is dropped as well.
    Choose(0, 0);
    station.camera.ClearTranscript();
    QWidget* capture = dialog.GetDlgItem(IDC_CAPTURE);
    const QPoint middle = capture->rect().center();
    for (auto type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, middle, capture->mapToGlobal(middle), Qt::LeftButton,
                          type == QEvent::MouseButtonDblClick ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(capture, &event);
    }
    EXPECT_TRUE(Transcript().empty()) << Transcript().front();
}

// However the close requests come (a host that answers 1325 with a close of its own, the
// system close command after a close, that command twice), the close sequence runs once: the
// host hears 1325 once and the zoom position read before the camera closed is the one saved.
TEST(Close, TheCloseSequenceRunsOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint64_t>> requests;  // message, wParam
        bool hostClosesOnClosing;
    };
    const Case cases[] = {
        {"close, then the system close command", {{WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}}, false},
        {"the system close command twice", {{WM_SYSCOMMAND, SC_CLOSE}, {WM_SYSCOMMAND, SC_CLOSE}}, false},
        {"a host that answers 1325 with a close", {{WM_CLOSE, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStation station;
        station.dialog.Create();
        const auto window = *FindWindow(kStationWindowTitle);
        ASSERT_TRUE(SendMessage(window, WM_PICTAVO_REGISTER_HOST, station.host->Handle()));
        if (c.hostClosesOnClosing)
            station.onNotify = [&](uint32_t message) {
                if (message == WM_PICTAVO_CLOSING) SendMessage(window, WM_CLOSE);
            };
        station.camera.model().zoomPosition = 321;
        station.camera.ClearTranscript();
        for (auto [message, wParam] : c.requests) SendMessage(window, message, wParam);
        const Lines& transcript = station.camera.Transcript();
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "close"), 1);
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), Box("notify 1325", "host").front()), 1);
        EXPECT_TRUE(station.dialog.Ended());
        const auto key = station.hive.CreateKey("Software\\Pictavo");
        ASSERT_TRUE(key);
        EXPECT_EQ(key->QueryDword("Zoom Position"), 321u);
    }
}

// A host that closes the station while it waits for the host's answer to 1324: the capture ends
// with the process, and the live picture is not restarted on the closed camera.
TEST_F(Capture, ACloseWhileTheHostIsToldOfAPictureEndsTheCapture) {
    Start();
    Choose(0, 0);
    const auto window = *FindWindow(kStationWindowTitle);
    station.onNotify = [&](uint32_t message) {
        if (message == WM_PICTAVO_PICTURE_DELIVERED) SendMessage(window, WM_CLOSE);
    };
    EXPECT_THROW(Click(IDC_CAPTURE), test::ProcessExited);
    EXPECT_EQ(station.processExit.code, 0);
    ExpectBmpIsTheCentre();
    const Lines& transcript = Transcript();
    const auto closed = std::find(transcript.begin(), transcript.end(), "close");
    ASSERT_NE(closed, transcript.end());
    EXPECT_EQ(std::vector<std::string>(closed + 1, transcript.end()), Box("notify 1325", "host"))
        << "nothing sent to the camera after it closed";
    EXPECT_FALSE(FindWindow(kStationWindowTitle).has_value()) << "the window is gone with the process";
}

TEST_F(Capture, ADeliveryErrorStillTellsTheHostAndGoesLive) {
    Start({}, capturetype::IDC_JPG, "C:\\missing\\Face.JPG");
    Choose(0, 0);
    Click(IDC_CAPTURE);
    EXPECT_EQ(Transcript(), Seq(Set(CAM_CTL_FLASH_MODE, 0), CaptureStream(), Wait(200),
                                Lines{"image 6220800"}, Wait(100),
                                Wait(125), Box("Error in JPG file save", ""), PreviewStream(), Notify()));
    EXPECT_TRUE(dialog.Timers().IsRunning(1));
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }

namespace pictavo {
namespace {

// Keys during the review (and its full-image view) act on nothing: no hidden button, no "Key Down"
// box, no zoom, no close. After every way out of the review, and after a failed capture, CAPTURE
// has the keyboard focus, so that Enter takes the next photograph (and does not start the white
// calibration on the control Qt would have moved the focus to).
TEST_F(Capture, KeysActOnNothingInTheReviewAndEnterCapturesAfterIt) {
    Start();
    dialog.show();
    dialog.activateWindow();
    QWidget* capture = dialog.GetDlgItem(IDC_CAPTURE);
    test::RunEventsFor(500, [&] { return QApplication::focusWidget() == capture; });
    if (QApplication::focusWidget() == nullptr) GTEST_SKIP() << "this platform gives the window no keyboard focus";
    EXPECT_EQ(QApplication::focusWidget(), capture) << "at start";

    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog;
        for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, modifiers);
            QApplication::sendEvent(target, &event);
        }
        test::RunEventsFor(60);  // the key filter's wait for a repeated press
    };
    const auto expectKeysActOnNothing = [&] {
        station.camera.ClearTranscript();
        station.prompter.boxes.clear();
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        press(Qt::Key_A);
        press(Qt::Key_Plus, Qt::KeypadModifier);
        press(Qt::Key_Escape);
        EXPECT_TRUE(station.prompter.boxes.empty()) << station.prompter.boxes.front().text;
        for (const auto& line : Transcript()) EXPECT_EQ(line.rfind("set ", 0), std::string::npos) << line;
        EXPECT_TRUE(dialog.Capture().Reviewing());
        EXPECT_FALSE(dialog.Ended());
    };
    // The operator's click gives the button the focus before it runs.
    const auto clickFocused = [&](int id) {
        dialog.GetDlgItem(id)->setFocus();
        Click(id);
    };
    // The offscreen platform does not activate a window shown again while it keeps the window
    // focus: another window takes it for a moment.
    const auto activate = [&] {
        QWidget other;
        other.show();
        other.activateWindow();
        test::RunEventsFor(500, [&] { return QApplication::activeWindow() == &other; });
        dialog.activateWindow();
        test::RunEventsFor(500, [&] { return QApplication::activeWindow() == &dialog; });
    };
    const auto hostHideAndShow = [&] {
        const auto window = *FindWindow(kStationWindowTitle);
        SendMessage(window, WM_PICTAVO_HIDE);
        SendMessage(window, WM_PICTAVO_SHOW);
        activate();
    };
    struct Case {
        const char* name;
        std::function<void()> endReview;
        bool failedFetch = false;
    };
    const Case cases[] = {
        {"Save", [&] { clickFocused(IDC_SAVE); }},
        {"Don't Save", [&] { clickFocused(IDC_DONT_SAVE); }},
        {"the full-image view, then Save",
         [&] {
             clickFocused(IDC_VIEW_FULL_IMAGE);
             expectKeysActOnNothing();
             dialog.close();
             expectKeysActOnNothing();
             clickFocused(IDC_SAVE);
         }},
        {"a host's hide and show, then Don't Save",
         [&] {
             hostHideAndShow();
             expectKeysActOnNothing();
             clickFocused(IDC_DONT_SAVE);
         }},
        {"a failed capture", [] {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(0, 1);
        station.camera.imageResult = c.failedFetch ? 1 : 0;
        clickFocused(IDC_CAPTURE);
        station.camera.imageResult = 0;
        if (!c.failedFetch) expectKeysActOnNothing();
        c.endReview();
        EXPECT_EQ(dialog.focusWidget(), capture) << "the control focused when the window is active";
        activate();
        test::RunEventsFor(500, [&] { return QApplication::focusWidget() == capture; });
        EXPECT_EQ(QApplication::focusWidget(), capture);

        Choose(0, 0);
        station.camera.ClearTranscript();
        station.prompter.boxes.clear();
        press(Qt::Key_Return);
        EXPECT_NE(std::find(Transcript().begin(), Transcript().end(), "image 6220800"), Transcript().end())
            << "Enter took no photograph";
        for (const auto& box : station.prompter.boxes) EXPECT_EQ(box.caption, "host") << box.text;
    }
}

// The full-image view shows the photograph alone: the correction controls are hidden with the
// review buttons, and a correction cannot paint the half-size review into it.
TEST_F(Capture, TheFullImageViewShowsOnlyThePhotograph) {
    Start();
    Choose(0, 1);
    Click(IDC_CAPTURE);
    Click(IDC_VIEW_FULL_IMAGE);
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_VIEW_FULL_IMAGE, IDC_COLOR_ADJUST_GROUP, IDC_RED_LABEL,
                   IDC_RED_SLIDER, IDC_RED_EDIT, IDC_BLUE_LABEL, IDC_BLUE_SLIDER, IDC_BLUE_EDIT,
                   IDC_DEFAULT_CORRECTION, IDC_CAPTURE, IDC_ZOOMIN})
        EXPECT_FALSE(Shown(id)) << id;
    dialog.Item<QSlider>(IDC_RED_SLIDER)->setValue(-20);
    const QImage full = dialog.Capture().ReviewPicture()->Shown();
    ASSERT_EQ(full.size(), QSize(1080, 1440));
    const auto c = FrameColour(900, 240 + 1300);
    EXPECT_EQ(full.pixel(900, 1300), qRgb(c[2], c[1], c[0])) << "still the 1:1 photograph, uncorrected";

    dialog.close();  // back to the review, with its controls
    for (int id : {IDC_SAVE, IDC_DONT_SAVE, IDC_VIEW_FULL_IMAGE, IDC_COLOR_ADJUST_GROUP, IDC_RED_SLIDER,
                   IDC_BLUE_EDIT, IDC_DEFAULT_CORRECTION})
        EXPECT_TRUE(Shown(id)) << id;
}

}  // namespace
}  // namespace pictavo
