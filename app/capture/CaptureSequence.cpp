#include "capture/CaptureSequence.h"

#include "camera/CameraApi.h"
#include "camera/StationCamera.h"
#include "capture/CDialogEnterFileName.h"
#include "capture/ReviewPicture.h"
#include "platform/Clock.h"
#include "platform/DialogBase.h"
#include "platform/Prompter.h"
#include "resources/Resources.h"
#include "settings/StationSettings.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <array>

namespace pictavo {

namespace {

constexpr int kValueBytes = 4;
constexpr unsigned kControlFlashMode = 133;  // the library hands it to the camera: 2 flash, 0 none
constexpr int kFlashModeOn = 2;
constexpr int kFlashModeOff = 0;
// Stream set-up (the library's controls).
constexpr unsigned kStreamMode = 8, kOutputWidth = 31, kOutputHeight = 32, kWindowWidth = 33, kWindowHeight = 34;
constexpr unsigned kOffsetX = 2, kOffsetY = 3, kPixelFormat = 13;
constexpr int kStreamOff = 0, kStreamOnDemand = 2, kPixelFormatBgr24 = 2;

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

// Drops the second press of a double-click. On the buttons that change the layout (CAPTURE,
// "Save", "Don't Save") the first click has already swapped the buttons under the pointer, so the
// second would press one the operator did not see.
class DoubleClickDropper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseButtonDblClick; }
};

FileNameAsker PromptAsker(Prompter& prompter, CDialog& owner) {
    return [&prompter, &owner](int captureType, const std::string& folder) {
        return AskFileName(prompter, captureType, folder, &owner);
    };
}

}  // namespace

CaptureSequence::CaptureSequence(CaptureWindow& window, StationSettings& settings, StationCamera& cameraProcedures,
                                 CaptureServices services)
    : m_window(window),
      m_settings(settings),
      m_cameraProcedures(cameraProcedures),
      m_services(services),
      m_review(new CReviewPicture(&window.Dialog())),
      m_askFileName(PromptAsker(services.prompter, window.Dialog())) {
    auto* dropper = new DoubleClickDropper(&window.Dialog());  // owned by the window
    for (int id : {IDC_CAPTURE, IDC_SAVE, IDC_DONT_SAVE}) window.Dialog().GetDlgItem(id)->installEventFilter(dropper);
}

CaptureSequence::~CaptureSequence() = default;

bool CaptureSequence::FlashCapture() const { return m_settings.flashCapture == 1; }
bool CaptureSequence::PreviewCapture() const { return m_settings.previewCapture == 1; }

int8_t& CaptureSequence::RedCorrection() {
    return FlashCapture() ? m_settings.redFlashCorrection : m_settings.redLiveCorrection;
}
int8_t& CaptureSequence::BlueCorrection() {
    return FlashCapture() ? m_settings.blueFlashCorrection : m_settings.blueLiveCorrection;
}

void CaptureSequence::OnCapture() {
    CDialog& dialog = m_window.Dialog();
    dialog.UpdateData(true);  // the radio buttons into FlashCapture and PreviewCapture
    m_reviewCrop = QSize(m_settings.cropWidth, m_settings.cropHeight);
    CameraApi& camera = m_services.camera;
    if (FlashCapture()) {
        camera.SetControlValue(kControlFlashMode, kFlashModeOn, kValueBytes);
        dialog.GetDlgItem(IDC_CAPTURE)->setEnabled(false);
        m_cameraProcedures.ApplyFlashPreset();
        m_cameraProcedures.ApplyFlashColour();
    } else {
        camera.SetControlValue(kControlFlashMode, kFlashModeOff, kValueBytes);
    }
    SwitchToCaptureStream();
    m_services.clock.Sleep(200);
    m_window.StopLivePreview();
    if (FetchCaptureFrame() != 0) {
        // The frame memory holds the previous capture (or nothing): no photograph is made from it.
        AbandonCapture();
        return;
    }
    m_services.clock.Sleep(100);
    ProcessCapture();
    if (PreviewCapture()) ShowCaptureReview();
    dialog.GetDlgItem(IDC_CAPTURE)->setEnabled(true);
    // "Save" and "Don't Save" now lie where CAPTURE was: a second click of a double-click, made
    // before they were shown, must not save or drop the photograph unseen.
    if (m_reviewing) CDialog::DiscardQueuedInput();
}

void CaptureSequence::AbandonCapture() {
    if (FlashCapture()) m_cameraProcedures.ResumeLiveCamera();
    // The live picture comes back; a camera that is gone shows as the live loop's failed feed.
    m_window.RestartLivePreview();
    m_window.Dialog().GetDlgItem(IDC_CAPTURE)->setEnabled(true);
}

void CaptureSequence::SwitchToCaptureStream() {
    CameraApi& camera = m_services.camera;
    camera.SetControlValue(kStreamMode, kStreamOff, kValueBytes);
    camera.SetControlValue(kOutputWidth, kCaptureFrameWidth, kValueBytes);
    camera.SetControlValue(kOutputHeight, kCaptureFrameHeight, kValueBytes);
    camera.SetControlValue(kWindowWidth, kCaptureFrameWidth, kValueBytes);
    camera.SetControlValue(kWindowHeight, kCaptureFrameHeight, kValueBytes);
    camera.SetControlValue(kOffsetX, 0, kValueBytes);
    camera.SetControlValue(kOffsetY, 0, kValueBytes);
    camera.SetControlValue(kPixelFormat, kPixelFormatBgr24, kValueBytes);
    camera.SetControlValue(kStreamMode, kStreamOnDemand, kValueBytes);
}

int CaptureSequence::FetchCaptureFrame() {
    // The capture bitmap is made once, by the first capture, and every frame lands in it.
    int result = 1;
    if (m_photo.HasCaptureBitmap() || m_photo.MakeCaptureBitmap(m_settings.horizontalDpi, m_settings.verticalDpi)) {
        int bytesOut = 0;
        result = m_services.camera.GetImage(m_photo.CapturePixels(), kCaptureFrameBytes, &bytesOut);
    }
    if (result != 0) m_services.prompter.MessageBox("Failure in CamGetImage CaptureData", "Error 0");
    return result;
}

void CaptureSequence::ProcessCapture() {
    m_settings.rotationAngle = 0;
    m_services.clock.Sleep(125);
    m_photo.PreparePhoto();
    if (PreviewCapture()) {
        ShowCorrection();
        SetReviewLayout(true);
    }
    m_window.StopLivePreview();
    ApplyColourCorrection();
    if (!PreviewCapture()) {
        DeliverCapture();
        m_photo.ReleaseCorrectionSource();
        m_window.RestartLivePreview();
        m_window.NotifyPictureDelivered();
        if (FlashCapture()) {
            m_cameraProcedures.ResumeLiveCamera();
            m_window.Dialog().GetDlgItem(IDC_CAPTURE)->setEnabled(true);
        }
    }
}

void CaptureSequence::ShowCorrection() {
    // The sliders show minus the correction: moving a thumb up adds that colour. Setting them is
    // not an operator's move, so it does not run the slider handlers.
    CDialog& dialog = m_window.Dialog();
    const int8_t red = RedCorrection();
    const int8_t blue = BlueCorrection();
    for (auto [id, value] : {std::pair{IDC_RED_SLIDER, red}, std::pair{IDC_BLUE_SLIDER, blue}}) {
        auto* slider = dialog.Item<QSlider>(id);
        const QSignalBlocker quiet(slider);
        slider->setValue(-value);
    }
    dialog.SetDlgItemText(IDC_RED_EDIT, QString::number(red));
    dialog.SetDlgItemText(IDC_BLUE_EDIT, QString::number(blue));
}

void CaptureSequence::ShowCaptureReview() {
    CDialog& dialog = m_window.Dialog();
    dialog.GetDlgItem(IDC_FLASH_OFF)->setEnabled(false);
    dialog.GetDlgItem(IDC_FLASH_ON)->setEnabled(false);
    dialog.GetDlgItem(IDC_CAPTURE)->hide();
    const int width = m_reviewCrop.width();
    const int height = m_reviewCrop.height();
    QWidget* dontSave = dialog.GetDlgItem(IDC_DONT_SAVE);
    dontSave->setGeometry(width / 2, height, width / 2, kReviewButtonHeight);
    dontSave->show();
    QWidget* save = dialog.GetDlgItem(IDC_SAVE);
    save->setGeometry(0, height, width / 2, kReviewButtonHeight);
    save->show();
    m_services.clock.Sleep(100);
    m_window.SetPreviewPaused(true);
    m_review->PaintPhoto(m_photo.m_photoBitmap, nullptr, m_photo.m_reviewRect);
    m_reviewing = true;
    if (m_reviewWatcher) m_reviewWatcher(&m_photo.m_photoBitmap);
}

void CaptureSequence::SetReviewLayout(bool review) {
    CDialog& dialog = m_window.Dialog();
    if (review) {
        for (int id : kLiveControls) dialog.GetDlgItem(id)->hide();
        // The lock disables the correction; without it everything is enabled again (the lock can
        // be lifted while the station runs).
        const bool unlocked = m_settings.colorCorrectionLock < 1;
        for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_DEFAULT_CORRECTION}) dialog.GetDlgItem(id)->setEnabled(unlocked);
        const int width = m_reviewCrop.width();
        for (const auto& place : kReviewPlaces) {
            QWidget* control = dialog.GetDlgItem(place.id);
            if (place.width > 0)
                control->setGeometry(width + place.x, place.y, place.width, place.height);
            else
                control->move(width + place.x, place.y);
            control->show();
        }
        dialog.GetDlgItem(IDC_BLUE_SLIDER)->raise();
    } else {
        for (int id : kLiveControls) dialog.GetDlgItem(id)->show();
        for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER, IDC_VIEW_FULL_IMAGE, IDC_COLOR_ADJUST_GROUP, IDC_RED_LABEL,
                       IDC_BLUE_LABEL, IDC_RED_EDIT, IDC_BLUE_EDIT, IDC_DEFAULT_CORRECTION})
            dialog.GetDlgItem(id)->hide();
    }
    // Qt hands the focus from a hidden control to the next one in the chain, whatever that is
    // ("Auto White Adjust" after the review, where Enter would start the white calibration). In
    // the review no control has it (keys are ignored there); back in the live layout CAPTURE has
    // it, so that Enter takes the next photograph.
    if (review)
        dialog.ClearKeyboardFocus();
    else
        dialog.GotoDlgCtrl(dialog.GetDlgItem(IDC_CAPTURE));
    dialog.repaint();
}

void CaptureSequence::ApplyColourCorrection() {
    m_photo.ApplyCorrection(RedCorrection(), BlueCorrection());
    if (PreviewCapture()) PaintReview();
}

void CaptureSequence::PaintReview() {
    m_review->PaintPhoto(m_photo.m_photoBitmap, &m_photo.m_photoRect, m_photo.m_reviewRect);
    m_window.StopLivePreview();
    m_window.SetPreviewPaused(true);
}

int CaptureSequence::DeliverCapture() {
    DeliverySettings settings;
    settings.captureType = m_settings.captureType;
    settings.saveFileType = m_settings.saveFileType;
    settings.jpgFileName = m_settings.jpgFileName;
    settings.path = m_settings.path;
    settings.compressionFactor = m_settings.compressionFactor;
    DeliveryServices services{m_services.imaging, m_services.prompter, m_askFileName};
    return pictavo::DeliverCapture(settings, m_photo.m_photoBitmap, services);
}

void CaptureSequence::OnSave() {
    if (!m_reviewing) return;
    m_photo.ReleaseCorrectionSource();
    if (FlashCapture()) m_cameraProcedures.ResumeLiveCamera();
    DeliverCapture();
    CDialog& dialog = m_window.Dialog();
    dialog.repaint();
    dialog.GetDlgItem(IDC_DONT_SAVE)->hide();
    dialog.GetDlgItem(IDC_SAVE)->hide();
    dialog.GetDlgItem(IDC_CAPTURE)->show();
    m_window.NotifyPictureDelivered();
    for (int id : {IDC_FLASH_OFF, IDC_FLASH_ON, IDC_CAPTURE}) dialog.GetDlgItem(id)->setEnabled(true);
    EndReview();
}

void CaptureSequence::OnDontSave() {
    if (!m_reviewing) return;
    m_photo.ReleaseCorrectionSource();
    if (FlashCapture()) m_cameraProcedures.ResumeLiveCamera();
    m_photo.m_photoBitmap.Free();
    CDialog& dialog = m_window.Dialog();
    dialog.GetDlgItem(IDC_DONT_SAVE)->hide();
    dialog.GetDlgItem(IDC_SAVE)->hide();
    dialog.GetDlgItem(IDC_CAPTURE)->show();
    for (int id : {IDC_FLASH_OFF, IDC_FLASH_ON, IDC_CAPTURE}) dialog.GetDlgItem(id)->setEnabled(true);
    EndReview();
}

void CaptureSequence::EndReview() {
    SetReviewLayout(false);
    m_reviewing = false;
    if (m_reviewWatcher) m_reviewWatcher(nullptr);
    m_review->hide();
    // CAPTURE is back where "Save" and "Don't Save" were: a click made on them before it was
    // shown must not take the next photograph.
    CDialog::DiscardQueuedInput();
    m_window.RestartLivePreview();
}

void CaptureSequence::EnterFullImageView() {
    if (!m_reviewing || m_fullImageView) return;
    m_fullImageView = true;
    m_window.SetPreviewPaused(false);
    CDialog& dialog = m_window.Dialog();
    for (int id : {IDC_DONT_SAVE, IDC_SAVE, IDC_VIEW_FULL_IMAGE}) {
        dialog.GetDlgItem(id)->setEnabled(false);
        dialog.GetDlgItem(id)->hide();
    }
    // Only the photograph shows, and the window's close box or minimise is the way back: the
    // correction controls would lie over it (a correction made here would paint the half-size
    // review into the 1:1 view). The review layout brings them back.
    for (const auto& place : kReviewPlaces) dialog.GetDlgItem(place.id)->hide();
    dialog.ClearKeyboardFocus();
    // The window takes the photograph's size where it stands; the photograph is shown 1:1 and
    // whatever does not fit is cut off at the right and the bottom.
    dialog.setFixedSize(m_photo.m_photoWidth, m_photo.m_photoHeight);
    dialog.show();
    m_window.SetPreviewPaused(true);
    m_review->PaintPhoto(m_photo.m_photoBitmap, &m_photo.m_photoRect, m_photo.m_photoRect);
}

bool CaptureSequence::LeaveFullImageView() {
    if (!m_fullImageView) return false;
    m_fullImageView = false;
    m_window.LayoutMainWindow();
    m_window.SetPreviewPaused(true);
    CDialog& dialog = m_window.Dialog();
    for (int id : {IDC_DONT_SAVE, IDC_SAVE, IDC_VIEW_FULL_IMAGE}) {
        dialog.GetDlgItem(id)->setEnabled(true);
        dialog.GetDlgItem(id)->show();
    }
    SetReviewLayout(true);
    ApplyColourCorrection();
    return true;
}

void CaptureSequence::OnCorrectionSlider(int sliderId, int editId, int8_t& correction) {
    CDialog& dialog = m_window.Dialog();
    const int value = -dialog.Item<QSlider>(sliderId)->value();
    correction = static_cast<int8_t>(value);
    dialog.SetDlgItemText(editId, QString::number(value));
    ApplyColourCorrection();
    dialog.UpdateData(false);
}

void CaptureSequence::OnRedCorrectionSlider() {
    if (m_reviewing && !m_fullImageView) OnCorrectionSlider(IDC_RED_SLIDER, IDC_RED_EDIT, RedCorrection());
}

void CaptureSequence::OnBlueCorrectionSlider() {
    if (m_reviewing && !m_fullImageView) OnCorrectionSlider(IDC_BLUE_SLIDER, IDC_BLUE_EDIT, BlueCorrection());
}

void CaptureSequence::OnDefaultCorrection() {
    if (!m_reviewing || m_fullImageView) return;
    RedCorrection() = 0;
    BlueCorrection() = 0;
    ShowCorrection();
    ApplyColourCorrection();
}

}  // namespace pictavo
