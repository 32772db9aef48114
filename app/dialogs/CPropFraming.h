// "Framing", the Adjust sheet's fifth page: the framing guide and Follow Face on or off, and the
// limits of the framing rules. The checks act at once; the limits are taken with "Set", each
// within its range, the eye line's and the eye distance's lower limit at most their upper one.
#pragma once

#include "platform/PropertySheet.h"

namespace pictavo {

struct AdjustContext;

class CPropFraming : public CPropertyPage {
    Q_OBJECT
public:
    explicit CPropFraming(AdjustContext& station);

    bool OnCommand(Notify code, int id) override;

    void OnFramingGuide();
    void OnFollowFace();
    void OnSetLimits();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    AdjustContext& m_station;
    int m_guide = 0;
    int m_followFace = 0;
    int m_centreTolerance = 0;
    int m_eyeLineMin = 0;
    int m_eyeLineMax = 0;
    int m_eyeDistanceMin = 0;
    int m_eyeDistanceMax = 0;
    int m_maxRoll = 0;
};

}  // namespace pictavo
