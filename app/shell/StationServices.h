// The platform services the main dialog works through. The program passes the real ones; tests
// pass doubles (virtual clock, scripted prompter, recorded beeps and exits, recording camera,
// temporary hive).
#pragma once

namespace pictavo {

class CameraApi;
class Clock;
class Prompter;
class Beeper;
class ProcessExit;
class RegistryHive;

struct StationServices {
    CameraApi& camera;
    Clock& clock;
    Prompter& prompter;
    Beeper& beeper;
    ProcessExit& processExit;
    RegistryHive& hive;
};

}  // namespace pictavo
