// "Capture Type", the Adjust sheet's third page (dialog 202): where photographs go (clipboard, JPG
// or BMP), the JPG compression factor, a fixed or a typed file name, and the folder for typed
// names ("Select Path"). Every change goes straight into the settings.
#pragma once

#include "platform/PropertySheet.h"

#include <string>

namespace pictavo {

struct AdjustContext;

class CCaptureType : public CPropertyPage {
    Q_OBJECT
public:
    explicit CCaptureType(AdjustContext& station);

    bool OnCommand(Notify code, int id) override;

    void OnCaptureTypeChosen();  // "Clip Board (Twain)", "JPG", "BMP"
    void OnFixedFileName();
    void OnUserFileName();
    void OnSelectPath();
    void OnCompressionChanged();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    // The page's window closing: the factor is brought into 4 to 255 and the fixed name kept.
    void OnDestroy() override;
    void OnClose() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void StoreOnClose();

    AdjustContext& m_station;
    int m_captureType = -1;
    std::string m_path;
    int m_compressionFactor = 0;
    int m_fileNameChoice = -1;
    std::string m_fixedFileName;
};

}  // namespace pictavo
