// The colour of the live picture: held white balance on the lock gains plus the operator's
// offsets (or automatic white balance), chroma and sharpness, and the one-button white
// calibration that sets the lock gains.
#include "camera/StationCamera.h"

#include "camera/CameraCommands.h"
#include "camera/SubjectDistance.h"
#include "platform/Beeper.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "settings/StationSettings.h"

namespace pictavo {

void StationCamera::ApplyLiveColour() {
    Clock& clock = m_clock;
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_HELD);
    SendCameraCommandWithParam(CMD_SET_CHROMA, m_settings.chromaLevel);
    WaitForStatus(STATUS_CHROMA, m_settings.chromaLevel);
    SendCameraCommandWithParam(CMD_SET_SHARPNESS, m_settings.sharpness);
    WaitForStatus(STATUS_APERTURE, m_settings.sharpness);

    if (m_settings.autoWhite == 0) {
        SendCameraCommand(CMD_WB_AUTO);
        WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_AUTO);
        return;
    }
    if (m_settings.autoWhite != 1 && m_settings.autoWhite != 2) return;

    SendCameraCommandWithParam(CMD_SET_RED_GAIN, m_settings.redPreviewOffset + m_settings.redLockGain, 20);
    clock.Sleep(20);
    // The blue gain goes to the camera twice, each time with its own pauses.
    const int blueGain = m_settings.bluePreviewOffset + m_settings.blueLockGain;
    for (int repeat = 0; repeat < 2; ++repeat) {
        SendCameraCommandWithParam(CMD_SET_BLUE_GAIN, blueGain, 100);
        clock.Sleep(50);
    }
}

bool StationCamera::ReadWhiteBalanceGains() {
    // Only the reading after a repeated command counts: the first answer can be stale.
    Clock& clock = m_clock;
    QueryCamera(CMD_READ_RED_GAIN, 30);
    clock.Sleep(30);
    const std::optional<int> red = TryQueryCamera(CMD_READ_RED_GAIN, 300);
    clock.Sleep(30);
    QueryCamera(CMD_READ_BLUE_GAIN, 30);
    clock.Sleep(30);
    const std::optional<int> blue = TryQueryCamera(CMD_READ_BLUE_GAIN, 150);
    clock.Sleep(30);
    if (!red || !blue) return false;
    m_redGainReadBack = static_cast<uint8_t>(*red);
    m_blueGainReadBack = static_cast<uint8_t>(*blue);
    return true;
}

void StationCamera::UpdateFlashColourStep() {
    if (const auto step = StartupFlashColourStep(m_settings.flashIrisLevel)) m_flashColourStep = *step;
}

bool StationCamera::AutoWhiteAdjust() {
    m_prompter.InformationBox(
        "1.Position white or gray object in front of camera \r\n"
        "2.Zoom in so white objects is atleast 1/4 of screen size.\r\n"
        "3.Click OK and wait for beep to remove white object\r\n"
        "4.Repeat if necessary",
        "Accurate White Balance");

    Clock& clock = m_clock;
    SendCameraCommand(CMD_WB_AUTO);
    clock.Sleep(500);
    SendCameraCommand(CMD_WB_AUTO);
    // A camera that does not answer would give gains of 0 (a green picture from then on): the
    // calibration fails and the gains held so far stay.
    if (!WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_AUTO)) return ReportWhiteBalanceFailure();
    clock.Sleep(500);
    m_beeper.Beep(1000, 25);  // the white object may go now

    if (!ReadWhiteBalanceGains()) return ReportWhiteBalanceFailure();
    m_settings.redPreviewOffset = 0;
    m_settings.bluePreviewOffset = 0;
    m_settings.autoWhite = 1;
    m_settings.redLockGain = m_redGainReadBack;
    m_settings.blueLockGain = m_blueGainReadBack;
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_HELD);
    return true;
}

bool StationCamera::ReportWhiteBalanceFailure() {
    m_prompter.MessageBox(kWhiteBalanceNoAnswer, "White Balance Timeout");
    return false;
}

}  // namespace pictavo
