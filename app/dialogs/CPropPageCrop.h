// "Crop", the Adjust sheet's fourth page (dialog 189): the size of the photograph cut from every
// capture, as a ratio or a custom size, at full size or reduced by 20 %. A new size takes effect
// at once: the main window re-lays itself out and the next capture has it.
#pragma once

#include "platform/PropertySheet.h"

#include <QSize>

#include <optional>
#include <string>
#include <string_view>

class QLineEdit;

namespace pictavo {

struct AdjustContext;

// The photograph's size for a ratio choice (0 "No Cropping", 1 "4/5", 2 "3/4", 3 "2/3") and a
// reduction (0 "0%", 1 "-20%"), in full-resolution pixels.
QSize CropTableSize(int cropChoice, int reduction);

// The decimal number at the start of a box's text (leading blanks and a sign allowed), nothing
// when there is none; a number too large for an int reads as the largest int.
std::optional<int> LeadingNumber(std::string_view text);

// The message of a custom size that is not a number or below the smallest photograph.
std::string CropTooSmallMessage();

class CPropPageCrop : public CPropertyPage {
    Q_OBJECT
public:
    explicit CPropPageCrop(AdjustContext& station);

    bool OnCommand(Notify code, int id) override;

    void OnNoCropping();
    void OnCrop4To5();
    void OnCrop3To4();
    void OnCrop2To3();
    void OnCustom();
    void OnReduction0();
    void OnReduction20();
    void OnResize();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void ChooseRatio(int k);
    void ChooseReduction(int r);
    void SetBoxesEditable(bool editable);

    AdjustContext& m_station;
    std::string m_horizontal;
    std::string m_vertical;
    int m_cropChoice = -1;
    int m_reductionChoice = -1;
    std::string m_cameraType;
    QLineEdit* m_horizontalBox = nullptr;
    QLineEdit* m_verticalBox = nullptr;
};

}  // namespace pictavo
