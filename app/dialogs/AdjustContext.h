// What the Adjust pages work on: the station's settings, the station's camera (its commands,
// status waits, gain read-back and identified class), the platform services, and the two things
// they ask of the main window (the photograph's size, and taking a new one, after which the window
// re-lays itself out). The main dialog owns it for the life of the program.
#pragma once

#include <QSize>

#include <functional>

namespace pictavo {

class Clock;
class Prompter;
class StationCamera;
struct StationSettings;

struct AdjustContext {
    StationSettings& settings;
    StationCamera& camera;
    Clock& clock;
    Prompter& prompter;
    // The photograph's size in full-resolution pixels.
    std::function<QSize()> photoSize;
    // Takes a new photograph size (the next capture's) and re-lays the main window out for it.
    std::function<void(QSize)> resizePhoto;
};

}  // namespace pictavo
