// Live colour, the white-balance gain read-back, the flash colour step and Auto White Adjust.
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

// Held white balance, chroma and sharpness, each confirmed at the first query.
Lines HoldChromaSharpness(int chroma, int sharpness) {
    // Expected lines shared by the live colour tests. The hold command takes no parameter and its
    // query answers 5; chroma and sharpness each go out as parameter, set command, query and the
    // same value read back. Sharpness is confirmed through the aperture query.
    return Seq(Command(CMD_WB_HOLD), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5), Param(chroma),
               Command(CMD_SET_CHROMA), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, chroma),
               Param(sharpness), Command(CMD_SET_SHARPNESS), Command(CMD_READ_APERTURE),
               Read(CAM_CTL_PARAMETER, sharpness));
}

// Modes 1 and 2 must behave alike. Each gain sent is the lock gain plus its preview offset: red
// 100 + 5 = 105, blue 60 - 3 = 57.
TEST(ApplyLiveColour, HeldWhiteBalanceSendsLockGainPlusOffsetRedOnceBlueTwice) {
    for (int autoWhite : {1, 2}) {
        SCOPED_TRACE(autoWhite);
        // A new rig for each mode, so the transcript holds the lines of one call only.
        CameraRig station;
        auto& camera = station.stationCamera;
        auto& settings = station.settings;
        settings.autoWhite = autoWhite;
        settings.chromaLevel = 2;
        settings.sharpness = 9;
        settings.redLockGain = 100;
        settings.redPreviewOffset = 5;
        settings.blueLockGain = 60;
        settings.bluePreviewOffset = -3;
        camera.ApplyLiveColour();

        // The order and the waits are part of what is checked: red goes out once with waits of 20,
        // blue twice with 100 before and 50 after its command.
        EXPECT_EQ(station.camera.Transcript(),
                  Seq(HoldChromaSharpness(2, 9),  //
                      Param(105), Wait(20), Command(CMD_SET_RED_GAIN), Wait(20),  //
                      Param(57), Wait(100), Command(CMD_SET_BLUE_GAIN), Wait(50),  //
                      Param(57), Wait(100), Command(CMD_SET_BLUE_GAIN), Wait(50)));
        // The transcript shows what was sent; the model shows that the camera took each value for
        // the right gain.
        EXPECT_EQ(station.camera.model().redGain, 105);
        EXPECT_EQ(station.camera.model().blueGain, 57);
    }
}

// Chroma 4 and sharpness 10 are the rig's starting settings, as the test sets neither.
TEST(ApplyLiveColour, AutomaticWhiteBalanceOrAnUnknownModeSendsNoGains) {
    CameraRig automatic;
    automatic.settings.autoWhite = 0;
    automatic.stationCamera.ApplyLiveColour();
    // The white balance is held first even in automatic mode and released at the end, where its
    // query must answer 0.
    EXPECT_EQ(automatic.camera.Transcript(),
              Seq(HoldChromaSharpness(4, 10), Command(CMD_WB_AUTO), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 0)));

    CameraRig unknown;
    unknown.settings.autoWhite = 3;
    unknown.stationCamera.ApplyLiveColour();
    // Mode 3 gets the shared lines and nothing after them: neither gains nor the automatic
    // command.
    EXPECT_EQ(unknown.camera.Transcript(), HoldChromaSharpness(4, 10));
}

// Each gain is asked for twice and the first answer, 7 or 9 here, is dropped. Of the second only
// the low byte stays: 0x1234 gives 0x34 and 0x0150 gives 0x50.
TEST(ReadWhiteBalanceGains, KeepsTheLowByteOfTheSecondReadingOfEachGain) {
    CameraRig station;
    station.camera.Script(CMD_READ_RED_GAIN, {7, 0x1234});
    station.camera.Script(CMD_READ_BLUE_GAIN, {9, 0x0150});
    station.stationCamera.ReadWhiteBalanceGains();

    EXPECT_EQ(station.stationCamera.RedGainReadBack(), 0x34);
    EXPECT_EQ(station.stationCamera.BlueGainReadBack(), 0x50);
    // Red is read through CAM_CTL_PARAMETER and blue through CAM_CTL_SECOND_ANSWER. The wait
    // before the second reading is longer than before the first: 300 for red and 150 for blue,
    // against 30.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(Command(CMD_READ_RED_GAIN), Wait(30), Read(CAM_CTL_PARAMETER, 7), Wait(30),
                  Command(CMD_READ_RED_GAIN), Wait(300), Read(CAM_CTL_PARAMETER, 0x1234), Wait(30),
                  Command(CMD_READ_BLUE_GAIN), Wait(30), Read(CAM_CTL_SECOND_ANSWER, 9), Wait(30),
                  Command(CMD_READ_BLUE_GAIN), Wait(150), Read(CAM_CTL_SECOND_ANSWER, 0x0150), Wait(30)));
}

TEST(UpdateFlashColourStep, FollowsTheFlashLevelBandsAndKeepsTheStepAbove32) {
    // The levels sit at the edges of the bands: step 1 ends at 11, 2 at 15, 3 at 18, 4 at 21, 5 at
    // 24, 6 at 27, 7 at 29 and 8 at 32. Levels 33, 40 and -1 belong to no band.
    const struct {
        int level;
        int step;
    } cases[] = {{0, 1},  {1, 1},  {11, 1}, {12, 2}, {15, 2}, {16, 3}, {17, 3}, {18, 3}, {19, 4},
                 {21, 4}, {22, 5}, {24, 5}, {25, 6}, {27, 6}, {28, 7}, {29, 7}, {30, 8}, {32, 8},
                 {33, 5}, {40, 5}, {-1, 5}};  // 5: the step it had
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CameraRig station;
        // Level 22 first brings the step to 5, which differs from the starting value of 1, so a
        // step that is kept can be told from one that is reset.
        station.settings.flashIrisLevel = 22;
        station.stationCamera.UpdateFlashColourStep();  // step 5
        station.settings.flashIrisLevel = c.level;
        station.stationCamera.UpdateFlashColourStep();
        EXPECT_EQ(station.stationCamera.FlashColourStep(), c.step);
    }
}

TEST(UpdateFlashColourStep, StartsAtOneBeforeAnythingSetsIt) {
    CameraRig station;
    EXPECT_EQ(station.stationCamera.FlashColourStep(), 1);
}

// Checks the whole calibration: the prompt, automatic white balance, the beep, reading both gains
// and holding them.
TEST(AutoWhiteAdjust, CalibratesOnTheWhiteObjectBeepsAndHoldsTheGainsItRead) {
    CameraRig station;
    auto& camera = station.stationCamera;
    auto& settings = station.settings;
    settings.autoWhite = 0;
    // Offsets other than 0, so that clearing them shows in the checks below.
    settings.redPreviewOffset = 7;
    settings.bluePreviewOffset = -4;
    station.camera.model().redGain = 0x1A7;  // only the low byte is a gain
    station.camera.model().blueGain = 66;
    camera.AutoWhiteAdjust();

    // Compared character for character with the box, including the space before the first line
    // break.
    const std::string text =
        "1.Position white or gray object in front of camera \r\n"
        "2.Zoom in so white objects is atleast 1/4 of screen size.\r\n"
        "3.Click OK and wait for beep to remove white object\r\n"
        "4.Repeat if necessary";
    // The box comes before the first command, so the white object is in place when the camera
    // starts to measure. The automatic command is sent twice, 500 apart, and only the second is
    // confirmed. The hold comes last, after both gains are read.
    EXPECT_EQ(station.camera.Transcript(),
              Seq(InfoBox(text, "Accurate White Balance"),  //
                  Command(CMD_WB_AUTO), Wait(500), Command(CMD_WB_AUTO), Command(CMD_READ_WB),
                  Read(CAM_CTL_PARAMETER, 0),  //
                  Wait(500), Beep(1000, 25),  //
                  Command(CMD_READ_RED_GAIN), Wait(30), Read(CAM_CTL_PARAMETER, 0x1A7), Wait(30),
                  Command(CMD_READ_RED_GAIN), Wait(300), Read(CAM_CTL_PARAMETER, 0x1A7),
                  Wait(30), Command(CMD_READ_BLUE_GAIN), Wait(30), Read(CAM_CTL_SECOND_ANSWER, 66), Wait(30),
                  Command(CMD_READ_BLUE_GAIN), Wait(150), Read(CAM_CTL_SECOND_ANSWER, 66),
                  Wait(30),  //
                  Command(CMD_WB_HOLD), Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5)));
    EXPECT_EQ(station.prompter.boxes, (std::vector<ShownBox>{{text, "Accurate White Balance", true}}));
    EXPECT_EQ(settings.autoWhite, 1);
    // With the offsets at 0, the next live colour sends just the gains read here: 0xA7 = 167 for
    // red and 66 for blue.
    EXPECT_EQ(settings.redPreviewOffset, 0);
    EXPECT_EQ(settings.bluePreviewOffset, 0);
    EXPECT_EQ(settings.redLockGain, 0xA7);
    EXPECT_EQ(settings.blueLockGain, 66);
}

// A camera that stops answering (unplugged, or hung) must not have its silence taken for gains
// of 0: the calibration fails with one box and every setting it would change stays.
TEST(AutoWhiteAdjust, ACameraThatDoesNotAnswerLeavesTheHeldGainsAndTheMode) {
    // failedReads lists the controls whose reads fail; commandsFail makes writing a command fail
    // as well.
    struct Case {
        const char* what;
        std::vector<unsigned> failedReads;
        bool commandsFail;
    };
    // In the second case the mode query and the red gain still answer through CAM_CTL_PARAMETER
    // and only blue's register fails, so one missing gain must be enough to give up.
    const Case cases[] = {
        {"no answer at all", {CAM_CTL_PARAMETER, CAM_CTL_SECOND_ANSWER}, true},
        {"status answered, gain reads not", {CAM_CTL_SECOND_ANSWER}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig station;
        auto& settings = station.settings;
        // Mode 2, since a finished calibration sets 1 and would show in the comparison with the
        // copy taken below.
        settings.autoWhite = 2;
        settings.redPreviewOffset = 7;
        settings.bluePreviewOffset = -4;
        settings.redLockGain = 130;
        settings.blueLockGain = 90;
        const StationSettings before = settings;
        for (unsigned id : c.failedReads) station.camera.getResults[id] = 1;
        if (c.commandsFail) station.camera.setResults[CAM_CTL_COMMAND] = 1;
        EXPECT_FALSE(station.stationCamera.AutoWhiteAdjust());
        EXPECT_EQ(settings, before);
        // The first box is the usual instruction, the second the failure. The count is asserted
        // because the next line indexes the second box.
        ASSERT_EQ(station.prompter.boxes.size(), 2u);
        EXPECT_EQ(station.prompter.boxes[1], (ShownBox{kWhiteBalanceNoAnswer, "White Balance Timeout"}));
        const auto commands = station.camera.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 12), 0) << "nothing held";
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
