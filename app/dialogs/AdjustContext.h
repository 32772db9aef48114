// What the Adjust pages work on: the station's settings, the camera operations they send, the
// platform services, and the two things they ask of the main window (the photograph's size, and
// taking a new one, after which the window re-lays itself out). The main dialog owns it for the
// life of the program.
#pragma once

#include <QSize>

#include <cstdint>
#include <functional>

namespace pictavo {

class CameraApi;
class Clock;
class Prompter;
struct StationSettings;

// The camera operations the pages use: the command mailbox, status confirmation, the white-balance
// gain read-back, and the identified camera's class.
class AdjustCamera {
public:
    virtual ~AdjustCamera() = default;
    virtual void SendCameraCommand(int code) = 0;
    virtual void SendCameraCommandWithParam(int code, int parameter, uint32_t pauseMs = 0) = 0;
    virtual void WaitForStatus(int kind, int expected) = 0;
    virtual void ReadWhiteBalanceGains() = 0;
    virtual int RedGainReadBack() const = 0;
    virtual int BlueGainReadBack() const = 0;
    virtual int CameraClass() const = 0;
};

struct AdjustContext {
    StationSettings& settings;
    AdjustCamera& camera;
    CameraApi& cameraApi;  // the zoom read takes its answer straight from control 29
    Clock& clock;
    Prompter& prompter;
    // The photograph's size in full-resolution pixels.
    std::function<QSize()> photoSize;
    // Takes a new photograph size (the next capture's) and re-lays the main window out for it.
    std::function<void(QSize)> resizePhoto;
};

}  // namespace pictavo
