/*
 * Shows the framing limits and two switches from the station settings and writes the operator's
 * changes back. Opening the page copies the settings into its fields and from there into the
 * controls. The two checks bypass that exchange and write their own setting when clicked, while
 * the typed limits reach the settings only through OnSetLimits, after DoDataExchange has read and
 * range-checked them.
 */
#include "dialogs/CPropFraming.h"

#include "dialogs/AdjustContext.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/StationSettings.h"

#include <QCheckBox>

#include <array>

namespace pictavo {

using namespace framingpage;

namespace {

const std::array kMessageMap = {
    MessageEntry<CPropFraming>{Notify::Clicked, IDC_FRAMING_GUIDE, &CPropFraming::OnFramingGuide},
    MessageEntry<CPropFraming>{Notify::Clicked, IDC_FOLLOW_FACE, &CPropFraming::OnFollowFace},
    MessageEntry<CPropFraming>{Notify::Clicked, IDC_FRAMING_SET, &CPropFraming::OnSetLimits},
};

}  // namespace

CPropFraming::CPropFraming(AdjustContext& station) : CPropertyPage(station.prompter), m_station(station) {
    BuildFramingPageTemplate(*this);
}

bool CPropFraming::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CPropFraming>(kMessageMap, *this, code, id) || CPropertyPage::OnCommand(code, id);
}

void CPropFraming::DoDataExchange(CDataExchange& dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Check(dx, IDC_FRAMING_GUIDE, m_guide);
    DDX_Check(dx, IDC_FOLLOW_FACE, m_followFace);
    // The same limits as the settings' load.
    DDX_Text(dx, IDC_CENTRE_TOLERANCE, m_centreTolerance);
    DDV_MinMaxInt(dx, IDC_CENTRE_TOLERANCE, m_centreTolerance, 0, 50);
    DDX_Text(dx, IDC_EYE_LINE_MIN, m_eyeLineMin);
    DDV_MinMaxInt(dx, IDC_EYE_LINE_MIN, m_eyeLineMin, 0, 100);
    DDX_Text(dx, IDC_EYE_LINE_MAX, m_eyeLineMax);
    // The lower limit has to be read before this line, since it is the bottom of the range here:
    // with 40 typed as the lower limit, 40 to 100 passes and 39 is refused.
    DDV_MinMaxInt(dx, IDC_EYE_LINE_MAX, m_eyeLineMax, m_eyeLineMin, 100);
    DDX_Text(dx, IDC_EYE_DISTANCE_MIN, m_eyeDistanceMin);
    DDV_MinMaxInt(dx, IDC_EYE_DISTANCE_MIN, m_eyeDistanceMin, 1, 100);
    DDX_Text(dx, IDC_EYE_DISTANCE_MAX, m_eyeDistanceMax);
    DDV_MinMaxInt(dx, IDC_EYE_DISTANCE_MAX, m_eyeDistanceMax, m_eyeDistanceMin, 100);
    DDX_Text(dx, IDC_MAX_ROLL, m_maxRoll);
    DDV_MinMaxInt(dx, IDC_MAX_ROLL, m_maxRoll, 0, 45);
}

bool CPropFraming::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    const StationSettings& s = m_station.settings;
    m_guide = s.framingGuide;
    m_followFace = s.followFace;
    m_centreTolerance = s.framingCentreTolerance;
    m_eyeLineMin = s.framingEyeLineMin;
    m_eyeLineMax = s.framingEyeLineMax;
    m_eyeDistanceMin = s.framingEyeDistanceMin;
    m_eyeDistanceMax = s.framingEyeDistanceMax;
    m_maxRoll = s.framingMaxRoll;
    UpdateData(false);
    return true;
}

void CPropFraming::OnFramingGuide() {
    // Reads the one box directly: UpdateData(true) would check the limits as well, and a
    // half-typed one would then get in the way of a simple click.
    m_guide = Item<QCheckBox>(IDC_FRAMING_GUIDE)->isChecked() ? 1 : 0;
    m_station.settings.framingGuide = m_guide;
}

void CPropFraming::OnFollowFace() {
    m_followFace = Item<QCheckBox>(IDC_FOLLOW_FACE)->isChecked() ? 1 : 0;
    m_station.settings.followFace = m_followFace;
}

void CPropFraming::OnSetLimits() {
    // One refused value ends the call before the first assignment, so the settings take all six
    // limits or none.
    if (!UpdateData(true)) return;
    StationSettings& s = m_station.settings;
    s.framingCentreTolerance = m_centreTolerance;
    s.framingEyeLineMin = m_eyeLineMin;
    s.framingEyeLineMax = m_eyeLineMax;
    s.framingEyeDistanceMin = m_eyeDistanceMin;
    s.framingEyeDistanceMax = m_eyeDistanceMax;
    s.framingMaxRoll = m_maxRoll;
}

}  // namespace pictavo
