// The main window on doubles for the shell's tests: the recording camera behind a wrapper that
// paints every fetched frame with its own pixel coordinates, and a private folder for the window
// endpoints so that a test's window never meets a running station.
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

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace pictavo::test {

// The colour a painted frame has at picture column x, row y (rows counted from the top).
inline std::array<uint8_t, 3> CoordinateColour(int x, int y) {  // blue, green, red
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4))};
}

// Forwards to the recording camera; a successful preview fetch fills the frame bottom row first.
class FramePaintingCamera final : public CameraApi {
public:
    explicit FramePaintingCamera(RecordingCamera& camera) : camera_(camera) {}
    int Open() override { return camera_.Open(); }
    int Close() override { return camera_.Close(); }
    int GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) override {
        return camera_.GetControlValue(id, out, outBytes, bytesOut);
    }
    int SetControlValue(unsigned id, int value, int bytes) override { return camera_.SetControlValue(id, value, bytes); }
    int GetImage(void* dest, int bytes, int* bytesOut) override {
        const int result = camera_.GetImage(dest, bytes, bytesOut);
        constexpr int kWidth = 540, kHeight = 960;
        if (result != 0 || bytes != kWidth * kHeight * 3) return result;
        auto* pixel = static_cast<uint8_t*>(dest);
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x, pixel += 3) {
                const auto colour = CoordinateColour(x, kHeight - 1 - row);
                pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2];
            }
        return result;
    }

private:
    RecordingCamera& camera_;
};

struct ShellStation {
    FakeFolder folder;
    ScopedEnv windows{"PICTAVO_WINDOWS_DIR", (folder / "windows").string()};
    FakeClock clock;
    ScriptedPrompter prompter;
    RecordingBeeper beeper;
    RecordingProcessExit processExit;
    RegistryHive hive{folder / "registry.reg"};
    RecordingCamera camera{&clock, &prompter, &beeper};
    FramePaintingCamera paintingCamera{camera};
    StationServices services{paintingCamera, camera.clock(), camera.prompter(), camera.beeper(), processExit, hive};
    CPIXSTA01Dlg dialog{services};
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

}  // namespace pictavo::test
