// The main dialog on doubles, for tests of its camera operations: every camera call, wait,
// message box and beep lands in one transcript (camera.Transcript()), while the virtual clock,
// the scripted prompter and the recorded beeps see them too.
#pragma once

#include "platform/RegistryHive.h"
#include "shell/CPIXSTA01Dlg.h"
#include "shell/StationServices.h"
#include "support/FakeClock.h"
#include "support/FakeFolder.h"
#include "support/RecordingBeeper.h"
#include "support/RecordingCamera.h"
#include "support/RecordingProcessExit.h"
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace pictavo::test {

struct CameraStation {
    FakeFolder folder;
    FakeClock clock;
    ScriptedPrompter prompter;
    RecordingBeeper beeper;
    RecordingProcessExit processExit;
    RegistryHive hive{folder / "registry.reg"};
    RecordingCamera camera{&clock, &prompter, &beeper};
    StationServices services{camera, camera.clock(), camera.prompter(), camera.beeper(), processExit, hive};
    CPIXSTA01Dlg dialog{services};
};

// main() of a camera test: the dialogs need a QApplication, on the offscreen platform unless the
// environment chose one (test discovery runs the binary without the test environment).
inline int RunCameraTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace pictavo::test
