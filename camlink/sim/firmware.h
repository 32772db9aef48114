// The camera's firmware as the host sees it: a 16-bit register file, stored blocks, and the command
// mailbox (parameter and answer, command and second answer registers) with the
// camera states the commands change: focus, white balance and the red and blue gains, exposure,
// shutter, gain, iris, sharpness, colour level, the zoom motor and the flash timing.
// Thread-safe: control requests and frame reads reach it from different threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "camlink_protocol.h"
#include "camlink_registers.h"
#include "sim/sim_knobs.h"
#include "sim/zoom_motor.h"

namespace camlink::sim {

// How strongly the sensor sees red, green and blue under the room light and under the flash; the
// white balance gains (128 = 1.0) undo it.
struct Rgb {
    double r = 1, g = 1, b = 1;
};
inline constexpr Rgb kAmbientLight{1.15, 1.0, 0.8};
inline constexpr Rgb kFlashLight{0.6, 1.0, 2.5};

// What the picture depends on, as the firmware currently has it.
struct SceneInputs {
    double zoom = 0;  // 0 wide angle to 1 full zoom in
    uint16_t iris = 7;
    bool flash = false;
    uint8_t redGain = 128, blueGain = 128;
    bool whiteBalanceHeld = false;  // the gains are set by command, not derived from the scene
    uint16_t chroma = 2;
    friend bool operator==(const SceneInputs&, const SceneInputs&) = default;
};

struct FlashTiming {
    uint16_t start = 0, end = 0, frameDelay = 0;
};

class Firmware {
public:
    using Clock = ZoomMotor::Clock;
    using Now = std::function<Clock::time_point()>;

    // sceneMean: the average colour of the scene in front of the lens, from which automatic white
    // balance derives its gains.
    Firmware(const SimKnobs& knobs, Rgb sceneMean, Now now = Clock::now);

    void WriteRegister(uint16_t reg, uint16_t value);
    uint16_t ReadRegister(uint16_t reg);
    void WriteBlock(uint16_t reg, std::span<const uint8_t> bytes);
    // Bytes beyond what was stored read as 0.
    void ReadBlock(uint16_t reg, std::span<uint8_t> out);

    // onDemandFrame: the frame is a capture (stream mode 2), when an armed flash fires.
    SceneInputs Inputs(bool onDemandFrame);
    FlashTiming Flash();
    std::vector<uint8_t> Block(uint16_t reg);

private:
    enum class WhiteBalance : uint8_t { Auto = CAM_WB_STATUS_AUTO, Flash = CAM_WB_STATUS_FLASH, Held = CAM_WB_STATUS_HELD };

    struct Status {
        uint16_t value = 0;
        uint32_t queriesLeft = 0;  // 0 or 1: the next query answers value
    };

    void RunCommand(uint16_t code, uint16_t parameter);
    void SetStatus(StatusKind kind, uint16_t value);
    uint16_t QueryStatus(StatusKind kind);
    void SetIris(int position);
    uint8_t RedGain() const;
    uint8_t BlueGain() const;
    uint8_t AutoGain(double sensed) const;

    const SimKnobs knobs_;
    Now now_;
    Rgb sceneMean_;
    std::mutex mutex_;
    std::vector<uint16_t> registers_;
    std::map<uint16_t, std::vector<uint8_t>> blocks_;
    std::array<Status, kStatusKindCount> status_{};
    uint32_t readyQueries_ = 0;
    WhiteBalance whiteBalance_ = WhiteBalance::Auto;
    uint8_t heldRed_ = 128, heldBlue_ = 128;
    int iris_ = 7;
    uint16_t chroma_ = 2;
    uint16_t colour2_ = 2;
    uint16_t sharpness_ = 10, flashSharpness_ = 10;
    FlashTiming flash_;
    ZoomMotor zoom_;
};

}  // namespace camlink::sim
