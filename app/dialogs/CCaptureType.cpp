/*
 * Carries the operator's choices between the page's controls and the station's settings.
 * OnInitDialog copies the settings into the members and shows them; after that the handlers read
 * the controls back with UpdateData(true), or take the choice from the button clicked, and write
 * it to the settings straight away. The compression factor is held to its limits on opening and
 * closing but not while it is being typed, and the fixed file name is stored when the page closes.
 */
#include "dialogs/CCaptureType.h"

#include "dialogs/AdjustContext.h"
#include "platform/DrivePaths.h"
#include "platform/Prompter.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/StationSettings.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace pictavo {

using namespace capturetype;

namespace {

// What the compression factor box accepts, and what the setting keeps once the page closes.
constexpr int kFactorEntryMin = 0;
// Wider than the range that is kept, so that a number can be typed digit by digit: on the way to
// 25 the box holds 2, which a lower limit of 4 would refuse.
constexpr int kFactorEntryMax = 255;
constexpr int kFactorMin = 4;
constexpr int kFactorMax = 255;

// The three capture types share one handler, which learns from the radio group's index which
// button was chosen.
const std::array kMessageMap = {
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_CLIPBOARD, &CCaptureType::OnCaptureTypeChosen},
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_JPG, &CCaptureType::OnCaptureTypeChosen},
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_BMP, &CCaptureType::OnCaptureTypeChosen},
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_FIXED_NAME, &CCaptureType::OnFixedFileName},
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_USER_NAME, &CCaptureType::OnUserFileName},
    MessageEntry<CCaptureType>{Notify::Clicked, IDC_SELECT_PATH, &CCaptureType::OnSelectPath},
    MessageEntry<CCaptureType>{Notify::Changed, IDC_COMPRESSION, &CCaptureType::OnCompressionChanged},
};

}  // namespace

CCaptureType::CCaptureType(AdjustContext& station) : CPropertyPage(station.prompter), m_station(station) {
    BuildCaptureTypePageTemplate(*this);
}

bool CCaptureType::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CCaptureType>(kMessageMap, *this, code, id) || CPropertyPage::OnCommand(code, id);
}

void CCaptureType::DoDataExchange(CDataExchange& dx) {
    CPropertyPage::DoDataExchange(dx);
    // The exchange names the first button of the group and yields a zero-based index: 0 for the
    // clipboard, 1 for JPG, 2 for BMP. OnSelectPath relies on this order.
    DDX_Radio(dx, IDC_CLIPBOARD, m_captureType);
    DDX_Text(dx, IDC_COMPRESSION, m_compressionFactor);
    DDV_MinMaxInt(dx, IDC_COMPRESSION, m_compressionFactor, kFactorEntryMin, kFactorEntryMax);
    DDX_Radio(dx, IDC_FIXED_NAME, m_fileNameChoice);
    DDX_Text(dx, IDC_FIXED_FILE, m_fixedFileName);
}

bool CCaptureType::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    StationSettings& settings = m_station.settings;
    m_captureType = settings.captureType;
    m_path = settings.path;
    // The setting itself is corrected, not just the number shown: a stored 2 is 4 from here on,
    // even if the operator changes nothing.
    settings.compressionFactor = std::clamp(settings.compressionFactor, kFactorMin, kFactorMax);
    m_compressionFactor = settings.compressionFactor;
    // The folder is used for typed names (saveFileType 1), so the button is disabled for a fixed
    // name.
    GetDlgItem(IDC_SELECT_PATH)->setEnabled(settings.saveFileType != 0);
    m_fileNameChoice = settings.saveFileType;
    m_fixedFileName = settings.jpgFileName;
    UpdateData(false);
    return true;
}

// Read at each delivery: a change applies to the next photograph.
void CCaptureType::OnCaptureTypeChosen() {
    UpdateData(true);
    m_station.settings.captureType = m_captureType;
}

void CCaptureType::OnFixedFileName() {
    m_station.settings.saveFileType = 0;
    GetDlgItem(IDC_SELECT_PATH)->setEnabled(false);
}

void CCaptureType::OnUserFileName() {
    m_station.settings.saveFileType = 1;
    GetDlgItem(IDC_SELECT_PATH)->setEnabled(true);
}

// Used as typed, also below 4, while the page is open; limited when it closes.
void CCaptureType::OnCompressionChanged() {
    UpdateData(true);
    m_station.settings.compressionFactor = m_compressionFactor;
}

void CCaptureType::OnSelectPath() {
    // The controls are read first because UpdateData(false) further down writes the members back
    // to them; a file name typed since the last read would otherwise be replaced by the old one.
    UpdateData(true);
    SaveAsRequest request;
    // With the clipboard chosen (0) neither branch runs, and the request keeps its initial
    // extension and file name.
    if (m_captureType == 1) {
        request.defaultExtension = "JPG";
        request.defaultFileName = "Zem Default.JPG";
    } else if (m_captureType == 2) {
        request.defaultExtension = "BMP";
        request.defaultFileName = "Zem Default.BMP";
    }
    // If the stored path can't be resolved, the dialog opens without an initial folder.
    if (const auto folder = ResolveDrivePath(m_station.settings.path)) request.initialFolder = folder->string();
    // Only the chosen file's folder is kept; nothing is written to the file.
    if (const auto chosen = m_station.prompter.SaveAs(request))
        m_station.settings.path = StoredFolderPath(std::filesystem::path(*chosen).parent_path());
    // After a cancelled dialog this takes up the path that was already stored.
    m_path = m_station.settings.path;
    UpdateData(false);
    m_station.settings.compressionFactor = m_compressionFactor;
}

void CCaptureType::focusOutEvent(QFocusEvent* event) {
    CPropertyPage::focusOutEvent(event);
    UpdateData(true);
}

void CCaptureType::StoreOnClose() {
    // Called from OnClose and from OnDestroy, so it may run more than once for one closing and has
    // to give the same result each time. A factor of 2 is stored as 4 here.
    UpdateData(true);
    m_station.settings.compressionFactor = std::clamp(m_compressionFactor, kFactorMin, kFactorMax);
    m_station.settings.jpgFileName = m_fixedFileName;
}

void CCaptureType::OnClose() { StoreOnClose(); }

void CCaptureType::OnDestroy() {
    CPropertyPage::OnDestroy();
    StoreOnClose();
}

}  // namespace pictavo
