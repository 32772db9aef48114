// Bringing the camera up: opening and switching on, identification, the preview stream, the ready
// handshake, focus, live colour, sharpness and the zoom the station last used. No answer here is
// fatal; only a failed opening or identification, through the dialog's initialisation, ends the
// program.
#include "camera/StationCamera.h"

#include "camera/CameraApi.h"
#include "camera/CameraCommands.h"
#include "platform/Beeper.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "settings/StationSettings.h"

namespace pictavo {

namespace {
// StartStream takes these as both output and window size, so the preview is an upright 540 by 960
// picture.
constexpr int kPreviewWidth = 540;
constexpr int kPreviewHeight = 960;

constexpr uint32_t kAlarmHz = 200;
constexpr uint32_t kAlarmMs = 500;
constexpr int kLastReadyTry = 8;  // nine repeats after the first query
constexpr int kFocusTries = 10;   // ten focus-auto commands
// ApplyFlashColour adds the operator's offset and the table's correction to these. With offsets of
// 0, step 1 and the Default column, red is 215 - 2 = 213 and blue is 51 + 6 = 57.
constexpr int kRedFlashBaseGain = 215;
constexpr int kBlueFlashBaseGain = 51;
}  // namespace

bool StationCamera::Open() { return m_camera.Open() == 0; }

void StationCamera::Close() { m_camera.Close(); }

void StationCamera::SwitchOn() {
    if (m_camera.SetControlValue(CAM_CTL_CAMERA_ENABLE, 1, 4) != 0) m_prompter.MessageBox("ERROR", "Error");
    m_camera.SetControlValue(CAM_CTL_ROTATION, 180, 4);
    SendCameraCommand(CMD_NONE);
}

void StationCamera::IdentifyCamera() {
    // The camera gets 10 ms between the command and the reading. A failed read arrives here as 0,
    // just like an answer of 0.
    const int model = QueryCamera(CMD_IDENTIFY, 10);
    if (model == CAM_MODEL_1135 || model == CAM_MODEL_1600) {
        m_cameraClass = kIdentifiedCameraClass;
    } else {
        m_cameraClass = 0;
        m_prompter.MessageBox("Camera Not Identified", "Camera Not Idendified");
    }
    // UpdateSubjectDistance also sets the flash colour step; a level outside 1 to 27 leaves both
    // the text and the step as they were.
    if (m_settings.flashCapture == 1)
        UpdateSubjectDistance();
    else
        m_distanceText = "N.A.";  // shown at the next update of the controls
}

void StationCamera::StartStream(int width, int height, CamStreamMode mode) {
    CameraApi& camera = m_camera;
    // The stream stops before size, offsets and format change, and the requested mode is set last,
    // so frames start only once the whole set has been sent.
    camera.SetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 4);
    camera.SetControlValue(CAM_CTL_OUTPUT_WIDTH, width, 4);
    camera.SetControlValue(CAM_CTL_OUTPUT_HEIGHT, height, 4);
    camera.SetControlValue(CAM_CTL_WINDOW_WIDTH, width, 4);
    camera.SetControlValue(CAM_CTL_WINDOW_HEIGHT, height, 4);
    camera.SetControlValue(CAM_CTL_OFFSET_X, 0, 4);
    camera.SetControlValue(CAM_CTL_OFFSET_Y, 0, 4);
    camera.SetControlValue(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24, 4);
    camera.SetControlValue(CAM_CTL_STREAM_MODE, mode, 4);
}

void StationCamera::StartPreviewStream() { StartStream(kPreviewWidth, kPreviewHeight, CAM_STREAM_CONTINUOUS); }

void StationCamera::InitCamera() {
    Clock& clock = m_clock;
    clock.Sleep(50);

    int ready = QueryCamera(CMD_READY_QUERY, 0);
    // A camera that is ready at the first query skips the loop. Otherwise the ninth repeat
    // (attempt 9 > 8) sounds the alarm, and start-up carries on once the box is closed.
    for (int attempt = 1; ready != CAM_ANSWER_READY; ++attempt) {
        ready = QueryCamera(CMD_READY_QUERY, 100);
        if (attempt > kLastReadyTry) {
            m_beeper.Beep(kAlarmHz, kAlarmMs);
            m_prompter.MessageBox("Error 101 in Init_Camera", "Error 101");
            break;
        }
    }

    int focus = QueryCamera(CMD_READ_FOCUS, 0);
    // A camera already on auto focus gets no command. Each round pauses 205 ms in all (100 + 100 +
    // 5), and since attempt is raised before the test, 11 > 10 ends the loop after the tenth
    // command.
    for (int attempt = 1; focus != CAM_FOCUS_STATUS_AUTO;) {
        SendCameraCommand(CMD_FOCUS_AUTO);
        clock.Sleep(100);
        focus = QueryCamera(CMD_READ_FOCUS, 100);
        clock.Sleep(5);
        if (++attempt > kFocusTries) {
            m_prompter.MessageBox("Auto Focus Off", "OFF");
            m_beeper.Beep(kAlarmHz, kAlarmMs);
            break;
        }
    }

    ApplyLiveColour();
    // ApplyLiveColour has already sent this sharpness, but before its white balance step; here it
    // goes out again after that step.
    SendCameraCommandWithParam(CMD_SET_SHARPNESS, m_settings.sharpness);
    WaitForStatus(STATUS_APERTURE, m_settings.sharpness);
    // Both are 0 until this point and ApplyFlashColour builds on them, so InitCamera has to run
    // before the first flash capture.
    m_redFlashBaseGain = kRedFlashBaseGain;
    m_blueFlashBaseGain = kBlueFlashBaseGain;
    RestoreZoomPosition();
}

void StationCamera::ResumeLiveCamera(bool forceLiveColour) {
    if (m_settings.flashCapture == 1) {
        SendCameraCommand(CMD_READY_QUERY);  // the reply is not read
        m_clock.Sleep(100);
    }
    // With flash capture off and no force, nothing is sent and the camera keeps its present
    // colour.
    if (m_settings.flashCapture == 1 || forceLiveColour) {
        m_clock.Sleep(25);
        ApplyLiveColour();
    }
}

void StationCamera::StopStream() { m_camera.SetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 4); }

}  // namespace pictavo
