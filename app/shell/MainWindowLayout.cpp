// The main window's layouts (live, review, full image): placement of the window and its controls
// from the crop size, and the button pictures.
#include "shell/CPIXSTA01Dlg.h"

#include "platform/StaleInput.h"
#include "resources/ResourceImages.h"
#include "resources/Resources.h"
#include "shell/CDisplayWindow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <array>

namespace pictavo {

namespace {

enum class Placement {
    TopShown,    // moved and sized, raised above its siblings, shown
    TopMoveOnly, // moved only (size kept), raised
    Moved,       // moved and sized, repainted
};

struct ControlPlace {
    int id;
    int x, y, width, height;
    Placement how;
};

constexpr int kMinimumWindowHeight = 480;
constexpr int kReviewButtonHeight = 25;

// The live controls the review hides.
constexpr std::array kLiveControls = {IDC_ZOOM_GROUP,  IDC_ZOOMIN,         IDC_ZOOMOUT,   IDC_BRIGHTNESS_GROUP,
                                      IDC_IRIS,        IDC_DARKER,         IDC_DISTANCE_LABEL, IDC_DISTANCE,
                                      IDC_CAPTURE,     IDC_FLASH_GROUP,    IDC_FLASH_OFF, IDC_FLASH_ON,
                                      IDC_ADJUST,      IDC_PREVIEW_GROUP,  IDC_PREVIEW_NO, IDC_PREVIEW_YES,
                                      IDC_AUTO_WHITE};

// The review controls to the right of the picture: x from the crop width, y, width, height
// (0 keeps the size).
struct ReviewPlace {
    int id, x, y, width, height;
};
constexpr std::array kReviewPlaces = {
    ReviewPlace{IDC_COLOR_ADJUST_GROUP, 22, 5, 85, 470}, ReviewPlace{IDC_RED_LABEL, 47, 22, 30, 14},
    ReviewPlace{IDC_RED_SLIDER, 45, 40, 40, 145},        ReviewPlace{IDC_RED_EDIT, 40, 190, 0, 0},
    ReviewPlace{IDC_BLUE_LABEL, 47, 230, 30, 14},        ReviewPlace{IDC_BLUE_SLIDER, 45, 246, 40, 145},
    ReviewPlace{IDC_BLUE_EDIT, 40, 396, 0, 0},           ReviewPlace{IDC_DEFAULT_CORRECTION, 27, 440, 75, 22},
    ReviewPlace{IDC_VIEW_FULL_IMAGE, 20, 500, 90, 22},
};

// The buttons under the photograph in the review.
constexpr std::array kReviewButtons = {IDC_SAVE, IDC_DONT_SAVE, IDC_VIEW_FULL_IMAGE};

// Drops the second press of a double-click. On the buttons that change the layout (CAPTURE,
// "Save", "Don't Save") the first click has already swapped the buttons under the pointer, so the
// second would press one the operator did not see.
class DoubleClickDropper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseButtonDblClick; }
};

}  // namespace

void CPIXSTA01Dlg::DropDoubleClicksOnLayoutButtons() {
    auto* dropper = new DoubleClickDropper(this);  // owned by the window
    for (int id : {IDC_CAPTURE, IDC_SAVE, IDC_DONT_SAVE}) GetDlgItem(id)->installEventFilter(dropper);
}

void CPIXSTA01Dlg::ShowLayout(StationLayout layout) {
    switch (layout) {
    case StationLayout::Live:
        ShowLiveControls();
        break;
    case StationLayout::Review:
        ShowReviewControls();
        break;
    case StationLayout::FullImage:
        ShowFullImage();
        break;
    }
    m_layout = layout;
    // A click or key press the operator made before this layout was on the screen was aimed at
    // the one before it.
    MarkLayoutShown();
}

void CPIXSTA01Dlg::ShowLiveControls() {
    for (int id : {IDC_DONT_SAVE, IDC_SAVE}) GetDlgItem(id)->hide();
    for (int id : {IDC_FLASH_OFF, IDC_FLASH_ON, IDC_CAPTURE}) GetDlgItem(id)->setEnabled(true);
    for (int id : kLiveControls) GetDlgItem(id)->show();
    for (const auto& place : kReviewPlaces) GetDlgItem(place.id)->hide();
    // Qt hands the focus from a hidden control to the next one in the chain, whatever that is
    // ("Auto White Adjust" after the review, where Enter would start the white calibration): in
    // the live layout CAPTURE has it, so that Enter takes the next photograph.
    GotoDlgCtrl(GetDlgItem(IDC_CAPTURE));
    repaint();
}

void CPIXSTA01Dlg::ShowReviewControls() {
    if (m_layout == StationLayout::FullImage) {
        // Back from the full image: the window takes its size again, and the framing check comes
        // back under the photograph.
        LayoutMainWindow();
        if (m_framingNoteHiddenForFullImage) {
            m_framingNote->show();
            m_framingNote->raise();
        }
        m_framingNoteHiddenForFullImage = false;
    }
    for (int id : kLiveControls) GetDlgItem(id)->hide();
    for (int id : {IDC_FLASH_OFF, IDC_FLASH_ON}) GetDlgItem(id)->setEnabled(false);
    // The lock disables the correction; without it everything is enabled again (the lock can be
    // lifted while the station runs).
    const bool unlocked = m_settings.colorCorrectionLock < 1;
    for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_DEFAULT_CORRECTION}) GetDlgItem(id)->setEnabled(unlocked);
    // Laid out for the crop the photograph was taken with, whatever crop the Adjust sheet has
    // chosen meanwhile for the next capture.
    const int width = m_capture->ReviewCrop().width();
    const int height = m_capture->ReviewCrop().height();
    for (const auto& place : kReviewPlaces) {
        QWidget* control = GetDlgItem(place.id);
        if (place.width > 0)
            control->setGeometry(width + place.x, place.y, place.width, place.height);
        else
            control->move(width + place.x, place.y);
        control->show();
    }
    GetDlgItem(IDC_SAVE)->setGeometry(0, height, width / 2, kReviewButtonHeight);
    GetDlgItem(IDC_DONT_SAVE)->setGeometry(width / 2, height, width / 2, kReviewButtonHeight);
    for (int id : kReviewButtons) {
        GetDlgItem(id)->setEnabled(true);
        GetDlgItem(id)->show();
    }
    GetDlgItem(IDC_BLUE_SLIDER)->raise();
    // No control has the focus: keys are ignored in the review.
    ClearKeyboardFocus();
    repaint();
}

void CPIXSTA01Dlg::ShowFullImage() {
    // Only the photograph shows, and the window's close box or minimise is the way back: the
    // correction controls would lie over it (a correction made here would paint the half-size
    // review into the 1:1 view). The review layout brings them back.
    for (int id : kReviewButtons) {
        GetDlgItem(id)->setEnabled(false);
        GetDlgItem(id)->hide();
    }
    for (const auto& place : kReviewPlaces) GetDlgItem(place.id)->hide();
    m_framingNoteHiddenForFullImage = m_framingNote != nullptr && m_framingNote->isVisibleTo(this);
    if (m_framingNoteHiddenForFullImage) m_framingNote->hide();
    ClearKeyboardFocus();
    // The window takes the photograph's size where it stands; the photograph is shown 1:1 and
    // whatever does not fit is cut off at the right and the bottom.
    const PhotoCapture& photo = m_capture->Photo();
    setFixedSize(photo.m_photoWidth, photo.m_photoHeight);
    show();
}

void CPIXSTA01Dlg::SetButtonImages() {
    m_zoomInBitmap = LoadBitmapResource(IDB_ZOOMIN);
    m_zoomOutBitmap = LoadBitmapResource(IDB_ZOOMOUT);
    m_irisBitmap = LoadBitmapResource(IDB_IRIS);
    m_darkerBitmap = LoadBitmapResource(IDB_DARKER);
    const std::pair<int, const QImage*> buttons[] = {
        {IDC_ZOOMIN, &m_zoomInBitmap}, {IDC_ZOOMOUT, &m_zoomOutBitmap},
        {IDC_IRIS, &m_irisBitmap},     {IDC_DARKER, &m_darkerBitmap}};
    for (const auto& [id, bitmap] : buttons) {
        auto* button = Item<QAbstractButton>(id);
        button->setIcon(QPixmap::fromImage(*bitmap));
        button->setIconSize(bitmap->size());
    }
}

void CPIXSTA01Dlg::LayoutMainWindow() {
    // A photograph under review keeps the size it was taken with until the review ends.
    const bool reviewing = m_capture->Reviewing();
    const int W = reviewing ? m_capture->ReviewCrop().width() : m_settings.cropWidth;
    const int H = reviewing ? m_capture->ReviewCrop().height() : m_settings.cropHeight;
    const int c = H / 5;

    m_display->SetBlitSize(W, H);

    // The client area gets the window size of the table; the window manager's frame comes around it
    // (its size is not known before the window manager has framed the window).
    setFixedSize(W + 130, std::max(H + 70, kMinimumWindowHeight));
    raise();
    show();

    const ControlPlace places[] = {
        {IDC_ZOOM_GROUP, W + 16, 11, 80, 54, Placement::Moved},
        {IDC_ZOOMIN, W + 22, 33, 25, 25, Placement::TopShown},
        {IDC_ZOOMOUT, W + 61, 33, 25, 25, Placement::TopShown},
        {IDC_BRIGHTNESS_GROUP, W + 5, c + 10, 115, 100, Placement::TopShown},
        {IDC_IRIS, W + 20, c + 30, 0, 0, Placement::TopMoveOnly},
        {IDC_DARKER, W + 58, c + 30, 0, 0, Placement::TopMoveOnly},
        {IDC_DISTANCE_LABEL, W + 12, c + 60, 0, 0, Placement::TopMoveOnly},
        {IDC_DISTANCE, W + 25, c + 80, 65, 20, Placement::TopShown},
        {IDC_CAPTURE, 0, H + 1, W, 25, Placement::TopShown},
        {IDC_FLASH_GROUP, W + 14, 2 * c + 50, 93, 55, Placement::Moved},
        {IDC_FLASH_OFF, W + 20, 2 * c + 65, 75, 16, Placement::Moved},
        {IDC_FLASH_ON, W + 20, 2 * c + 85, 75, 16, Placement::Moved},
        // Wide enough for its title with a piece of the frame's top line after it.
        {IDC_PREVIEW_GROUP, W + 14, 3 * c + 35, 106, 55, Placement::Moved},
        {IDC_PREVIEW_NO, W + 20, 3 * c + 50, 40, 16, Placement::Moved},
        {IDC_PREVIEW_YES, W + 20, 3 * c + 70, 44, 16, Placement::Moved},
        {IDC_AUTO_WHITE, W + 11, 4 * c + 30, 95, 22, Placement::TopShown},
        {IDC_ADJUST, W + 11, H + 1, 95, 22, Placement::TopShown},
    };
    for (const auto& place : places) {
        QWidget* control = GetDlgItem(place.id);
        switch (place.how) {
        case Placement::TopShown:
            control->setGeometry(place.x, place.y, place.width, place.height);
            control->raise();
            control->show();
            break;
        case Placement::TopMoveOnly:
            control->move(place.x, place.y);
            control->raise();
            break;
        case Placement::Moved:
            control->setGeometry(place.x, place.y, place.width, place.height);
            control->update();
            break;
        }
    }

    if (m_settings.rotationAngle == 1 || m_settings.rotationAngle == 2)
        m_display->SetSourceOrigin((480 - W) / 2, (640 - H) / 2);
    else
        m_display->SetSourceOrigin((kPreviewFrameWidth - W) / 2, (kPreviewFrameHeight - H) / 2);
    // In the live layout Enter means CAPTURE.
    if (!reviewing) GotoDlgCtrl(GetDlgItem(IDC_CAPTURE));
    update();
}

}  // namespace pictavo
