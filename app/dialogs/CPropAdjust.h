// "Flesh Tones", the Adjust sheet's first page (dialog 106): the red and blue offsets and the
// colour level of the live picture and of the flash photograph, the live white-balance mode, the
// flash correction table and the zoom speed. Live values reach the camera at once; flash values
// are stored for the next flash capture.
#pragma once

#include "platform/PropertySheet.h"

namespace pictavo {

class CSpinButtonCtrl;
struct AdjustContext;

class CPropAdjust : public CPropertyPage {
    Q_OBJECT
public:
    explicit CPropAdjust(AdjustContext& station);

    bool OnCommand(Notify code, int id) override;
    bool OnDeltaPos(int id, const NMUPDOWN& notify, int* result) override;

    void OnDeltaposLiveRed(const NMUPDOWN& notify, int* result);
    void OnDeltaposLiveBlue(const NMUPDOWN& notify, int* result);
    void OnDeltaposLiveColor(const NMUPDOWN& notify, int* result);
    void OnDeltaposFlashRed(const NMUPDOWN& notify, int* result);
    void OnDeltaposFlashBlue(const NMUPDOWN& notify, int* result);
    void OnDeltaposFlashColor(const NMUPDOWN& notify, int* result);
    void OnAutoWhite();
    void OnManualWhite();
    void OnCorrectionDefault();
    void OnCorrectionFluorescent();
    void OnPtzSlow();
    void OnPtzMed();
    void OnPtzFast();
    void OnPageDefaults();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    // Reads the boxes, steps `member` by one in the direction of the notification within
    // [lower, upper], and stores the result in the member and in `setting`.
    void StepValue(const NMUPDOWN& notify, int& member, int& setting, int lower, int upper);
    // Automatic white balance: live offsets 0, their spins at 0 and disabled.
    void ClearLiveOffsets();

    AdjustContext& m_station;
    CSpinButtonCtrl* m_liveRedSpin = nullptr;
    CSpinButtonCtrl* m_liveBlueSpin = nullptr;
    CSpinButtonCtrl* m_liveColorSpin = nullptr;
    CSpinButtonCtrl* m_flashRedSpin = nullptr;
    CSpinButtonCtrl* m_flashBlueSpin = nullptr;
    CSpinButtonCtrl* m_flashColorSpin = nullptr;
    int m_liveRed = 0;
    int m_liveBlue = 0;
    int m_liveColor = 0;
    int m_flashRed = 0;
    int m_flashBlue = 0;
    int m_flashColor = 0;
    int m_flashCorrection = -1;
    int m_ptzSpeed = -1;
    int m_autoWhite = -1;
};

}  // namespace pictavo
