/*
 * Emulates the camera's registers and its command mailbox. The host writes CAM_REG_PARAMETER, then
 * a code to CAM_REG_COMMAND; that second write runs the command before it returns, and an answer
 * is left in CAM_REG_PARAMETER or CAM_REG_SECOND_ANSWER for ReadRegister. A command may also set a
 * status that a query reports later, perhaps after busy answers. Inputs gives the renderer a
 * snapshot of the state the picture depends on. The public methods lock mutex_, and the private
 * ones expect it to be held.
 */
#include "sim/firmware.h"

#include <algorithm>
#include <cmath>

#include "camlink_protocol.h"

namespace camlink::sim {
namespace {

// Marks a status that stays busy; QueryStatus does not count it down.
constexpr uint32_t kNever = UINT32_MAX;

// The kind is also the index into status_ and the stuck and slowQuery knobs, so all three must
// keep the same order.
size_t Index(StatusKind kind) { return static_cast<size_t>(kind); }

}  // namespace

// 0x10000 registers cover every 16-bit number, so register accesses need no range check. The first
// statuses are stored directly, not through SetStatus, so the slow and stuck knobs take effect
// only after a command sets a status.
Firmware::Firmware(const SimKnobs& knobs, Rgb sceneMean, Now now)
    : knobs_(knobs), now_(std::move(now)), sceneMean_(sceneMean), registers_(0x10000, 0) {
    registers_[CAM_REG_MAX_HEIGHT] = knobs.maxHeight;
    registers_[CAM_REG_MAX_WIDTH] = knobs.maxWidth;
    registers_[CAM_REG_FRAME_LENGTH] = knobs.reg14;
    registers_[CAM_REG_VERSION] = 0x0102;
    registers_[CAM_REG_STATUS_FLAGS] = 0x0001;
    registers_[CAM_REG_LENS_FLAGS] = 0x0001;  // lens present
    registers_[CAM_REG_FLASH_READY] = CAM_FLASH_READY_BIT;
    registers_[CAM_REG_INFO] = 0x0000;
    status_[Index(StatusKind::Focus)].value = knobs.focusStuck ? CAM_FOCUS_STATUS_MANUAL : CAM_FOCUS_STATUS_AUTO;
    status_[Index(StatusKind::WhiteBalance)].value = static_cast<uint16_t>(WhiteBalance::Auto);
    status_[Index(StatusKind::Iris)].value = static_cast<uint16_t>(iris_ + CAM_IRIS_STATUS_OFFSET);
    status_[Index(StatusKind::Aperture)].value = sharpness_;
    status_[Index(StatusKind::Chroma)].value = chroma_;
}

void Firmware::WriteRegister(uint16_t reg, uint16_t value) {
    std::lock_guard lock(mutex_);
    registers_[reg] = value;
    // The parameter is read at this moment, so it must be written before the command. Answers
    // overwrite it, so the host has to write it again for a later command that needs one.
    if (reg == CAM_REG_COMMAND) RunCommand(value, registers_[CAM_REG_PARAMETER]);
}

uint16_t Firmware::ReadRegister(uint16_t reg) {
    std::lock_guard lock(mutex_);
    return registers_[reg];
}

void Firmware::WriteBlock(uint16_t reg, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Replaces the whole block, so a shorter write leaves no tail of the old one. Blocks are kept
    // apart from registers_, even under the same number.
    blocks_[reg].assign(bytes.begin(), bytes.end());
}

void Firmware::ReadBlock(uint16_t reg, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    std::fill(out.begin(), out.end(), uint8_t{0});
    auto it = blocks_.find(reg);
    if (it == blocks_.end()) return;
    std::copy_n(it->second.begin(), std::min(out.size(), it->second.size()), out.begin());
}

std::vector<uint8_t> Firmware::Block(uint16_t reg) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(reg);
    return it == blocks_.end() ? std::vector<uint8_t>() : it->second;
}

FlashTiming Firmware::Flash() {
    std::lock_guard lock(mutex_);
    return flash_;
}

SceneInputs Firmware::Inputs(bool onDemandFrame) {
    std::lock_guard lock(mutex_);
    // Everything is read under one lock, so a frame never mixes the state before and after a
    // command.
    SceneInputs in;
    in.zoom = zoom_.Position(now_()) / ZoomMotor::kMaxPosition;
    in.iris = static_cast<uint16_t>(iris_);
    in.flash = onDemandFrame && registers_[CAM_REG_FLASH_MODE] == CAM_FLASH_NEXT_CAPTURE;
    in.redGain = RedGain();
    in.blueGain = BlueGain();
    in.whiteBalanceHeld = whiteBalance_ != WhiteBalance::Auto;
    in.chroma = chroma_;
    return in;
}

// Scales a colour until it matches green, with 128 as 1.0. If red and green both average 100, red
// is sensed as 115 under the room light and gets 128 * 100 / 115, rounded to 111. The clamp comes
// before the narrowing, so a gain of 400 becomes 255 instead of wrapping.
uint8_t Firmware::AutoGain(double sensed) const {
    return static_cast<uint8_t>(std::clamp(std::lround(128.0 * sceneMean_.g / sensed), 1L, 255L));
}

uint8_t Firmware::RedGain() const {
    switch (whiteBalance_) {
        case WhiteBalance::Auto: return AutoGain(sceneMean_.r * kAmbientLight.r);
        // Depends on the flash light alone, not the scene: 128 / 0.6 gives 213 here, and blue gets
        // 128 / 2.5, or 51.
        case WhiteBalance::Flash: return static_cast<uint8_t>(std::lround(128.0 / kFlashLight.r));
        case WhiteBalance::Held: break;
    }
    return heldRed_;
}

uint8_t Firmware::BlueGain() const {
    switch (whiteBalance_) {
        case WhiteBalance::Auto: return AutoGain(sceneMean_.b * kAmbientLight.b);
        case WhiteBalance::Flash: return static_cast<uint8_t>(std::lround(128.0 / kFlashLight.b));
        case WhiteBalance::Held: break;
    }
    return heldBlue_;
}

// A command that changes a state sets the status its query will report: at once, on the query the
// slow knob names, or (stuck) never; until then the query answers a busy value that is never the
// awaited one.
void Firmware::SetStatus(StatusKind kind, uint16_t value) {
    Status& s = status_[Index(kind)];
    s.value = value;
    // Stuck wins over slow. A slowQuery of 3 gives two busy answers (3 to 2, 2 to 1) and the value
    // on the third query; 0 and 1 both give it on the first. Every new setting restarts the count.
    s.queriesLeft = knobs_.stuck[Index(kind)] ? kNever : knobs_.slowQuery[Index(kind)];
}

uint16_t Firmware::QueryStatus(StatusKind kind) {
    Status& s = status_[Index(kind)];
    if (s.queriesLeft > 1) {
        if (s.queriesLeft != kNever) --s.queriesLeft;
        // Chroma and sharpness accept any 16-bit parameter, so the awaited value can itself be
        // 0xFFFF; the busy answer then moves to 0xFFFE.
        return s.value == 0xFFFF ? 0xFFFE : 0xFFFF;
    }
    s.queriesLeft = 0;
    return s.value;
}

void Firmware::SetIris(int position) {
    // The position is an int so that a step below the minimum is clamped rather than wrapped. A
    // step at either end still sets the status again.
    iris_ = std::clamp(position, int{CAM_IRIS_POSITION_MIN}, int{CAM_IRIS_POSITION_MAX});
    SetStatus(StatusKind::Iris, static_cast<uint16_t>(iris_ + CAM_IRIS_STATUS_OFFSET));
}

// Runs with mutex_ held, which is not recursive, so nothing here may call a public method. The
// parameter is a copy, so writing the answer to the same register does not disturb it.
void Firmware::RunCommand(uint16_t code, uint16_t parameter) {
    auto now = now_();
    uint16_t& answer = registers_[CAM_REG_PARAMETER];
    switch (code) {
        case CMD_ZOOM_IN_SLOW: zoom_.Run(ZoomMotor::kSlowSpeed, now); break;
        case CMD_ZOOM_OUT_SLOW: zoom_.Run(-ZoomMotor::kSlowSpeed, now); break;
        case CMD_ZOOM_IN_MED: zoom_.Run(ZoomMotor::kMediumSpeed, now); break;
        case CMD_ZOOM_OUT_MED: zoom_.Run(-ZoomMotor::kMediumSpeed, now); break;
        case CMD_ZOOM_IN_FAST: zoom_.Run(ZoomMotor::kFastSpeed, now); break;
        case CMD_ZOOM_OUT_FAST: zoom_.Run(-ZoomMotor::kFastSpeed, now); break;
        case CMD_ZOOM_STOP: zoom_.Stop(now); break;
        case CMD_SET_ZOOM: zoom_.DriveTo(parameter, now); break;
        case CMD_READ_ZOOM: answer = static_cast<uint16_t>(std::lround(zoom_.Position(now))); break;

        case CMD_IRIS_DARKER: SetIris(iris_ - 1); break;
        case CMD_IRIS_BRIGHTER: SetIris(iris_ + 1); break;

        case CMD_WB_AUTO:
            whiteBalance_ = WhiteBalance::Auto;
            SetStatus(StatusKind::WhiteBalance, CAM_WB_STATUS_AUTO);
            break;
        case CMD_WB_MODE2:
            whiteBalance_ = WhiteBalance::Flash;
            SetStatus(StatusKind::WhiteBalance, CAM_WB_STATUS_FLASH);
            break;
        case CMD_WB_HOLD:
            // Both gains must be taken before the mode changes: once it is Held, RedGain and
            // BlueGain return the old held values.
            heldRed_ = RedGain();
            heldBlue_ = BlueGain();
            whiteBalance_ = WhiteBalance::Held;
            SetStatus(StatusKind::WhiteBalance, CAM_WB_STATUS_HELD);
            break;
        // Only stored here; the picture uses it while white balance is Held. CMD_WB_HOLD
        // overwrites both held gains, so a host must hold first and set gains afterwards. The low
        // byte counts: 300 becomes 44.
        case CMD_SET_RED_GAIN: heldRed_ = static_cast<uint8_t>(parameter); break;
        case CMD_SET_BLUE_GAIN: heldBlue_ = static_cast<uint8_t>(parameter); break;
        case CMD_READ_RED_GAIN: answer = RedGain(); break;
        case CMD_READ_BLUE_GAIN: registers_[CAM_REG_SECOND_ANSWER] = BlueGain(); break;

        case CMD_FOCUS_AUTO:
            // With focusStuck the query still answers, but with manual, so a host waiting for auto
            // does not get it.
            SetStatus(StatusKind::Focus, knobs_.focusStuck ? CAM_FOCUS_STATUS_MANUAL : CAM_FOCUS_STATUS_AUTO);
            break;
        case CMD_FOCUS_MANUAL: SetStatus(StatusKind::Focus, CAM_FOCUS_STATUS_MANUAL); break;
        case CMD_AE_MANUAL: SetStatus(StatusKind::Exposure, CAM_AE_STATUS_MANUAL); break;
        case CMD_SHUTTER_FLASH: SetStatus(StatusKind::Shutter, CAM_SHUTTER_STATUS_FLASH); break;
        case CMD_GAIN_PRESET1: SetStatus(StatusKind::Gain, CAM_GAIN_STATUS_PRESET1); break;
        case CMD_GAIN_PRESET2: SetStatus(StatusKind::Gain, CAM_GAIN_STATUS_PRESET2); break;
        case CMD_SET_CHROMA:
            chroma_ = parameter;
            SetStatus(StatusKind::Chroma, parameter);
            break;
        case CMD_SET_COLOUR2: colour2_ = parameter; break;
        case CMD_SET_SHARPNESS:
            sharpness_ = parameter;
            SetStatus(StatusKind::Aperture, parameter);
            break;
        case CMD_29: flashSharpness_ = parameter; break;
        case CMD_FLASH_START: flash_.start = parameter; break;
        case CMD_FLASH_END: flash_.end = parameter; break;
        case CMD_FRAME_DELAY: flash_.frameDelay = parameter; break;

        case CMD_READY_QUERY:
            ++readyQueries_;
            // The count runs for the life of the object. With readyQuery at 3, two queries answer
            // 0 and the third and later ones answer ready; without the knob the answer stays 0.
            registers_[CAM_REG_SECOND_ANSWER] = knobs_.readyQuery && readyQueries_ >= *knobs_.readyQuery ? CAM_ANSWER_READY : 0;
            break;
        case CMD_IDENTIFY: answer = knobs_.model; break;
        case CMD_READ_CHROMA: answer = QueryStatus(StatusKind::Chroma); break;
        case CMD_READ_AE: answer = QueryStatus(StatusKind::Exposure); break;
        case CMD_READ_WB: answer = QueryStatus(StatusKind::WhiteBalance); break;
        case CMD_READ_FOCUS: answer = QueryStatus(StatusKind::Focus); break;
        case CMD_READ_GAIN: answer = QueryStatus(StatusKind::Gain); break;
        case CMD_READ_SHUTTER: answer = QueryStatus(StatusKind::Shutter); break;
        case CMD_READ_IRIS: answer = QueryStatus(StatusKind::Iris); break;
        case CMD_READ_APERTURE: answer = QueryStatus(StatusKind::Aperture); break;
        default:
            // These codes carry the position themselves: base + n asks for position n. The base
            // code alone is outside the range.
            if (code > CMD_IRIS_POS_BASE && code <= int{CMD_IRIS_POS_BASE} + CAM_IRIS_POSITION_MAX) {
                SetIris(code - CMD_IRIS_POS_BASE);
            }
            // Other codes (CMD_NONE, CMD_161 and any the camera does not know) change nothing.
            break;
    }
}

}  // namespace camlink::sim
