// The zoom position kept across runs, and the subject distance shown for the flash level.
#include <string>

#include "camera/CameraCommands.h"
#include "camera/SubjectDistance.h"
#include "platform/Clock.h"
#include "shell/CPIXSTA01Dlg.h"

namespace pictavo {

void CPIXSTA01Dlg::ReadZoomPosition() {
    m_settings.zoomPosition = QueryCamera(CMD_READ_ZOOM, 100);
    m_services.clock.Sleep(100);
}

void CPIXSTA01Dlg::RestoreZoomPosition() {
    // The motor moves on its own after the command; nothing waits for it to arrive.
    SendCameraCommandWithParam(CMD_SET_ZOOM, m_settings.zoomPosition, 100);
    m_services.clock.Sleep(100);
}

void CPIXSTA01Dlg::UpdateSubjectDistance() {
    if (const auto distance = SubjectDistanceForLevel(m_settings.flashIrisLevel)) {
        m_distanceText = std::string(distance->text);
        flashColourStep = distance->flashColourStep;
    }
    UpdateData(false);
}

}  // namespace pictavo
