// The camera's flash state for a flash capture: exposure, focus, gain, iris and sharpness presets
// for the flash strength, then the flash red and blue gains from their fixed base, the operator's
// offsets and the correction table row of the flash step.
#include "camera/StationCamera.h"

#include "camera/CameraCommands.h"
#include "camera/FlashColourTable.h"
#include "platform/Clock.h"
#include "settings/StationSettings.h"

namespace pictavo {

void StationCamera::ApplyFlashPreset() {
    const int level = m_settings.flashIrisLevel;
    SendCameraCommand(CMD_WB_MODE2);
    WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_FLASH);
    // The gains are read but not used: the camera wants the reads before it holds the balance.
    QueryCamera(CMD_READ_RED_GAIN, 0);
    QueryCamera(CMD_READ_BLUE_GAIN, 0);
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_HELD);
    SendCameraCommand(CMD_FOCUS_MANUAL);
    WaitForStatus(STATUS_FOCUS, CAM_FOCUS_STATUS_MANUAL);
    SendCameraCommand(CMD_AE_MANUAL);
    WaitForStatus(STATUS_AUTO_EXPOSURE, CAM_AE_STATUS_MANUAL);
    SendCameraCommand(CMD_SHUTTER_FLASH);
    WaitForStatus(STATUS_SHUTTER, CAM_SHUTTER_STATUS_FLASH);
    if (level % 2 != 0) {
        SendCameraCommand(CMD_GAIN_PRESET1);
        WaitForStatus(STATUS_GAIN, CAM_GAIN_STATUS_PRESET1);
    } else {
        SendCameraCommand(CMD_GAIN_PRESET2);
        WaitForStatus(STATUS_GAIN, CAM_GAIN_STATUS_PRESET2);
    }
    SendCameraCommandWithParam(CMD_SET_CHROMA, m_settings.flashChromaLevel);
    const int irisPosition = FlashIrisPosition(level);
    SendCameraCommand(CMD_IRIS_POS_BASE + irisPosition);
    WaitForStatus(STATUS_IRIS, irisPosition + CAM_IRIS_STATUS_OFFSET);
    SendCameraCommandWithParam(CMD_SET_SHARPNESS, m_settings.flashSharpness);
    WaitForStatus(STATUS_APERTURE, m_settings.flashSharpness);
}

void StationCamera::ApplyFlashColour() {
    Clock& clock = m_clock;
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, CAM_WB_STATUS_HELD);
    const FlashColourDelta delta = FlashColourCorrection(m_flashColourStep, m_settings.flashColorCorrection == 1);
    SendCameraCommandWithParam(CMD_SET_RED_GAIN, m_redFlashBaseGain + m_settings.redFlashOffset + delta.red, 50);
    clock.Sleep(50);
    SendCameraCommandWithParam(CMD_SET_BLUE_GAIN, m_blueFlashBaseGain + m_settings.blueFlashOffset + delta.blue, 50);
    clock.Sleep(100);
    SendCameraCommandWithParam(CMD_SET_COLOUR2, m_settings.flashChromaLevel, 50);
}

}  // namespace pictavo
