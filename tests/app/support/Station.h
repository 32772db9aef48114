// The program's classes on test doubles: every platform service recorded or scripted, with one
// transcript (camera.Transcript()) that holds every camera call, wait, message box and beep in
// order. A preview fetch paints the frame with its own pixel coordinates, and the window
// endpoints go to a private folder so that a test's window never meets a running station.
//
//   Station      the main dialog on the doubles
//   CameraRig    the camera class alone on the doubles, with a settings value of its own
#pragma once

#include "camera/StationCamera.h"
#include "platform/RegistryHive.h"
#include "settings/StationSettings.h"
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
#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include <utility>

namespace pictavo::test {

// The colour a painted frame has at picture column x, row y (rows counted from the top).
inline std::array<uint8_t, 3> CoordinateColour(int x, int y) {  // blue, green, red
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4))};
}

// Forwards to the recording camera; a successful fetch of a frame of the given size is filled,
// bottom row first, with colour(x, y) (y counted from the top).
class FramePaintingCamera final : public CameraApi {
public:
    using Colour = std::array<uint8_t, 3> (*)(int x, int y);
    FramePaintingCamera(RecordingCamera& camera, int width, int height, Colour colour)
        : camera_(camera), width_(width), height_(height), colour_(colour) {}
    int Open() override { return camera_.Open(); }
    int Close() override { return camera_.Close(); }
    int GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) override {
        return camera_.GetControlValue(id, out, outBytes, bytesOut);
    }
    int SetControlValue(unsigned id, int value, int bytes) override { return camera_.SetControlValue(id, value, bytes); }
    int GetImage(void* dest, int bytes, int* bytesOut) override {
        const int result = camera_.GetImage(dest, bytes, bytesOut);
        if (result != 0 || bytes != width_ * height_ * 3) return result;
        auto* pixel = static_cast<uint8_t*>(dest);
        for (int row = 0; row < height_; ++row)
            for (int x = 0; x < width_; ++x, pixel += 3) {
                const auto colour = colour_(x, height_ - 1 - row);
                pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2];
            }
        return result;
    }

private:
    RecordingCamera& camera_;
    int width_;
    int height_;
    Colour colour_;
};

struct StationDoubles {
    FakeFolder folder;
    ScopedEnv windows{"PICTAVO_WINDOWS_DIR", (folder / "windows").string()};
    FakeClock clock;
    ScriptedPrompter prompter;
    RecordingBeeper beeper;
    RecordingProcessExit processExit;
    RegistryHive hive{folder / "registry.reg"};
    RecordingCamera camera{&clock, &prompter, &beeper};
    FramePaintingCamera paintingCamera{camera, 540, 960, CoordinateColour};  // the preview frames
    StationServices services{paintingCamera, camera.clock(), camera.prompter(), camera.beeper(), processExit, hive};

    // Writes 32-bit settings into the store, as an administrator would before a start.
    void Store(const std::vector<std::pair<const char*, int>>& values) {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_TRUE(key);
        for (const auto& [name, value] : values) key->SetDword(name, static_cast<uint32_t>(value));
        ASSERT_TRUE(key->Close());
    }
};

struct Station : StationDoubles {
    CPIXSTA01Dlg dialog{services};

    // Stores the values, runs the dialog's initialisation, and forgets what it sent and showed.
    void Start(const std::vector<std::pair<const char*, int>>& stored = {}) {
        Store(stored);
        dialog.Create();
        camera.ClearTranscript();
        prompter.boxes.clear();
    }
};

struct CameraRig : StationDoubles {
    StationSettings settings;
    StationCamera stationCamera{services.camera, services.clock, services.prompter, services.beeper, settings};
};

// Runs the event loop (timers, sockets) for a real-time span, or until done() holds.
inline bool RunEventsFor(int milliseconds, const std::function<bool()>& done = {}) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done && done()) return true;
    }
    return !done || done();
}

// main() of a program test: the dialogs need a QApplication, on the offscreen platform unless the
// environment chose one (test discovery runs the binary without the test environment).
inline int RunProgramTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace pictavo::test
