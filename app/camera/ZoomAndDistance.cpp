// The zoom position kept across runs, and the subject distance shown for the flash level.
#include "camera/StationCamera.h"

#include "camera/CameraApi.h"
#include "camera/CameraCommands.h"
#include "camera/SubjectDistance.h"
#include "platform/Clock.h"
#include "settings/StationSettings.h"

#include <string>

namespace pictavo {

void StationCamera::ReadZoomPosition() {
    m_settings.zoomPosition = QueryCamera(CMD_READ_ZOOM, 100);
    m_clock.Sleep(100);
}

void StationCamera::ReadZoomPositionWhenHiding() {
    m_camera.SetControlValue(CAM_CTL_PARAMETER, 0, 4);
    m_settings.zoomPosition = QueryCamera(CMD_READ_ZOOM, 100);
}

void StationCamera::RestoreZoomPosition() {
    // The motor moves on its own after the command; nothing waits for it to arrive.
    SendCameraCommandWithParam(CMD_SET_ZOOM, m_settings.zoomPosition, 100);
    m_clock.Sleep(100);
}

void StationCamera::UpdateSubjectDistance() {
    if (const auto distance = SubjectDistanceForLevel(m_settings.flashIrisLevel)) {
        m_distanceText = std::string(distance->text);
        m_flashColourStep = distance->flashColourStep;
    }
}

}  // namespace pictavo
