// "Advanced", the Adjust sheet's second page (dialog 187): live and flash sharpness, the focus
// mode, the zoom, iris and colour locks, a fine zoom in steps of 200, and the flash timing shown
// read-only in effect (nothing reads its boxes).
#pragma once

#include "platform/PropertySheet.h"

#include <QImage>

#include <string>

namespace pictavo {

class CSpinButtonCtrl;
struct AdjustContext;

class CPropAdvanced : public CPropertyPage {
    Q_OBJECT
public:
    explicit CPropAdvanced(AdjustContext& station);

    bool OnCommand(Notify code, int id) override;
    bool OnDeltaPos(int id, const NMUPDOWN& notify, int* result) override;

    void OnDeltaposLiveSharpness(const NMUPDOWN& notify, int* result);
    void OnDeltaposFlashSharpness(const NMUPDOWN& notify, int* result);
    void OnAutoFocus();
    void OnManualFocus();
    void OnLockZoom();
    void OnLockIris();
    void OnLockColor();
    void OnFineZoomIn();
    void OnFineZoomOut();
    void OnPageDefaults();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    // Parameter 0, the zoom read command, and the answer from control 29 into m_zoomPosition.
    void ReadZoomPosition();
    void FineZoom(int step);

    AdjustContext& m_station;
    CSpinButtonCtrl* m_liveSharpnessSpin = nullptr;
    CSpinButtonCtrl* m_flashSharpnessSpin = nullptr;
    int m_focusMode = -1;
    int m_liveSharpness = 0;
    int m_flashSharpness = 0;
    int m_lockIris = 0;
    int m_lockZoom = 0;
    int m_lockColor = 0;
    std::string m_flashStart;
    std::string m_flashEnd;
    std::string m_frameDelay;
    int m_zoomPosition = 0;
    QImage m_zoomInBitmap;
    QImage m_zoomOutBitmap;
};

}  // namespace pictavo
