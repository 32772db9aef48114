#include "sim/firmware.h"

#include <algorithm>
#include <cmath>

namespace camlink::sim {
namespace {

// Command codes the camera understands, as the station program sends them.
enum Command : uint16_t {
    kZoomInMedium = 1,
    kZoomOutMedium = 2,
    kZoomStop = 3,
    kIrisDarker = 5,
    kIrisBrighter = 6,
    kWhiteBalanceAuto = 7,
    kWhiteBalanceFlash = 8,
    kFocusAuto = 9,
    kFocusManual = 10,
    kWhiteBalanceHold = 12,
    kExposureManual = 18,
    kZoomInSlow = 21,
    kZoomOutSlow = 22,
    kZoomInFast = 23,
    kZoomOutFast = 24,
    kFlashSharpness = 29,
    kSetChroma = 31,
    kReadChroma = 32,
    kIrisPositionBase = 40,  // 41 to 53: iris position 1 to 13
    kShutterFlash = 57,
    kGainPreset1 = 58,
    kGainPreset2 = 59,
    kFlashStart = 127,
    kFlashEnd = 128,
    kFrameDelay = 129,
    kReadyQuery = 137,
    kSetRedGain = 142,
    kSetBlueGain = 143,
    kReadRedGain = 144,
    kReadBlueGain = 145,
    kSetColour2 = 146,
    kReadZoom = 155,
    kSetZoom = 157,
    kReadExposure = 168,
    kReadWhiteBalance = 169,
    kReadFocus = 170,
    kReadGain = 171,
    kReadShutter = 172,
    kReadIris = 173,
    kReadAperture = 174,
    kIdentify = 176,
    kSetSharpness = 178,
};

constexpr int kIrisMin = 1, kIrisMax = 13;
constexpr uint32_t kNever = UINT32_MAX;
constexpr uint16_t kFocusStatusAuto = 2, kFocusStatusManual = 3;

size_t Index(StatusKind kind) { return static_cast<size_t>(kind); }

}  // namespace

Firmware::Firmware(const SimKnobs& knobs, Rgb sceneMean, Now now)
    : knobs_(knobs), now_(std::move(now)), sceneMean_(sceneMean), registers_(0x10000, 0) {
    registers_[reg::kMaxHeight] = knobs.maxHeight;
    registers_[reg::kMaxWidth] = knobs.maxWidth;
    registers_[reg::kReg14] = knobs.reg14;
    registers_[reg::kVersion] = 0x0102;
    registers_[reg::kStatusFlags] = 0x0001;
    registers_[reg::kLensFlags] = 0x0001;  // lens present
    registers_[reg::kFlashReady] = 0x0001;
    registers_[reg::kInfo] = 0x0000;
    status_[Index(StatusKind::Focus)].value = knobs.focusStuck ? kFocusStatusManual : kFocusStatusAuto;
    status_[Index(StatusKind::WhiteBalance)].value = static_cast<uint16_t>(WhiteBalance::Auto);
    status_[Index(StatusKind::Iris)].value = static_cast<uint16_t>(iris_ + 4);
    status_[Index(StatusKind::Aperture)].value = sharpness_;
    status_[Index(StatusKind::Chroma)].value = chroma_;
}

void Firmware::WriteRegister(uint16_t reg, uint16_t value) {
    std::lock_guard lock(mutex_);
    registers_[reg] = value;
    if (reg == reg::kCommand) RunCommand(value, registers_[reg::kParameter]);
}

uint16_t Firmware::ReadRegister(uint16_t reg) {
    std::lock_guard lock(mutex_);
    return registers_[reg];
}

void Firmware::WriteBlock(uint16_t reg, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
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
    SceneInputs in;
    in.zoom = zoom_.Position(now_()) / ZoomMotor::kMaxPosition;
    in.iris = static_cast<uint16_t>(iris_);
    in.flash = onDemandFrame && registers_[reg::kFlash] == kFlashArmed;
    in.redGain = RedGain();
    in.blueGain = BlueGain();
    in.chroma = chroma_;
    return in;
}

uint8_t Firmware::AutoGain(double sensed) const {
    return static_cast<uint8_t>(std::clamp(std::lround(128.0 * sceneMean_.g / sensed), 1L, 255L));
}

uint8_t Firmware::RedGain() const {
    switch (whiteBalance_) {
        case WhiteBalance::Auto: return AutoGain(sceneMean_.r * kAmbientLight.r);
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
    s.queriesLeft = knobs_.stuck[Index(kind)] ? kNever : knobs_.slowQuery[Index(kind)];
}

uint16_t Firmware::QueryStatus(StatusKind kind) {
    Status& s = status_[Index(kind)];
    if (s.queriesLeft > 1) {
        if (s.queriesLeft != kNever) --s.queriesLeft;
        return s.value == 0xFFFF ? 0xFFFE : 0xFFFF;
    }
    s.queriesLeft = 0;
    return s.value;
}

void Firmware::SetIris(int position) {
    iris_ = std::clamp(position, kIrisMin, kIrisMax);
    SetStatus(StatusKind::Iris, static_cast<uint16_t>(iris_ + 4));
}

void Firmware::RunCommand(uint16_t code, uint16_t parameter) {
    auto now = now_();
    uint16_t& answer = registers_[reg::kParameter];
    switch (code) {
        case kZoomInSlow: zoom_.Run(ZoomMotor::kSlowSpeed, now); break;
        case kZoomOutSlow: zoom_.Run(-ZoomMotor::kSlowSpeed, now); break;
        case kZoomInMedium: zoom_.Run(ZoomMotor::kMediumSpeed, now); break;
        case kZoomOutMedium: zoom_.Run(-ZoomMotor::kMediumSpeed, now); break;
        case kZoomInFast: zoom_.Run(ZoomMotor::kFastSpeed, now); break;
        case kZoomOutFast: zoom_.Run(-ZoomMotor::kFastSpeed, now); break;
        case kZoomStop: zoom_.Stop(now); break;
        case kSetZoom: zoom_.DriveTo(parameter, now); break;
        case kReadZoom: answer = static_cast<uint16_t>(std::lround(zoom_.Position(now))); break;

        case kIrisDarker: SetIris(iris_ - 1); break;
        case kIrisBrighter: SetIris(iris_ + 1); break;

        case kWhiteBalanceAuto:
            whiteBalance_ = WhiteBalance::Auto;
            SetStatus(StatusKind::WhiteBalance, 0);
            break;
        case kWhiteBalanceFlash:
            whiteBalance_ = WhiteBalance::Flash;
            SetStatus(StatusKind::WhiteBalance, 2);
            break;
        case kWhiteBalanceHold:
            heldRed_ = RedGain();
            heldBlue_ = BlueGain();
            whiteBalance_ = WhiteBalance::Held;
            SetStatus(StatusKind::WhiteBalance, 5);
            break;
        case kSetRedGain: heldRed_ = static_cast<uint8_t>(parameter); break;
        case kSetBlueGain: heldBlue_ = static_cast<uint8_t>(parameter); break;
        case kReadRedGain: answer = RedGain(); break;
        case kReadBlueGain: registers_[reg::kAnswer2] = BlueGain(); break;

        case kFocusAuto:
            SetStatus(StatusKind::Focus, knobs_.focusStuck ? kFocusStatusManual : kFocusStatusAuto);
            break;
        case kFocusManual: SetStatus(StatusKind::Focus, kFocusStatusManual); break;
        case kExposureManual: SetStatus(StatusKind::Exposure, 3); break;
        case kShutterFlash: SetStatus(StatusKind::Shutter, 5); break;
        case kGainPreset1: SetStatus(StatusKind::Gain, 1); break;
        case kGainPreset2: SetStatus(StatusKind::Gain, 2); break;
        case kSetChroma:
            chroma_ = parameter;
            SetStatus(StatusKind::Chroma, parameter);
            break;
        case kSetColour2: colour2_ = parameter; break;
        case kSetSharpness:
            sharpness_ = parameter;
            SetStatus(StatusKind::Aperture, parameter);
            break;
        case kFlashSharpness: flashSharpness_ = parameter; break;
        case kFlashStart: flash_.start = parameter; break;
        case kFlashEnd: flash_.end = parameter; break;
        case kFrameDelay: flash_.frameDelay = parameter; break;

        case kReadyQuery:
            ++readyQueries_;
            registers_[reg::kAnswer2] = knobs_.readyQuery && readyQueries_ >= *knobs_.readyQuery ? kReadyAnswer : 0;
            break;
        case kIdentify: answer = knobs_.model; break;
        case kReadChroma: answer = QueryStatus(StatusKind::Chroma); break;
        case kReadExposure: answer = QueryStatus(StatusKind::Exposure); break;
        case kReadWhiteBalance: answer = QueryStatus(StatusKind::WhiteBalance); break;
        case kReadFocus: answer = QueryStatus(StatusKind::Focus); break;
        case kReadGain: answer = QueryStatus(StatusKind::Gain); break;
        case kReadShutter: answer = QueryStatus(StatusKind::Shutter); break;
        case kReadIris: answer = QueryStatus(StatusKind::Iris); break;
        case kReadAperture: answer = QueryStatus(StatusKind::Aperture); break;
        default:
            if (code > kIrisPositionBase && code <= kIrisPositionBase + kIrisMax) SetIris(code - kIrisPositionBase);
            // Other codes (0, 161 and any the camera does not know) change nothing.
            break;
    }
}

}  // namespace camlink::sim
