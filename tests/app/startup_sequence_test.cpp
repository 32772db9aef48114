// The main window's start-up as the camera sees it: every call and wait from CamOpen to the live
// timer, and the two fatal exits that leave the settings untouched.
#include "camera/CameraCommands.h"
#include "platform/RegistryHive.h"
#include "resources/Resources.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pictavo {
namespace {

using namespace test::expect;
using test::Station;
using test::ProcessExited;
using test::Seq;
using test::ShownBox;

using Lines = std::vector<std::string>;

// Expected lines of one live colour pass: white balance is held and read back as 5, then chroma
// and sharpness each go out as a parameter followed by their command, and the camera must read
// back the value just sent. The caller's white balance lines close the pass, so the same helper
// serves both automatic and held white.
Lines LiveColour(int chroma, int sharpness, const Lines& whiteBalance) {
    return Seq(Command(CMD_WB_HOLD), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5), Param(chroma),
               Command(CMD_SET_CHROMA), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, chroma),
               Param(sharpness), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE),
               Read(CAM_CTL_PARAMETER, sharpness), whiteBalance);
}

// Covers only a start whose first identification succeeds with model 1135. The tests with a failed
// open or an unknown model spell out their own lines.
Lines Opening() {
    return Seq(Lines{"open"}, Set(CAM_CTL_CAMERA_ENABLE, 1), Set(CAM_CTL_ROTATION, 180), Command(CMD_NONE),
               Command(CMD_IDENTIFY), Wait(10), Read(CAM_CTL_PARAMETER, 1135));
}

// The stream is stopped before size, window, offsets and pixel format change, and runs again only
// after the last of them. The transcript comparison pins that order.
Lines PreviewStream() {
    return Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED), Set(CAM_CTL_OUTPUT_WIDTH, 540),
               Set(CAM_CTL_OUTPUT_HEIGHT, 960), Set(CAM_CTL_WINDOW_WIDTH, 540), Set(CAM_CTL_WINDOW_HEIGHT, 960),
               Set(CAM_CTL_OFFSET_X, 0), Set(CAM_CTL_OFFSET_Y, 0), Set(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24),
               Set(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS));
}

// Each value is loaded as the parameter before the command that consumes it, so swapping a pair
// would fail the comparison. The frame delay waits 100 where start and end wait 10.
Lines FlashTiming(int start, int end, int frameDelay) {
    return Seq(Param(start), Wait(10), Command(CMD_FLASH_START), Param(end), Wait(10), Command(CMD_FLASH_END),
               Param(frameDelay), Wait(100),
               Command(CMD_FRAME_DELAY));
}

class StartupSequence : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no settings or transcript lines carry
    // over. A test that needs stored settings or a misbehaving camera must arrange them before
    // dialog.Create().
    Station station;
};

TEST_F(StartupSequence, AFreshStationTalksToTheCameraInOrder) {
    station.dialog.Create();

    // Automatic white reads back 0, whereas the hold at the start of the pass reads back 5.
    const Lines automaticWhite = Seq(Command(CMD_WB_AUTO), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 0));
    // The whole transcript is compared at once, so an extra, missing or swapped call or wait fails
    // here. Sharpness appears twice in a row on purpose: once inside the live colour pass and once
    // as a step of its own.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(Opening(), PreviewStream(), FlashTiming(600, 700, 4),
                  // InitCamera: ready, focus, live colour, sharpness, zoom
                  Wait(50), Command(CMD_READY_QUERY), Read(CAM_CTL_SECOND_ANSWER, 175), Command(CMD_READ_FOCUS),
                  Read(CAM_CTL_PARAMETER, 2), LiveColour(4, 10, automaticWhite),
                  Param(10), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE), Read(CAM_CTL_PARAMETER, 10),
                  Param(0), Wait(100), Command(CMD_SET_ZOOM), Wait(100),
                  // the first live colour pass, forced although the flash is off
                  Wait(25), LiveColour(4, 10, automaticWhite)));
    EXPECT_EQ(station.dialog.Camera().CameraClass(), 3);
    EXPECT_EQ(station.dialog.Camera().DistanceText(), "N.A.");
    EXPECT_EQ(station.dialog.GetDlgItemText(IDC_DISTANCE), "N.A.");
    EXPECT_EQ(station.dialog.GetDlgItemText(IDC_BRIGHTNESS_GROUP), "Live Brightness");
    EXPECT_EQ(station.dialog.Camera().FlashColourStep(), 3);  // flash level 17
    EXPECT_EQ(station.dialog.Timers().Period(1), 20);
    EXPECT_TRUE(station.prompter.boxes.empty());
    EXPECT_TRUE(station.beeper.beeps.empty());
}

TEST_F(StartupSequence, StoredSettingsReachTheCameraAndTheStartupStepWins) {
    {
        auto key = station.hive.CreateKey("Software\\Pictavo");
        ASSERT_TRUE(key);
        key->SetDword("FlashCapture", 7);  // out of range: loads as 1
        key->SetDword("FlashIrisLevel", 12);
        key->SetDword("Auto White", 1);
        key->SetDword("Red Lock Gain", 90);
        key->SetDword("Blue Lock Gain", 70);
        // The registry value is an unsigned 32-bit number, so -4 is stored as 4294967292 and has
        // to come back signed. The red gain expected below depends on it.
        key->SetDword("RedPreviewOffset", static_cast<uint32_t>(-4));
        key->SetDword("Sharpness", 8);
        key->SetDword("ChromaLevel", 3);
        key->SetDword("Zoom Position", 777);
        key->SetDword("Flash_Start", 610);
        ASSERT_TRUE(key->Close());
    }
    station.dialog.Create();

    // Red is the locked gain plus the preview offset, 90 + (-4) = 86. Blue has no offset stored
    // and stays at 70, and its gain is sent twice within one pass.
    const Lines heldWhite = Seq(Param(86), Wait(20), Command(CMD_SET_RED_GAIN), Wait(20), Param(70), Wait(100),
                                Command(CMD_SET_BLUE_GAIN),
                                Wait(50), Param(70), Wait(100), Command(CMD_SET_BLUE_GAIN), Wait(50));
    // Only the flash start was stored, so 610 replaces 600 while the end of 700 and the frame
    // delay of 4 keep their defaults.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(Opening(), PreviewStream(), FlashTiming(610, 700, 4),  //
                  Wait(50), Command(CMD_READY_QUERY), Read(CAM_CTL_SECOND_ANSWER, 175), Command(CMD_READ_FOCUS),
                  Read(CAM_CTL_PARAMETER, 2), LiveColour(3, 8, heldWhite),
                  Param(8), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE), Read(CAM_CTL_PARAMETER, 8),
                  Param(777), Wait(100), Command(CMD_SET_ZOOM), Wait(100),
                  // with the flash on the live colour waits for the camera first
                  Command(CMD_READY_QUERY), Wait(100), Wait(25), LiveColour(3, 8, heldWhite)));
    // Loading showed the distance of level 12 (step 3); the start-up's own mapping ran last.
    EXPECT_EQ(station.dialog.Settings().flashCapture, 1);
    EXPECT_EQ(station.dialog.Camera().DistanceText(), "4.5 ft");
    EXPECT_EQ(station.dialog.GetDlgItemText(IDC_DISTANCE), "4.5 ft");
    EXPECT_EQ(station.dialog.GetDlgItemText(IDC_BRIGHTNESS_GROUP), "Flash Brightness");
    EXPECT_EQ(station.dialog.Camera().FlashColourStep(), 2);
}

TEST_F(StartupSequence, AFailedControl25IsReportedAndTheStartupGoesOn) {
    // Setting control 25 now returns a nonzero result. The start-up must show a box for it, yet
    // still reach the live timer.
    station.camera.setResults[25] = 1;
    station.dialog.Create();
    // ASSERT stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(station.prompter.boxes.empty());
    EXPECT_EQ(station.prompter.boxes.front(), (ShownBox{"ERROR", "Error", false}));
    EXPECT_EQ(station.dialog.Timers().Period(1), 20);
}

TEST_F(StartupSequence, NoCameraEndsTheProgramWithCode1AndSavesNothing) {
    station.camera.openResult = 1;
    EXPECT_THROW(station.dialog.Create(), ProcessExited);
    EXPECT_EQ(station.processExit.code, 1);
    // Nothing follows the box: after a failed open no control is set and no command is sent.
    EXPECT_EQ(station.camera.Transcript(), Seq(Lines{"open"}, Box("Failure to start device", "Error 0")));
    // The hive file lives in the station's own new folder, so its absence shows that nothing was
    // saved on the way out.
    EXPECT_FALSE(std::filesystem::exists(station.hive.File()));
}

TEST_F(StartupSequence, AnUnknownCameraIsAskedTwiceThenTheProgramEndsWithCode2) {
    station.camera.model().modelCode = 1200;
    EXPECT_THROW(station.dialog.Create(), ProcessExited);
    EXPECT_EQ(station.processExit.code, 2);
    // One full identification attempt, including its box. It is used twice below, while enabling,
    // rotation and CMD_NONE happen only once.
    const Lines identify = Seq(Command(CMD_IDENTIFY), Wait(10), Read(CAM_CTL_PARAMETER, 1200),
                               Box("Camera Not Identified", "Camera Not Idendified"));
    EXPECT_EQ(station.camera.Transcript(), Seq(Lines{"open"}, Set(CAM_CTL_CAMERA_ENABLE, 1), Set(CAM_CTL_ROTATION, 180),
                                               Command(CMD_NONE), identify, identify,
                                               Box("Camera not found, Close and restart application ", "")));
    EXPECT_FALSE(std::filesystem::exists(station.hive.File()));
}

// A save killed part-way leaves its hidden temporary in the delivery folder; the next start clears
// such leftovers from the fixed name's folder and the typed names' folder, and nothing else.
TEST(StartupCleanup, TemporariesOfKilledSavesGoFromBothDeliveryFolders) {
    test::FakeFolder driveC;
    // Paths on C: resolve into this temporary folder. It is declared before the station so that
    // the variable is set when the station is built and outlives it.
    test::ScopedEnv drive{"PICTAVO_DRIVE_C", driveC.Path().string()};
    std::filesystem::create_directories(driveC / "fixed");
    std::filesystem::create_directories(driveC / "typed");
    // Two temporary name forms are covered: a fixed prefix with a .tmp ending, and a hidden
    // picture name with a random-looking suffix.
    const std::vector<std::filesystem::path> stale = {driveC / "fixed" / ".pictavo-Ab12Cd.tmp",
                                                      driveC / "typed" / ".Smith.JPG.x1Y2z3"};
    // These must survive: a finished picture, a matching name in a folder neither setting points
    // to, and a file that shares the prefix but not the .tmp ending.
    const std::vector<std::filesystem::path> kept = {driveC / "fixed" / "face.JPG", driveC / ".pictavo-Ab12Cd.tmp",
                                                     driveC / "typed" / ".pictavo-notes.txt"};
    for (const auto& file : stale) std::ofstream(file) << "x";
    for (const auto& file : kept) std::ofstream(file) << "x";
    test::Station station;
    {
        auto key = station.hive.CreateKey("Software\\Pictavo");
        ASSERT_TRUE(key);
        // This setting names a file, so the folder to clear is its parent, while "Path" below
        // names the folder itself.
        key->SetString("JPG File Name", "C:\\fixed\\face.JPG");
        key->SetString("Path", "C:\\typed\\");
        ASSERT_TRUE(key->Close());
    }
    station.Start();
    for (const auto& file : stale) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST_F(StartupSequence, ASecondIdentificationCanStillSucceed) {
    // The single scripted answer spoils only the first identification; the second gets the model's
    // usual reply.
    station.camera.Script(CMD_IDENTIFY, {0});
    station.dialog.Create();
    EXPECT_FALSE(station.processExit.code.has_value());
    EXPECT_EQ(station.dialog.Camera().CameraClass(), 3);
    // Exactly one box proves that the second attempt succeeded without another complaint.
    EXPECT_EQ(station.prompter.boxes, (std::vector<ShownBox>{{"Camera Not Identified", "Camera Not Idendified", false}}));
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
