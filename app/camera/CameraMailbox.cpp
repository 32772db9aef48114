// The three mailbox operations every camera sequence is built from. Library results are ignored
// by most sequences: a failed read leaves the cleared buffer, which they take as an ordinary
// answer. TryQueryCamera tells a failed read apart for those that must not.
#include "camera/StationCamera.h"

#include "camera/CameraApi.h"
#include "camera/CameraCommands.h"
#include "platform/Clock.h"
#include "settings/StationSettings.h"

namespace pictavo {

namespace {
constexpr int kValueBytes = 4;
}

StationCamera::StationCamera(CameraApi& camera, Clock& clock, Prompter& prompter, Beeper& beeper,
                             StationSettings& settings)
    : m_camera(camera), m_clock(clock), m_prompter(prompter), m_beeper(beeper), m_settings(settings) {}

void StationCamera::SendCameraCommand(int code) {
    m_camera.SetControlValue(CAM_CTL_COMMAND, code, kValueBytes);
}

void StationCamera::SendCameraCommandWithParam(int code, int parameter, uint32_t pauseMs) {
    m_camera.SetControlValue(CAM_CTL_PARAMETER, parameter, kValueBytes);
    if (pauseMs > 0) m_clock.Sleep(pauseMs);
    SendCameraCommand(code);
}

int StationCamera::QueryCamera(int code, uint32_t pauseMs) { return TryQueryCamera(code, pauseMs).value_or(0); }

std::optional<int> StationCamera::TryQueryCamera(int code, uint32_t pauseMs) {
    const bool sent = m_camera.SetControlValue(CAM_CTL_COMMAND, code, kValueBytes) == CAM_OK;
    if (pauseMs > 0) m_clock.Sleep(pauseMs);
    // The library writes one 16-bit value into the low half of a cleared buffer, so the answer is
    // 0 to 65535 and never negative.
    uint32_t answer = 0;
    int bytesOut = 0;
    const bool read = m_camera.GetControlValue(AnswerControlOf(code), &answer, kValueBytes, &bytesOut) == CAM_OK;
    if (!sent || !read) return std::nullopt;
    return static_cast<int>(answer);
}

int StationCamera::ReadAnswer() {
    // One 16-bit answer in the low half of a cleared buffer.
    uint32_t answer = 0;
    int bytesOut = 0;
    m_camera.GetControlValue(CAM_CTL_PARAMETER, &answer, kValueBytes, &bytesOut);
    return static_cast<int>(answer);
}

void StationCamera::SendFlashTiming() {
    const struct {
        int parameter;
        uint32_t waitMs;
        int command;
    } steps[] = {{m_settings.flashStart, 10, CMD_FLASH_START},
                 {m_settings.flashEnd, 10, CMD_FLASH_END},
                 {m_settings.frameDelay, 100, CMD_FRAME_DELAY}};
    for (const auto& step : steps) SendCameraCommandWithParam(step.command, step.parameter, step.waitMs);
}

}  // namespace pictavo
