// The camera operations against the real library and the emulated camera (CAMLINK_DEVICE=sim):
// the camera answers the mailbox the way the program expects, and its faults reach the operator
// as the program's messages.
#include "camera/CameraCommands.h"
#include "camera/CamlinkCamera.h"
#include "platform/RegistryHive.h"
#include "platform/SystemClock.h"
#include "resources/Resources.h"
#include "shell/CPIXSTA01Dlg.h"
#include "shell/StationServices.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <utility>

namespace pictavo {
namespace {

using test::ShownBox;

// A whole station on the emulated camera. Members are built in the order they are declared, and
// that order matters: the folder comes before the variables and the hive that use its path, and
// the services before the dialog and the camera class that take them.
struct SimStation {
    // Without realClock the station runs on the fake clock. A clock passed in is not owned and
    // must outlive the station.
    explicit SimStation(const std::string& knobs, Clock* realClock = nullptr)
        : device("CAMLINK_DEVICE", "sim"),
          simKnobs("CAMLINK_SIM", knobs),
          lockDir("CAMLINK_SIM_LOCK_DIR", folder.Path().string()),
          windowsDir("PICTAVO_WINDOWS_DIR", folder.Path().string()),
          services{camera, realClock != nullptr ? *realClock : clock, prompter, beeper, processExit, hive} {}
    // Runs before any member is destroyed, so the camera closes while the environment variables
    // and the lock folder are still there.
    ~SimStation() { camera.Close(); }

    test::FakeFolder folder;
    test::ScopedEnv device;
    test::ScopedEnv simKnobs;
    test::ScopedEnv lockDir;
    test::ScopedEnv windowsDir;
    test::FakeClock clock;
    test::ScriptedPrompter prompter;
    test::RecordingBeeper beeper;
    test::RecordingProcessExit processExit;
    // The file lies in the station's own folder, so settings do not pass from one test to another.
    RegistryHive hive{folder / "registry.reg"};
    CamlinkCamera camera;
    StationServices services;
    CPIXSTA01Dlg dialog{services};
    // The camera class on the same library session, with settings of its own.
    StationSettings settings;
    StationCamera stationCamera{services.camera, services.clock, services.prompter, services.beeper, settings};
};

// Both the default camera and model 1600 must come out as class 3, with no box, no beep and no
// exit.
TEST(EmulatedCamera, StartsUpWithoutAMessage) {
    for (const char* knobs : {"", "model=1600"}) {
        SCOPED_TRACE(knobs);
        SimStation station(knobs);
        station.dialog.Create();
        EXPECT_EQ(station.dialog.Camera().CameraClass(), 3);
        EXPECT_TRUE(station.prompter.boxes.empty());
        EXPECT_TRUE(station.beeper.beeps.empty());
        EXPECT_FALSE(station.processExit.code.has_value());
    }
}

// Some cases come in pairs around a limit: ready=9 starts quietly while ready=10 gives Error 101,
// and an aperture delay of 12 passes while 13 times out.
TEST(EmulatedCamera, ItsFaultsReachTheOperatorAsTheStartupMessages) {
    using Beeps = std::vector<std::pair<uint32_t, uint32_t>>;
    // Declared once because the same box is expected several times: the aperture box at each of
    // the three waits in a start-up, the chroma box at each of the two live colour passes.
    const ShownBox aperture11{"11", "Aperture Timeout", false};
    const ShownBox chroma19{"19", "Chroma Gain Timeout", false};
    const struct {
        const char* knobs;
        std::vector<ShownBox> boxes;
        Beeps beeps;
    } cases[] = {
        {"ready=never", {{"Error 101 in Init_Camera", "Error 101", false}}, {{200, 500}}},
        {"ready=10", {{"Error 101 in Init_Camera", "Error 101", false}}, {{200, 500}}},
        {"ready=9", {}, {}},
        {"focus=stuck", {{"Auto Focus Off", "OFF", false}}, {{200, 500}}},
        // Three aperture waits in a start-up: live colour, sharpness, live colour again.
        {"slow=aperture:12", {}, {}},
        {"slow=aperture:13", {aperture11, aperture11, aperture11}, {}},
        {"stuck=chroma", {chroma19, chroma19}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs);
        SimStation station(c.knobs);
        station.dialog.Create();
        EXPECT_EQ(station.prompter.boxes, c.boxes);
        EXPECT_EQ(station.beeper.beeps, c.beeps);
    }
}

// The recording exit throws instead of ending the test process, so Create is left at the point
// where the program would stop.
TEST(EmulatedCamera, UnknownModelIsRefusedTwiceAndEndsTheProgram) {
    SimStation station("model=1200");
    EXPECT_THROW(station.dialog.Create(), test::ProcessExited);
    EXPECT_EQ(station.processExit.code, 2);
    EXPECT_EQ(station.prompter.boxes.size(), 3u);
}

// Red comes back through one answer register and blue through the other, so different values show
// that they are not mixed up.
TEST(EmulatedCamera, HeldGainsReadBackThroughBothAnswerRegisters) {
    SimStation station("");
    station.dialog.Create();
    auto& camera = station.stationCamera;

    camera.SendCameraCommand(CMD_WB_HOLD);
    // The parameter keeps 16 bits: 70000 - 65536 = 4464. The read-back then keeps the low byte,
    // 4464 & 0xFF = 112.
    camera.SendCameraCommandWithParam(CMD_SET_RED_GAIN, 70000);  // reaches the camera as 4464
    camera.SendCameraCommandWithParam(CMD_SET_BLUE_GAIN, 0x1A5);
    camera.ReadWhiteBalanceGains();
    EXPECT_EQ(camera.RedGainReadBack(), 4464 & 0xFF);
    EXPECT_EQ(camera.BlueGainReadBack(), 0xA5);
    // After the gain readings the ready query must still get its own answer, not a gain left in
    // the register.
    EXPECT_EQ(camera.QueryCamera(CMD_READY_QUERY, 0), 175);
}

// Goes through the dialog's button, so it covers the path from the click to the settings as well
// as the calibration.
TEST(EmulatedCamera, AutoWhiteAdjustLocksTheGainsTheCameraFound) {
    SimStation station("");
    auto& dialog = station.dialog;
    dialog.Create();
    dialog.Item<QAbstractButton>(IDC_AUTO_WHITE)->click();

    // Asserted, because the next line reads the first box.
    ASSERT_EQ(station.prompter.boxes.size(), 1u);
    EXPECT_TRUE(station.prompter.boxes[0].information);
    EXPECT_EQ(station.beeper.beeps, (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 25}}));
    EXPECT_EQ(dialog.Settings().autoWhite, 1);
    // The emulated camera picks the gains itself, so the test only asks that they are not 0 and
    // uses them as the reference further down.
    EXPECT_GT(dialog.Settings().redLockGain, 0);
    EXPECT_GT(dialog.Settings().blueLockGain, 0);

    // The live colour now holds exactly those gains.
    station.settings = dialog.Settings();
    // An offset on red alone: red must read 3 above its lock gain and blue exactly its own, as the
    // calibration cleared both offsets.
    station.settings.redPreviewOffset = 3;
    station.stationCamera.ApplyLiveColour();
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_RED_GAIN, 0), dialog.Settings().redLockGain + 3);
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_BLUE_GAIN, 0), dialog.Settings().blueLockGain);
    // Still only the instruction box, so no command of the live colour pass timed out.
    EXPECT_EQ(station.prompter.boxes.size(), 1u);
}

TEST(EmulatedCamera, TheZoomGoesWhereItWasAndReadsBack) {
    // The zoom motor runs in real time; the protocol's own waits give it the time it needs.
    SystemClock realClock;
    SimStation station("", &realClock);
    // The camera is opened directly rather than through the dialog's start-up, so nothing else has
    // moved the zoom.
    ASSERT_EQ(station.camera.Open(), 0);
    station.settings.zoomPosition = 150;  // 60 ms at the motor's driving speed
    station.stationCamera.RestoreZoomPosition();
    // Cleared first, so that 150 can only come back from the camera's own reading.
    station.settings.zoomPosition = 0;
    station.stationCamera.ReadZoomPosition();
    EXPECT_EQ(station.settings.zoomPosition, 150);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
