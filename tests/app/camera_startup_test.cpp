// Bringing the camera up: identification, preview stream, InitCamera and the live colour resume.
#include "camera/CameraCommands.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pictavo {
namespace {

using namespace test::expect;
using test::CameraRig;
using test::Seq;
using test::ShownBox;

using Lines = std::vector<std::string>;

// What ApplyLiveColour sends with the default settings (automatic white balance, chroma 4,
// sharpness 10) to a camera that confirms every state at the first query.
Lines DefaultLiveColour() {
    // Each of the four steps sends its command, then the matching read command, and takes the
    // answer from CAM_CTL_PARAMETER. Chroma and sharpness go into the parameter register before
    // their command. White balance is held first (status 5) and returned to automatic last (status
    // 0), so the two settings are made while it is held.
    return Seq(Command(CMD_WB_HOLD), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5),  //
               Param(4), Command(CMD_SET_CHROMA), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, 4),  //
               Param(10), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE), Read(CAM_CTL_PARAMETER, 10),  //
               Command(CMD_WB_AUTO), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 0));
}

Lines Repeat(int times, const Lines& lines) {
    Lines all;
    // Zero times gives an empty list, which adds nothing when joined into a longer transcript.
    for (int i = 0; i < times; ++i) all = Seq(all, lines);
    return all;
}

// Does `lines` start with `prefix`?
testing::AssertionResult StartsWith(const Lines& lines, const Lines& prefix) {
    // The size test has to come first: this form of std::equal takes its length from the prefix
    // alone and would read past the end of a shorter transcript.
    if (lines.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), lines.begin()))
        return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "transcript:";
    for (const auto& line : lines) failure << "\n  " << line;
    return failure;
}

TEST(IdentifyCamera, AcceptsTheTwoModelsAndNamesAnyOther) {
    // 1134 sits just below an accepted model and 65535 is the largest unsigned 16-bit answer. A
    // refused model leaves class 0.
    const struct {
        int model;
        int cameraClass;
        bool box;
    } cases[] = {{1135, 3, false}, {1600, 3, false}, {0, 0, true}, {1134, 0, true}, {65535, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        CameraRig station;
        // The scripted 1135 is used up by the first attempt, so the second one gets the modelCode
        // set below. Starting from an identified camera shows that a refusal resets the class
        // instead of merely leaving it at 0.
        station.camera.Script(CMD_IDENTIFY, {1135});
        station.stationCamera.IdentifyCamera();  // identified: a failed second attempt clears it again
        // Drops the lines of the first attempt, so the comparison below covers the second one
        // only.
        station.camera.ClearTranscript();
        station.camera.model().modelCode = c.model;
        station.stationCamera.IdentifyCamera();

        EXPECT_EQ(station.stationCamera.CameraClass(), c.cameraClass);
        Lines expected = Seq(Command(CMD_IDENTIFY), Wait(10), Read(CAM_CTL_PARAMETER, c.model));
        if (c.box) expected = Seq(expected, Box("Camera Not Identified", "Camera Not Idendified"));
        EXPECT_EQ(station.camera.Transcript(), expected);
        EXPECT_EQ(station.stationCamera.DistanceText(), "N.A.");  // FlashCapture is still unset
    }
}

TEST(IdentifyCamera, WithFlashOnShowsTheSubjectDistance) {
    CameraRig station;
    station.settings.flashCapture = 1;
    // Level 12 has the distance "4.5 ft" and colour step 3. Both are filled in by IdentifyCamera
    // itself, with no separate call to UpdateSubjectDistance.
    station.settings.flashIrisLevel = 12;
    station.stationCamera.IdentifyCamera();
    EXPECT_EQ(station.stationCamera.DistanceText(), "4.5 ft");
    EXPECT_EQ(station.stationCamera.FlashColourStep(), 3);
}

TEST(StartPreviewStream, StopsSizesAndStartsAContinuousPortraitStream) {
    CameraRig station;
    station.stationCamera.StartPreviewStream();
    // The order is part of the check: size, window, offset and pixel format are all set between
    // the stop and the start of the stream. The window equals the output size and the offsets are
    // zero.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED), Set(CAM_CTL_OUTPUT_WIDTH, 540),
                  Set(CAM_CTL_OUTPUT_HEIGHT, 960), Set(CAM_CTL_WINDOW_WIDTH, 540), Set(CAM_CTL_WINDOW_HEIGHT, 960),
                  Set(CAM_CTL_OFFSET_X, 0), Set(CAM_CTL_OFFSET_Y, 0), Set(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24),
                  Set(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS)));
}

TEST(InitCamera, AReadyCameraInAutoFocusGetsColourSharpnessAndItsZoom) {
    CameraRig station;
    // Sharpness 12 differs from the default 10, so the transcript shows that the value comes from
    // the settings.
    station.settings.sharpness = 12;
    station.settings.zoomPosition = 4321;
    station.stationCamera.InitCamera();

    // Focus status 2 means automatic, so no focus command follows the check. Sharpness goes out
    // twice, first as part of the live colour and then as a step of its own. The zoom comes last.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(Wait(50), Command(CMD_READY_QUERY), Read(CAM_CTL_SECOND_ANSWER, 175),  // ready handshake
                  Command(CMD_READ_FOCUS), Read(CAM_CTL_PARAMETER, 2),  // focus check
                  Command(CMD_WB_HOLD), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5), Param(4),
                  Command(CMD_SET_CHROMA), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, 4),
                  Param(12), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE), Read(CAM_CTL_PARAMETER, 12),
                  Command(CMD_WB_AUTO), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 0),
                  // sharpness
                  Param(12), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE), Read(CAM_CTL_PARAMETER, 12),
                  Param(4321), Wait(100), Command(CMD_SET_ZOOM), Wait(100)));  // zoom restore
    // The transcript above holds no gain query, so neither base gain is read from the camera
    // during InitCamera.
    EXPECT_EQ(station.stationCamera.RedFlashBaseGain(), 215);
    EXPECT_EQ(station.stationCamera.BlueFlashBaseGain(), 51);
    EXPECT_TRUE(station.prompter.boxes.empty());
    EXPECT_TRUE(station.beeper.beeps.empty());
}

TEST(InitCamera, ACameraThatNeverReportsReadyIsAskedTenTimesThenBeepsAndSaysSo) {
    CameraRig station;
    // With 0 the simulated camera never becomes ready and answers every ready query with 0.
    station.camera.model().readyAfterQueries = 0;
    station.stationCamera.InitCamera();

    // The first query is read back without a pause, while each of the nine repeats waits 100 ms
    // between command and read, which makes ten queries in all. The beep comes before the box.
    // Only the start is compared because InitCamera carries on after the error.
    const Lines handshake = Seq(Wait(50), Command(CMD_READY_QUERY), Read(CAM_CTL_SECOND_ANSWER, 0),
                                Repeat(9, Seq(Command(CMD_READY_QUERY), Wait(100), Read(CAM_CTL_SECOND_ANSWER, 0))),
                                Beep(200, 500), Box("Error 101 in Init_Camera", "Error 101"),
                                Command(CMD_READ_FOCUS));  // and the start-up goes on
    EXPECT_TRUE(StartsWith(station.camera.Transcript(), handshake));
}

TEST(InitCamera, ReadyHandshakeCountsItsRepeats) {
    // The number of queries decides about the error, not the last answer. Ready on the ninth query
    // passes silently, but ready on the tenth still shows the box, just as a camera that never
    // gets ready does (0).
    const struct {
        int readyOnQuery;
        int queries;
        bool error;
    } cases[] = {{1, 1, false}, {2, 2, false}, {9, 9, false}, {10, 10, true}, {0, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readyOnQuery);
        CameraRig station;
        station.camera.model().readyAfterQueries = c.readyOnQuery;
        station.stationCamera.InitCamera();
        const auto commands = station.camera.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), CMD_READY_QUERY), c.queries);
        EXPECT_EQ(!station.prompter.boxes.empty(), c.error);
    }
}

TEST(InitCamera, ACameraStuckInManualFocusGetsTenFocusCommandsThenTheMessageAndABeep) {
    CameraRig station;
    // The camera goes on answering 3, manual, however often CMD_FOCUS_AUTO is sent.
    station.camera.model().focusStuckManual = true;
    station.stationCamera.InitCamera();

    // One check and ten repeats give eleven focus reads. Here the box comes before the beep, the
    // reverse of the ready handshake, and the live colour is still applied afterwards.
    const Lines focusCheck = Seq(Wait(50), Command(CMD_READY_QUERY), Read(CAM_CTL_SECOND_ANSWER, 175),
                                 Command(CMD_READ_FOCUS), Read(CAM_CTL_PARAMETER, 3),
                                 Repeat(10, Seq(Command(CMD_FOCUS_AUTO), Wait(100), Command(CMD_READ_FOCUS), Wait(100),
                                                Read(CAM_CTL_PARAMETER, 3), Wait(5))),
                                 Box("Auto Focus Off", "OFF"), Beep(200, 500),
                                 Command(CMD_WB_HOLD));  // live colour follows
    EXPECT_TRUE(StartsWith(station.camera.Transcript(), focusCheck));
}

TEST(InitCamera, FocusThatComesBackStopsTheRepeatsSilently) {
    CameraRig station;
    // The first 3 answers the initial check and the other two answer repeats one and two. The
    // third repeat gets the camera's own status, automatic, so three focus commands are sent.
    station.camera.Script(CMD_READ_FOCUS, {3, 3, 3});  // automatic from the third repeat on
    station.stationCamera.InitCamera();
    const auto commands = station.camera.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), CMD_FOCUS_AUTO), 3);
    EXPECT_TRUE(station.prompter.boxes.empty());
    EXPECT_TRUE(station.beeper.beeps.empty());
}

TEST(SendFlashTiming, GoesThroughTheMailboxWithItsWaits) {
    CameraRig station;
    station.settings.flashStart = 610;
    station.settings.flashEnd = 720;
    station.settings.frameDelay = 5;
    station.stationCamera.SendFlashTiming();
    // Written out as raw lines: control 29 is the parameter register and 11 the command register.
    // Each value is stored and given its wait before its command (127, 128 or 129) goes out,
    // because all three share the one parameter register.
    EXPECT_EQ(station.camera.Transcript(),
              (Lines{"set 29 610 4", "wait 10", "set 11 127 4", "set 29 720 4", "wait 10", "set 11 128 4",
                     "set 29 5 4", "wait 100", "set 11 129 4"}));
}

TEST(ResumeLiveCamera, AppliesLiveColourAfterAFlashCaptureOrWhenForced) {
    // Only flashCapture 1 adds the ready query and its 100 ms wait, whose answer is not read. The
    // value -1 is treated like 0: when forced, it gets just the 25 ms wait and the colour. Without
    // a flash capture or force nothing is sent.
    const struct {
        int flashCapture;
        bool force;
        Lines expected;
    } cases[] = {
        {1, false, Seq(Command(CMD_READY_QUERY), Wait(100), Wait(25), DefaultLiveColour())},
        {1, true, Seq(Command(CMD_READY_QUERY), Wait(100), Wait(25), DefaultLiveColour())},
        {0, true, Seq(Wait(25), DefaultLiveColour())},
        {-1, true, Seq(Wait(25), DefaultLiveColour())},
        {0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flash " << c.flashCapture << " force " << c.force);
        CameraRig station;
        station.settings.flashCapture = c.flashCapture;
        station.stationCamera.ResumeLiveCamera(c.force);
        EXPECT_EQ(station.camera.Transcript(), c.expected);
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
