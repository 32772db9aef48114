// Placement of the main window and its controls from the crop size, and the button pictures.
#include "shell/CPIXSTA01Dlg.h"

#include "resources/ResourceImages.h"
#include "resources/Resources.h"
#include "shell/CDisplayWindow.h"

#include <QAbstractButton>

#include <algorithm>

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

}  // namespace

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
