/*
 * Turns a ratio and a reduction, or two typed numbers, into the size of the photograph. A ratio or
 * reduction looks its size up in kSizeTable, writes it into the boxes and calls OnResize, which is
 * also what the "Resize" button runs. OnResize reads the boxes back, refuses a size that is too
 * small, cuts one that is too large, stores half of each side in the settings and passes the full
 * size to the station. The boxes are therefore the one way in for table and custom sizes alike.
 */
#include "dialogs/CPropPageCrop.h"

#include "camera/StationCamera.h"
#include "dialogs/AdjustContext.h"
#include "platform/Prompter.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/StationSettings.h"

#include <QLineEdit>

#include <array>
#include <cctype>
#include <climits>
#include <string>

namespace pictavo {

using namespace crop;

namespace {

// The capture frame the photograph is cut from, and the smallest photograph the main window can
// lay out.
constexpr int kFrameWidth = 1080;
constexpr int kFrameHeight = 1920;
// The settings hold half the photograph's sides, so the smallest crop is doubled to compare with
// the full pixels in the boxes.
constexpr int kSmallestWidth = 2 * kSmallestCropWidth;
constexpr int kSmallestHeight = 2 * kSmallestCropHeight;

// Rows: "No Cropping", "4/5", "3/4", "2/3"; columns: "0%", "-20%".
constexpr std::array<std::array<QSize, 2>, 4> kSizeTable = {{
    {QSize(1080, 1440), QSize(780, 1040)},
    {QSize(1080, 1350), QSize(832, 1040)},
    {QSize(1080, 1440), QSize(780, 1040)},
    {QSize(1080, 1620), QSize(800, 1200)},
}};

const std::array kMessageMap = {
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_NO_CROPPING, &CPropPageCrop::OnNoCropping},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_CROP_4_5, &CPropPageCrop::OnCrop4To5},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_CROP_3_4, &CPropPageCrop::OnCrop3To4},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_CROP_2_3, &CPropPageCrop::OnCrop2To3},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_CUSTOM, &CPropPageCrop::OnCustom},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_REDUCTION_0, &CPropPageCrop::OnReduction0},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_REDUCTION_20, &CPropPageCrop::OnReduction20},
    MessageEntry<CPropPageCrop>{Notify::Clicked, IDC_RESIZE, &CPropPageCrop::OnResize},
};

// One side of the photograph from its box: at most the frame's.
int LimitSide(int typed, int frameSide, std::string& box) {
    // The box is rewritten along with the result, so that it shows the size really used: 2000
    // typed for the width becomes 1080 in both.
    if (typed > frameSide) {
        box = std::to_string(frameSide);
        return frameSide;
    }
    return typed;
}

}  // namespace

// Choice 3 with reduction 1 gives 800 x 1200. The table has no row for "Custom" (4), and at()
// throws std::out_of_range for it, so callers check their indexes first.
QSize CropTableSize(int cropChoice, int reduction) { return kSizeTable.at(cropChoice).at(reduction); }

// Built from the same constants OnResize tests against, so the text cannot drift from the check.
std::string CropTooSmallMessage() {
    return "The photograph must be at least " + std::to_string(kSmallestWidth) + " x " +
           std::to_string(kSmallestHeight) + " pixels. The size is unchanged.";
}

// Reading stops at the first character that is not a digit: " 1200px" gives 1200, while "px", "-"
// and an empty box give nothing.
std::optional<int> LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value never overflows however long the text is.
        // The sign is applied afterwards, which makes the lowest result -INT_MAX.
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

CPropPageCrop::CPropPageCrop(AdjustContext& station) : CPropertyPage(station.prompter), m_station(station) {
    BuildCropPageTemplate(*this);
}

bool CPropPageCrop::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CPropPageCrop>(kMessageMap, *this, code, id) || CPropertyPage::OnCommand(code, id);
}

void CPropPageCrop::DoDataExchange(CDataExchange& dx) {
    CPropertyPage::DoDataExchange(dx);
    // The sides travel as plain text without a range check; OnResize parses and judges them.
    DDX_Text(dx, IDC_HORIZONTAL, m_horizontal);
    DDX_Text(dx, IDC_VERTICAL, m_vertical);
    DDX_Radio(dx, IDC_NO_CROPPING, m_cropChoice);
    DDX_Radio(dx, IDC_REDUCTION_0, m_reductionChoice);
    DDX_Text(dx, IDC_CAMERA_TYPE, m_cameraType);
}

bool CPropPageCrop::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // SetBoxesEditable uses both pointers, so they are fetched before its first call.
    m_horizontalBox = Item<QLineEdit>(IDC_HORIZONTAL);
    m_verticalBox = Item<QLineEdit>(IDC_VERTICAL);
    const QSize photo = m_station.photoSize();
    m_horizontal = std::to_string(photo.width());
    m_vertical = std::to_string(photo.height());
    SetBoxesEditable(false);
    const StationSettings& settings = m_station.settings;
    m_cropChoice = settings.cropSelect;
    m_reductionChoice = settings.reductionSelect;
    // A stored "Custom" choice opens with the boxes unlocked, as OnCustom leaves them.
    if (settings.cropSelect >= 4) SetBoxesEditable(true);
    m_cameraType = std::to_string(m_station.camera.CameraClass());
    UpdateData(false);
    return true;
}

void CPropPageCrop::SetBoxesEditable(bool editable) {
    m_horizontalBox->setReadOnly(!editable);
    m_verticalBox->setReadOnly(!editable);
}

// With "-20%" chosen, k = 1 fills in 832 x 1040 and OnResize stores 416 x 520. When neither
// reduction is chosen, the ratio is only remembered and the size stays.
void CPropPageCrop::ChooseRatio(int k) {
    m_station.settings.cropSelect = k;
    m_cropChoice = k;
    if (m_reductionChoice != 0 && m_reductionChoice != 1) return;
    const QSize size = CropTableSize(k, m_reductionChoice);
    m_horizontal = std::to_string(size.width());
    m_vertical = std::to_string(size.height());
    SetBoxesEditable(false);
    // Must come before OnResize, which starts by reading the controls and would otherwise take the
    // old numbers.
    UpdateData(false);
    OnResize();
}

void CPropPageCrop::OnNoCropping() { ChooseRatio(0); }
void CPropPageCrop::OnCrop4To5() { ChooseRatio(1); }
void CPropPageCrop::OnCrop3To4() { ChooseRatio(2); }
void CPropPageCrop::OnCrop2To3() { ChooseRatio(3); }

// The numbers stay in the boxes for the operator to change; "Resize" takes them.
void CPropPageCrop::OnCustom() {
    SetBoxesEditable(true);
    // 4 lies past the table's rows, so ChooseReduction leaves the typed size alone while it is
    // set.
    m_station.settings.cropSelect = 4;
    m_cropChoice = 4;
}

void CPropPageCrop::ChooseReduction(int r) {
    m_station.settings.reductionSelect = r;
    m_reductionChoice = r;
    // Under "Custom" the reduction is only stored; the next ratio chosen uses it.
    if (m_cropChoice < 0 || m_cropChoice > 3) return;
    const QSize size = CropTableSize(m_cropChoice, r);
    m_horizontal = std::to_string(size.width());
    m_vertical = std::to_string(size.height());
    SetBoxesEditable(false);
    UpdateData(false);
    OnResize();
}

void CPropPageCrop::OnReduction0() { ChooseReduction(0); }
void CPropPageCrop::OnReduction20() { ChooseReduction(1); }

void CPropPageCrop::OnResize() {
    UpdateData(true);
    const std::optional<int> typedWidth = LeadingNumber(m_horizontal);
    const std::optional<int> typedHeight = LeadingNumber(m_vertical);
    // Both numbers are tested for presence before either is dereferenced. Negative numbers fail
    // here too, being below the smallest side.
    if (!typedWidth || !typedHeight || *typedWidth < kSmallestWidth || *typedHeight < kSmallestHeight) {
        // A slip of the keyboard must not leave the station with a photograph it cannot show: the
        // boxes go back to the size in use.
        const QSize photo = m_station.photoSize();
        m_horizontal = std::to_string(photo.width());
        m_vertical = std::to_string(photo.height());
        UpdateData(false);
        m_station.prompter.MessageBox(CropTooSmallMessage(), "Crop");
        return;
    }
    // Each side is limited by itself, so a custom size can change its proportions: 2000 x 1500
    // becomes 1080 x 1500.
    const int width = LimitSide(*typedWidth, kFrameWidth, m_horizontal);
    const int height = LimitSide(*typedHeight, kFrameHeight, m_vertical);
    StationSettings& settings = m_station.settings;
    settings.cropWidth = width / 2;
    settings.cropHeight = height / 2;
    // Shows the sides as limited above.
    UpdateData(false);
    m_station.resizePhoto(QSize(width, height));
}

}  // namespace pictavo
