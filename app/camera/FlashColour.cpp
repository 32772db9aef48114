// The camera's flash state for a flash capture: exposure, focus, gain, iris and sharpness presets
// for the flash strength, then the flash red and blue gains from their fixed base, the operator's
// offsets and the correction table row of the flash step.
#include "camera/CameraCommands.h"
#include "camera/FlashColourTable.h"
#include "platform/Clock.h"
#include "shell/CPIXSTA01Dlg.h"

namespace pictavo {

void CPIXSTA01Dlg::ApplyFlashPreset() {
    const int level = m_settings.flashIrisLevel;
    SendCameraCommand(CMD_WB_MODE2);
    WaitForStatus(STATUS_WHITE_BALANCE, kWhiteBalanceFlash);
    // The gains are read but not used: the camera wants the reads before it holds the balance.
    QueryCamera(CMD_READ_RED_GAIN, 0);
    QueryCamera(CMD_READ_BLUE_GAIN, 0);
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, kWhiteBalanceHeld);
    SendCameraCommand(CMD_FOCUS_MANUAL);
    WaitForStatus(STATUS_FOCUS, kFocusManual);
    SendCameraCommand(CMD_AE_MANUAL);
    WaitForStatus(STATUS_AUTO_EXPOSURE, kExposureManual);
    SendCameraCommand(CMD_SHUTTER_FLASH);
    WaitForStatus(STATUS_SHUTTER, kShutterFlash);
    if (level % 2 != 0) {
        SendCameraCommand(CMD_GAIN_PRESET1);
        WaitForStatus(STATUS_GAIN, 1);
    } else {
        SendCameraCommand(CMD_GAIN_PRESET2);
        WaitForStatus(STATUS_GAIN, 2);
    }
    SendCameraCommandWithParam(CMD_SET_CHROMA, m_settings.flashChromaLevel);
    const int irisPosition = FlashIrisPosition(level);
    SendCameraCommand(CMD_IRIS_POS_BASE + irisPosition);
    WaitForStatus(STATUS_IRIS, irisPosition + 4);
    SendCameraCommandWithParam(CMD_SET_SHARPNESS, m_settings.flashSharpness);
    WaitForStatus(STATUS_APERTURE, m_settings.flashSharpness);
}

void CPIXSTA01Dlg::ApplyFlashColour() {
    Clock& clock = m_services.clock;
    SendCameraCommand(CMD_WB_HOLD);
    WaitForStatus(STATUS_WHITE_BALANCE, kWhiteBalanceHeld);
    const FlashColourDelta delta = FlashColourCorrection(flashColourStep, m_settings.flashColorCorrection == 1);
    SendCameraCommandWithParam(CMD_SET_RED_GAIN, redFlashBaseGain + m_settings.redFlashOffset + delta.red, 50);
    clock.Sleep(50);
    SendCameraCommandWithParam(CMD_SET_BLUE_GAIN, blueFlashBaseGain + m_settings.blueFlashOffset + delta.blue, 50);
    clock.Sleep(100);
    SendCameraCommandWithParam(CMD_SET_COLOUR2, m_settings.flashChromaLevel, 50);
}

}  // namespace pictavo
