/*
 * Adjusts colour by turning a press on a spin button into a stored setting and, for the live
 * picture, a camera command. The spin handlers go through StepValue, which reads the boxes, limits
 * the new value and stores it; the flash handlers stop there, while the live ones send the result
 * on. The camera's red and blue gains are the sum of a lock gain, taken when manual white balance
 * is chosen, and the offset on this page. In automatic mode (autoWhite 0) these offsets are zero
 * and their spins disabled, which ClearLiveOffsets sees to wherever that mode is entered.
 */
#include "dialogs/CPropAdjust.h"

#include "camera/CameraCommands.h"
#include "camera/StationCamera.h"
#include "dialogs/AdjustContext.h"
#include "platform/Clock.h"
#include "platform/SpinButton.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/StationSettings.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pictavo {

using namespace colour;

namespace {

// Used both for the spins' ranges and for the limits in StepValue, so that the two agree.
constexpr int kOffsetLimit = 50;  // red and blue offsets: -50 to 50
constexpr int kColorLevelMax = 4;  // colour levels: 0 to 4
constexpr int kDefaultFlashDelay = 500;

const std::array kMessageMap = {
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_AUTO_WHITE, &CPropAdjust::OnAutoWhite},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_MANUAL_WHITE, &CPropAdjust::OnManualWhite},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_CORRECTION_DEFAULT, &CPropAdjust::OnCorrectionDefault},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_CORRECTION_FLUORESCENT, &CPropAdjust::OnCorrectionFluorescent},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_PTZ_SLOW, &CPropAdjust::OnPtzSlow},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_PTZ_MED, &CPropAdjust::OnPtzMed},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_PTZ_FAST, &CPropAdjust::OnPtzFast},
    MessageEntry<CPropAdjust>{Notify::Clicked, IDC_PAGE_DEFAULTS, &CPropAdjust::OnPageDefaults},
};

const std::array kDeltaPosMap = {
    DeltaPosEntry<CPropAdjust>{IDC_LIVE_RED_SPIN, &CPropAdjust::OnDeltaposLiveRed},
    DeltaPosEntry<CPropAdjust>{IDC_LIVE_BLUE_SPIN, &CPropAdjust::OnDeltaposLiveBlue},
    DeltaPosEntry<CPropAdjust>{IDC_LIVE_COLOR_SPIN, &CPropAdjust::OnDeltaposLiveColor},
    DeltaPosEntry<CPropAdjust>{IDC_FLASH_RED_SPIN, &CPropAdjust::OnDeltaposFlashRed},
    DeltaPosEntry<CPropAdjust>{IDC_FLASH_BLUE_SPIN, &CPropAdjust::OnDeltaposFlashBlue},
    DeltaPosEntry<CPropAdjust>{IDC_FLASH_COLOR_SPIN, &CPropAdjust::OnDeltaposFlashColor},
};

}  // namespace

CPropAdjust::CPropAdjust(AdjustContext& station)
    : CPropertyPage(station.prompter), m_station(station) {
    BuildColourPageTemplate(*this);
}

bool CPropAdjust::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CPropAdjust>(kMessageMap, *this, code, id) || CPropertyPage::OnCommand(code, id);
}

bool CPropAdjust::OnDeltaPos(int id, const NMUPDOWN& notify, int* result) {
    return DispatchDeltaPosMap<CPropAdjust>(kDeltaPosMap, *this, id, notify, result);
}

void CPropAdjust::DoDataExchange(CDataExchange& dx) {
    CPropertyPage::DoDataExchange(dx);
    // Fills in the spin pointers, which are null until the first exchange has run.
    DDX_Control(dx, IDC_LIVE_RED_SPIN, m_liveRedSpin);
    DDX_Control(dx, IDC_LIVE_BLUE_SPIN, m_liveBlueSpin);
    DDX_Control(dx, IDC_LIVE_COLOR_SPIN, m_liveColorSpin);
    DDX_Control(dx, IDC_FLASH_RED_SPIN, m_flashRedSpin);
    DDX_Control(dx, IDC_FLASH_BLUE_SPIN, m_flashBlueSpin);
    DDX_Control(dx, IDC_FLASH_COLOR_SPIN, m_flashColorSpin);
    DDX_Text(dx, IDC_LIVE_RED, m_liveRed);
    DDX_Text(dx, IDC_LIVE_BLUE, m_liveBlue);
    DDX_Text(dx, IDC_LIVE_COLOR, m_liveColor);
    DDX_Text(dx, IDC_FLASH_RED, m_flashRed);
    DDX_Text(dx, IDC_FLASH_BLUE, m_flashBlue);
    DDX_Text(dx, IDC_FLASH_COLOR, m_flashColor);
    // For each radio group the first button is named and the member gets a zero-based index:
    // correction 0 default, 1 fluorescent; speed 0 slow, 1 medium, 2 fast; white balance 0
    // automatic, 1 manual. The handlers below store the same numbers.
    DDX_Radio(dx, IDC_CORRECTION_DEFAULT, m_flashCorrection);
    DDX_Radio(dx, IDC_PTZ_SLOW, m_ptzSpeed);
    DDX_Radio(dx, IDC_AUTO_WHITE, m_autoWhite);
}

bool CPropAdjust::OnInitDialog() {
    // Has to come before the spins are used, since the first exchange behind it sets their
    // pointers.
    CPropertyPage::OnInitDialog();
    for (CSpinButtonCtrl* spin : {m_liveRedSpin, m_liveBlueSpin, m_flashRedSpin, m_flashBlueSpin})
        spin->SetRange(-kOffsetLimit, kOffsetLimit);
    m_liveColorSpin->SetRange(0, kColorLevelMax);
    m_flashColorSpin->SetRange(0, kColorLevelMax);

    StationSettings& settings = m_station.settings;
    // Each value goes to two places: the member, which UpdateData(false) shows in the box, and the
    // spin, which keeps a position of its own.
    m_flashColor = settings.flashChromaLevel;
    m_flashColorSpin->SetPos(m_flashColor);
    m_liveColor = settings.chromaLevel;
    m_liveColorSpin->SetPos(m_liveColor);
    m_flashRed = settings.redFlashOffset;
    m_flashRedSpin->SetPos(m_flashRed);
    m_flashBlue = settings.blueFlashOffset;
    m_flashBlueSpin->SetPos(m_flashBlue);
    m_liveRed = settings.redPreviewOffset;
    m_liveRedSpin->SetPos(m_liveRed);
    m_liveBlue = settings.bluePreviewOffset;
    m_liveBlueSpin->SetPos(m_liveBlue);
    m_ptzSpeed = settings.ptzSpeed;
    m_autoWhite = settings.autoWhite;
    // Opening the page in automatic mode also resets the stored offsets: a redPreviewOffset of 12
    // left in the settings becomes 0 here.
    if (settings.autoWhite == 0) {
        ClearLiveOffsets();
    } else {
        m_liveRedSpin->setEnabled(true);
        m_liveBlueSpin->setEnabled(true);
    }
    m_flashCorrection = settings.flashColorCorrection;
    UpdateData(false);
    return true;
}

// Changes settings, members and spins but not the boxes, so a caller has to follow it with
// UpdateData(false). No gain is sent to the camera either, as it sets its own gains in automatic
// mode.
void CPropAdjust::ClearLiveOffsets() {
    StationSettings& settings = m_station.settings;
    settings.redPreviewOffset = 0;
    m_liveRed = 0;
    m_liveRedSpin->SetPos(0);
    m_liveRedSpin->setEnabled(false);
    settings.bluePreviewOffset = 0;
    m_liveBlue = 0;
    m_liveBlueSpin->SetPos(0);
    m_liveBlueSpin->setEnabled(false);
}

void CPropAdjust::StepValue(const NMUPDOWN& notify, int& member, int& setting, int lower, int upper) {
    // The step starts from the number in the box, so a value typed by hand counts.
    UpdateData(true);
    // The notification gives the direction only; the size of iDelta is ignored. The sum is formed
    // in 64 bits because a typed number may be as large as an int can hold, and adding 1 would
    // overflow. For an offset, a typed 200 stepped up gives 201, which is then limited to 50.
    const int64_t stepped = static_cast<int64_t>(member) + (notify.iDelta < 0 ? -1 : 1);
    member = static_cast<int>(std::clamp<int64_t>(stepped, lower, upper));
    setting = member;
}

void CPropAdjust::OnDeltaposLiveRed(const NMUPDOWN& notify, int* result) {
    StationSettings& settings = m_station.settings;
    StepValue(notify, m_liveRed, settings.redPreviewOffset, -kOffsetLimit, kOffsetLimit);
    // The camera takes an absolute gain, not an offset: with a lock gain of 120 and an offset
    // stepped from 5 to 6 it is sent 126.
    m_station.camera.SendCameraCommandWithParam(CMD_SET_RED_GAIN, settings.redPreviewOffset + settings.redLockGain);
    *result = 0;
}

void CPropAdjust::OnDeltaposLiveBlue(const NMUPDOWN& notify, int* result) {
    StationSettings& settings = m_station.settings;
    StepValue(notify, m_liveBlue, settings.bluePreviewOffset, -kOffsetLimit, kOffsetLimit);
    m_station.camera.SendCameraCommandWithParam(CMD_SET_BLUE_GAIN, settings.bluePreviewOffset + settings.blueLockGain);
    *result = 0;
}

void CPropAdjust::OnDeltaposLiveColor(const NMUPDOWN& notify, int* result) {
    StepValue(notify, m_liveColor, m_station.settings.chromaLevel, 0, kColorLevelMax);
    m_station.camera.SendCameraCommandWithParam(CMD_SET_CHROMA, m_liveColor);
    // Waits on the camera's chroma status for the level just sent before the handler returns.
    m_station.camera.WaitForStatus(STATUS_CHROMA, m_liveColor);
    *result = 0;
}

// The flash values wait for the next flash capture.
void CPropAdjust::OnDeltaposFlashRed(const NMUPDOWN& notify, int* result) {
    StepValue(notify, m_flashRed, m_station.settings.redFlashOffset, -kOffsetLimit, kOffsetLimit);
    *result = 0;
}

void CPropAdjust::OnDeltaposFlashBlue(const NMUPDOWN& notify, int* result) {
    StepValue(notify, m_flashBlue, m_station.settings.blueFlashOffset, -kOffsetLimit, kOffsetLimit);
    *result = 0;
}

void CPropAdjust::OnDeltaposFlashColor(const NMUPDOWN& notify, int* result) {
    StepValue(notify, m_flashColor, m_station.settings.flashChromaLevel, 0, kColorLevelMax);
    *result = 0;
}

void CPropAdjust::OnAutoWhite() {
    m_station.settings.autoWhite = 0;
    m_autoWhite = 0;
    // The camera is switched first and given 200 ms, and then the offsets that belonged to manual
    // mode are dropped.
    m_station.camera.SendCameraCommand(CMD_WB_AUTO);
    m_station.clock.Sleep(200);
    ClearLiveOffsets();
    // The colour level can be changed in either white-balance mode, unlike the red and blue
    // offsets.
    m_liveColorSpin->setEnabled(true);
    UpdateData(false);
}

void CPropAdjust::OnManualWhite() {
    // Brings in the live offsets needed for the lock gains below. It also reads the radio group,
    // so from here on m_autoWhite already holds the button just clicked.
    UpdateData(true);
    StationSettings& settings = m_station.settings;
    // Lock gain + offset is then the gain the camera has right now. A camera that does not answer
    // leaves the white mode and the gains as they were.
    if (!m_station.camera.ReadWhiteBalanceGains()) {
        // The setting still has the mode from before the click, so copying it back and updating
        // the page returns the radio group to that mode.
        m_autoWhite = settings.autoWhite;
        UpdateData(false);
        m_station.camera.ReportWhiteBalanceFailure();
        return;
    }
    settings.autoWhite = 1;
    m_autoWhite = 1;
    // Taking the offset off keeps the sum equal to the present gain. If the camera reports 125 and
    // the offset is 5, the lock gain is 120, and the next step up sends 126. Without the
    // subtraction the offset would be counted twice, and that step would send 131.
    settings.redLockGain = m_station.camera.RedGainReadBack() - m_liveRed;
    settings.blueLockGain = m_station.camera.BlueGainReadBack() - m_liveBlue;
    // No gain is sent along with the hold, since offset plus lock gain equals what the camera has
    // just reported.
    m_station.camera.SendCameraCommand(CMD_WB_HOLD);
    m_station.clock.Sleep(50);
    m_liveRedSpin->setEnabled(true);
    m_liveBlueSpin->setEnabled(true);
    UpdateData(false);
}

void CPropAdjust::OnCorrectionDefault() {
    m_station.settings.flashColorCorrection = 0;
    m_flashCorrection = 0;
    UpdateData(false);
}

void CPropAdjust::OnCorrectionFluorescent() {
    m_station.settings.flashColorCorrection = 1;
    m_flashCorrection = 1;
    UpdateData(false);
}

// The zoom buttons and keys read the speed when they start a movement.
void CPropAdjust::OnPtzSlow() { m_station.settings.ptzSpeed = m_ptzSpeed = 0; }
// The member is set with the setting, so that a later UpdateData(false) shows the same button.
void CPropAdjust::OnPtzMed() { m_station.settings.ptzSpeed = m_ptzSpeed = 1; }
void CPropAdjust::OnPtzFast() { m_station.settings.ptzSpeed = m_ptzSpeed = 2; }

// Enters automatic white balance in the same way as OnAutoWhite, then restores the colour level
// and the flash values. The zoom speed and the flash correction are not touched.
void CPropAdjust::OnPageDefaults() {
    StationSettings& settings = m_station.settings;
    settings.autoWhite = 0;
    m_autoWhite = 0;
    m_station.camera.SendCameraCommand(CMD_WB_AUTO);
    m_station.clock.Sleep(200);
    ClearLiveOffsets();

    // The camera gets level 4; the box shows the default level, which is 4 unless an
    // administrator changed it.
    settings.chromaLevel = kColorLevelMax;
    m_liveColorSpin->setEnabled(true);
    m_liveColor = settings.defaultChromaPreviewLevel;
    m_liveColorSpin->SetPos(m_liveColor);
    m_station.camera.SendCameraCommandWithParam(CMD_SET_COLOUR2, settings.chromaLevel, 10);
    m_station.clock.Sleep(250);

    // The default goes into the member and from there into the setting, so box and setting agree.
    // Nothing is sent, as flash values wait for the capture.
    settings.redFlashOffset = m_flashRed = settings.defaultRedFlashOffset;
    settings.blueFlashOffset = m_flashBlue = settings.defaultBlueFlashOffset;
    settings.flashChromaLevel = m_flashColor = settings.defaultChromaFlashLevel;
    // UpdateData(false) fills the boxes from the members; the spins' own positions have to be set
    // separately.
    m_flashRedSpin->SetPos(m_flashRed);
    m_flashBlueSpin->SetPos(m_flashBlue);
    m_flashColorSpin->SetPos(m_flashColor);
    // No control on this page shows the flash delay, so just the setting changes.
    settings.flashDelay = kDefaultFlashDelay;
    UpdateData(false);
}

}  // namespace pictavo
