// Bringing the camera up: identification, the preview stream, the ready handshake, focus, live
// colour, sharpness and the zoom the station last used. No answer here is fatal; only a failed
// identification, through the dialog's initialisation, ends the program.
#include "camera/CameraApi.h"
#include "camera/CameraCommands.h"
#include "platform/Beeper.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "shell/CPIXSTA01Dlg.h"

namespace pictavo {

namespace {
constexpr int kPreviewWidth = 540;
constexpr int kPreviewHeight = 960;
constexpr int kPixelFormatBgr24 = 2;
constexpr int kStreamOff = 0;
constexpr int kStreamContinuous = 1;

constexpr uint32_t kAlarmHz = 200;
constexpr uint32_t kAlarmMs = 500;
constexpr int kLastReadyTry = 8;  // nine repeats after the first query
constexpr int kFocusTries = 10;   // ten focus-auto commands
constexpr int kRedFlashBaseGain = 215;
constexpr int kBlueFlashBaseGain = 51;
}  // namespace

void CPIXSTA01Dlg::IdentifyCamera() {
    const int model = QueryCamera(CMD_IDENTIFY, 10);
    if (model == kModel1135 || model == kModel1600) {
        m_cameraClass = kIdentifiedCameraClass;
    } else {
        m_cameraClass = 0;
        m_services.prompter.MessageBox("Camera Not Identified", "Camera Not Idendified");
    }
    if (m_settings.flashCapture == 1)
        UpdateSubjectDistance();
    else
        m_distanceText = "N.A.";  // shown at the next update of the controls
}

int CPIXSTA01Dlg::StartPreviewStream() {
    CameraApi& camera = m_services.camera;
    camera.SetControlValue(CTRL_STREAM_MODE, kStreamOff, 4);
    camera.SetControlValue(CTRL_OUTPUT_WIDTH, kPreviewWidth, 4);
    camera.SetControlValue(CTRL_OUTPUT_HEIGHT, kPreviewHeight, 4);
    camera.SetControlValue(CTRL_WINDOW_WIDTH, kPreviewWidth, 4);
    camera.SetControlValue(CTRL_WINDOW_HEIGHT, kPreviewHeight, 4);
    camera.SetControlValue(CTRL_OFFSET_X, 0, 4);
    camera.SetControlValue(CTRL_OFFSET_Y, 0, 4);
    camera.SetControlValue(CTRL_PIXEL_FORMAT, kPixelFormatBgr24, 4);
    camera.SetControlValue(CTRL_STREAM_MODE, kStreamContinuous, 4);
    return 0;
}

void CPIXSTA01Dlg::InitCamera() {
    Clock& clock = m_services.clock;
    clock.Sleep(50);

    int ready = QueryCamera(CMD_READY_QUERY, 0);
    for (int attempt = 1; ready != kCameraReady; ++attempt) {
        ready = QueryCamera(CMD_READY_QUERY, 100);
        if (attempt > kLastReadyTry) {
            m_services.beeper.Beep(kAlarmHz, kAlarmMs);
            m_services.prompter.MessageBox("Error 101 in Init_Camera", "Error 101");
            break;
        }
    }

    int focus = QueryCamera(CMD_READ_FOCUS, 0);
    for (int attempt = 1; focus != kFocusAutomatic;) {
        SendCameraCommand(CMD_FOCUS_AUTO);
        clock.Sleep(100);
        focus = QueryCamera(CMD_READ_FOCUS, 100);
        clock.Sleep(5);
        if (++attempt > kFocusTries) {
            m_services.prompter.MessageBox("Auto Focus Off", "OFF");
            m_services.beeper.Beep(kAlarmHz, kAlarmMs);
            break;
        }
    }

    ApplyLiveColour();
    SendCameraCommandWithParam(CMD_SET_SHARPNESS, m_settings.sharpness);
    WaitForStatus(STATUS_APERTURE, m_settings.sharpness);
    redFlashBaseGain = kRedFlashBaseGain;
    blueFlashBaseGain = kBlueFlashBaseGain;
    RestoreZoomPosition();
}

void CPIXSTA01Dlg::ResumeLiveCamera() {
    if (m_settings.flashCapture == 1) {
        SendCameraCommand(CMD_READY_QUERY);  // the reply is not read
        m_services.clock.Sleep(100);
    }
    if (m_settings.flashCapture == 1 || m_forceLiveColour == 1) {
        m_services.clock.Sleep(25);
        ApplyLiveColour();
    }
}

}  // namespace pictavo
