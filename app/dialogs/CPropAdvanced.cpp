/*
 * Handles focus mode, sharpness, the three locks and fine zoom, with most handlers writing the
 * settings at once and some also sending a camera command. Opening the page already talks to the
 * camera: it sends the stored focus mode and reads the zoom position. Sharpness is stepped from
 * the stored setting, and the zoom from a position read afresh from the camera, so neither depends
 * on the numbers shown. Each zoom read includes a pause of 250 ms, which delays the opening of the
 * page and every fine zoom step.
 */
#include "dialogs/CPropAdvanced.h"

#include "camera/StationCamera.h"
#include "camera/CameraCommands.h"
#include "dialogs/AdjustContext.h"
#include "platform/Clock.h"
#include "platform/SpinButton.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "resources/ResourceImages.h"
#include "resources/Resources.h"
#include "settings/StationSettings.h"

#include <QAbstractButton>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace pictavo {

using namespace advanced;

namespace {

// The spins show 1 to 15; the sharpness they step stays within 6 to 15.
constexpr int kSpinLowest = 1;
constexpr int kSharpnessLowest = 6;
constexpr int kSharpnessHighest = 15;
// In the units of the camera's zoom position, as read by ReadZoomPosition.
constexpr int kFineZoomStep = 200;

const std::array kMessageMap = {
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_AUTO_FOCUS, &CPropAdvanced::OnAutoFocus},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_MANUAL_FOCUS, &CPropAdvanced::OnManualFocus},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_LOCK_ZOOM, &CPropAdvanced::OnLockZoom},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_LOCK_IRIS, &CPropAdvanced::OnLockIris},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_LOCK_COLOR, &CPropAdvanced::OnLockColor},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_FINE_ZOOM_IN, &CPropAdvanced::OnFineZoomIn},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_FINE_ZOOM_OUT, &CPropAdvanced::OnFineZoomOut},
    MessageEntry<CPropAdvanced>{Notify::Clicked, IDC_PAGE_DEFAULTS, &CPropAdvanced::OnPageDefaults},
};

const std::array kDeltaPosMap = {
    DeltaPosEntry<CPropAdvanced>{IDC_LIVE_SHARPNESS_SPIN, &CPropAdvanced::OnDeltaposLiveSharpness},
    DeltaPosEntry<CPropAdvanced>{IDC_FLASH_SHARPNESS_SPIN, &CPropAdvanced::OnDeltaposFlashSharpness},
};

// Moves by one whatever the size of iDelta, and stops at the ends: 15 stepped up stays 15, and 6
// stepped down stays 6.
int StepSharpness(int sharpness, const NMUPDOWN& notify) {
    return notify.iDelta < 0 ? std::max(sharpness - 1, kSharpnessLowest)
                             : std::min(sharpness + 1, kSharpnessHighest);
}

}  // namespace

CPropAdvanced::CPropAdvanced(AdjustContext& station)
    : CPropertyPage(station.prompter), m_station(station) {
    BuildAdvancedPageTemplate(*this);
}

bool CPropAdvanced::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CPropAdvanced>(kMessageMap, *this, code, id) || CPropertyPage::OnCommand(code, id);
}

bool CPropAdvanced::OnDeltaPos(int id, const NMUPDOWN& notify, int* result) {
    return DispatchDeltaPosMap<CPropAdvanced>(kDeltaPosMap, *this, id, notify, result);
}

void CPropAdvanced::DoDataExchange(CDataExchange& dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LIVE_SHARPNESS_SPIN, m_liveSharpnessSpin);
    DDX_Control(dx, IDC_FLASH_SHARPNESS_SPIN, m_flashSharpnessSpin);
    DDX_Radio(dx, IDC_AUTO_FOCUS, m_focusMode);
    DDX_Text(dx, IDC_LIVE_SHARPNESS, m_liveSharpness);
    DDX_Text(dx, IDC_FLASH_SHARPNESS, m_flashSharpness);
    DDX_Check(dx, IDC_LOCK_IRIS, m_lockIris);
    DDX_Check(dx, IDC_LOCK_ZOOM, m_lockZoom);
    DDX_Check(dx, IDC_LOCK_COLOR, m_lockColor);
    DDX_Text(dx, IDC_FLASH_START, m_flashStart);
    DDX_Text(dx, IDC_FLASH_END, m_flashEnd);
    DDX_Text(dx, IDC_FRAME_DELAY, m_frameDelay);
}

bool CPropAdvanced::OnInitDialog() {
    // The first exchange behind this call sets the spin pointers, so the ranges can't be set
    // before it.
    CPropertyPage::OnInitDialog();
    m_liveSharpnessSpin->SetRange(kSpinLowest, kSharpnessHighest);
    m_flashSharpnessSpin->SetRange(kSpinLowest, kSharpnessHighest);

    StationSettings& settings = m_station.settings;
    m_liveSharpness = settings.sharpness;
    m_flashSharpness = settings.flashSharpness;
    m_flashSharpnessSpin->SetPos(settings.flashSharpness);
    m_liveSharpnessSpin->SetPos(settings.sharpness);

    // Setting and radio index run in opposite directions: autoFocus 1 is the first button, index
    // 0, and any other value is manual focus, index 1. The command is sent on opening so that the
    // camera is in the mode the page shows.
    if (settings.autoFocus == 1) {
        m_station.camera.SendCameraCommand(CMD_FOCUS_AUTO);
        m_focusMode = 0;
    } else {
        m_station.camera.SendCameraCommand(CMD_FOCUS_MANUAL);
        m_focusMode = 1;
    }
    m_lockZoom = settings.lockZoom;
    m_lockIris = settings.lockIris;
    m_lockColor = settings.colorCorrectionLock;
    // Shows the settings before the zoom position is read, which takes at least a quarter of a
    // second. The flash and frame texts are still empty at this point and follow with the second
    // update.
    UpdateData(false);

    m_zoomInBitmap = LoadBitmapResource(IDB_ZOOMIN);
    m_zoomOutBitmap = LoadBitmapResource(IDB_ZOOMOUT);
    // The pairs hold pointers to the bitmap members, which is why both bitmaps are loaded before
    // the loop.
    for (const auto& [id, bitmap] : {std::pair{IDC_FINE_ZOOM_IN, &m_zoomInBitmap},
                                     std::pair{IDC_FINE_ZOOM_OUT, &m_zoomOutBitmap}}) {
        auto* button = Item<QAbstractButton>(id);
        button->setIcon(QPixmap::fromImage(*bitmap));
        // Without this the button would use the style's default icon size and scale down a larger
        // bitmap.
        button->setIconSize(bitmap->size());
    }

    // These three boxes are exchanged as text, so the numbers are converted here.
    m_flashStart = std::to_string(settings.flashStart);
    m_flashEnd = std::to_string(settings.flashEnd);
    m_frameDelay = std::to_string(settings.frameDelay);
    ReadZoomPosition();
    UpdateData(false);
    return true;
}

void CPropAdvanced::ReadZoomPosition() {
    // The query and its answer are separate steps: the command asks for the position, the pause
    // gives the camera time to reply, and ReadAnswer then fetches the reply. Shortening the pause
    // risks fetching before the reply has arrived.
    m_station.camera.SendCameraCommandWithParam(CMD_READ_ZOOM, 0, 100);
    m_station.clock.Sleep(250);
    m_zoomPosition = m_station.camera.ReadAnswer();
}

// The spins step the stored sharpness, not the number in their boxes: the boxes show the spins'
// own positions.
void CPropAdvanced::OnDeltaposLiveSharpness(const NMUPDOWN& notify, int* result) {
    StationSettings& settings = m_station.settings;
    settings.sharpness = StepSharpness(settings.sharpness, notify);
    m_station.camera.SendCameraCommandWithParam(CMD_SET_SHARPNESS, settings.sharpness);
    // The aperture settles slowly: it is confirmed twice.
    m_station.camera.WaitForStatus(STATUS_APERTURE, settings.sharpness);
    m_station.camera.WaitForStatus(STATUS_APERTURE, settings.sharpness);
    *result = 0;
}

void CPropAdvanced::OnDeltaposFlashSharpness(const NMUPDOWN& notify, int* result) {
    StationSettings& settings = m_station.settings;
    settings.flashSharpness = StepSharpness(settings.flashSharpness, notify);
    // A step sends its value at once, whereas OnPageDefaults just stores the flash sharpness.
    m_station.camera.SendCameraCommandWithParam(CMD_29, settings.flashSharpness, 20);
    m_station.clock.Sleep(20);
    *result = 0;
}

void CPropAdvanced::OnAutoFocus() {
    m_station.camera.SendCameraCommand(CMD_FOCUS_AUTO);
    m_station.settings.autoFocus = 1;
}

void CPropAdvanced::OnManualFocus() {
    m_station.camera.SendCameraCommand(CMD_FOCUS_MANUAL);
    m_station.settings.autoFocus = 0;
}

void CPropAdvanced::OnLockZoom() {
    UpdateData(true);
    // A check box state can be something other than 0 or 1 (2 stands for a partly checked box), so
    // any non-zero state is stored as 1.
    m_station.settings.lockZoom = m_lockZoom != 0 ? 1 : 0;
}

void CPropAdvanced::OnLockIris() {
    UpdateData(true);
    m_station.settings.lockIris = m_lockIris != 0 ? 1 : 0;
}

void CPropAdvanced::OnLockColor() {
    UpdateData(true);
    m_station.settings.colorCorrectionLock = m_lockColor;
}

void CPropAdvanced::FineZoom(int step) {
    // Read again for each step, because the zoom may have been moved by other controls since the
    // last one.
    ReadZoomPosition();
    UpdateData(false);
    // Never a negative position: the camera would take its low 16 bits as a far zoom.
    m_zoomPosition = std::max(0, m_zoomPosition + step);
    m_station.camera.SendCameraCommandWithParam(CMD_SET_ZOOM, m_zoomPosition);
}

void CPropAdvanced::OnFineZoomIn() { FineZoom(+kFineZoomStep); }
void CPropAdvanced::OnFineZoomOut() { FineZoom(-kFineZoomStep); }

// Restores the two sharpness values from their defaults in the settings. The stored focus mode and
// locks stay as they are, and the zoom isn't moved.
void CPropAdvanced::OnPageDefaults() {
    StationSettings& settings = m_station.settings;
    settings.sharpness = settings.defaultSharpness;
    m_liveSharpness = settings.sharpness;
    // The live sharpness is sent straight away, followed by a short pause, but without the status
    // waits that a single step uses.
    m_station.camera.SendCameraCommandWithParam(CMD_SET_SHARPNESS, settings.sharpness, 20);
    m_station.clock.Sleep(50);
    // The flash sharpness reaches the camera with the next flash capture.
    settings.flashSharpness = settings.defaultFlashSharpness;
    // The members are brought up to date so that the update below shows the restored values in the
    // boxes.
    m_flashSharpness = settings.flashSharpness;
    UpdateData(false);
}

}  // namespace pictavo
