/*
 * Runs a capture from the button press to the delivered or dropped photograph. OnCapture sets the
 * flash, starts the full-size stream, stops the live picture and fetches a frame, which
 * ProcessCapture cuts and colour-corrects through m_photo. Without a review it is delivered there
 * and the live picture restarts; with one it stays in m_photo while the correction and full-image
 * handlers repaint it, until OnSave or OnDontSave ends in EndReview. m_reviewing and
 * m_fullImageView decide which handlers act, and the corrections live in the station settings, so
 * they carry over to later captures.
 */
#include "capture/CaptureSequence.h"

#include "camera/CameraApi.h"
#include "camera/StationCamera.h"
#include "camlink.h"
#include "capture/CDialogEnterFileName.h"
#include "capture/ReviewPicture.h"
#include "platform/Clock.h"
#include "platform/DialogBase.h"
#include "platform/Prompter.h"
#include "resources/Resources.h"
#include "settings/StationSettings.h"

#include <QSignalBlocker>
#include <QSlider>

namespace pictavo {

namespace {

constexpr int kValueBytes = 4;
// What the library hands the camera for the next capture through CAM_CTL_FLASH_MODE.
constexpr int kFlashModeOn = 2;
constexpr int kFlashModeOff = 0;

// The asker keeps references to the prompter and the dialog, so both must outlive it.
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
      m_askFileName(PromptAsker(services.prompter, window.Dialog())) {}

CaptureSequence::~CaptureSequence() = default;

bool CaptureSequence::FlashCapture() const { return m_settings.flashCapture == 1; }
bool CaptureSequence::PreviewCapture() const { return m_settings.previewCapture == 1; }

// Returns a reference into the settings, so an assignment through it changes the stored
// correction. Flash and live captures keep separate values, picked by the current flash setting.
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
        camera.SetControlValue(CAM_CTL_FLASH_MODE, kFlashModeOn, kValueBytes);
        dialog.GetDlgItem(IDC_CAPTURE)->setEnabled(false);
        m_cameraProcedures.ApplyFlashPreset();
        m_cameraProcedures.ApplyFlashColour();
    } else {
        camera.SetControlValue(CAM_CTL_FLASH_MODE, kFlashModeOff, kValueBytes);
    }
    m_cameraProcedures.StartStream(kCaptureFrameWidth, kCaptureFrameHeight, CAM_STREAM_ON_DEMAND);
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

// The result starts at 1 so that a capture bitmap that cannot be made counts as a failed fetch,
// with the same message box and no camera call.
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

// PreparePhoto must run before the correction: it makes the photograph and, for a review, the
// source that ApplyColourCorrection starts from. Without a review the live picture restarts before
// the host is told.
void CaptureSequence::ProcessCapture() {
    m_settings.rotationAngle = 0;
    m_services.clock.Sleep(125);
    m_photo.PreparePhoto(PreviewCapture());
    if (PreviewCapture()) {
        ShowCorrection();
        m_window.ShowLayout(StationLayout::Review);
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

// m_reviewing turns true here, after the photograph has been cut, corrected and painted, so the
// review's handlers ignore anything that reaches them earlier.
void CaptureSequence::ShowCaptureReview() {
    m_services.clock.Sleep(100);
    m_window.SetPreviewPaused(true);
    m_review->PaintPhoto(m_photo.m_photoBitmap, nullptr, m_photo.m_reviewRect);
    m_reviewing = true;
    if (m_reviewWatcher) m_reviewWatcher(&m_photo.m_photoBitmap);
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

// Works on a copy of the settings, so a change made while the file name is being asked does not
// reach this delivery. The call needs its namespace, since the plain name would find this member
// function.
void CaptureSequence::DeliverCapture() {
    DeliverySettings settings;
    settings.captureType = m_settings.captureType;
    settings.saveFileType = m_settings.saveFileType;
    settings.jpgFileName = m_settings.jpgFileName;
    settings.path = m_settings.path;
    settings.compressionFactor = m_settings.compressionFactor;
    DeliveryServices services{m_services.imaging, m_services.prompter, m_askFileName};
    pictavo::DeliverCapture(settings, m_photo.m_photoBitmap, services);
}

// The photograph already holds the corrected pixels, so the correction source can go before the
// delivery. EndReview comes last because it clears m_reviewing and restarts the live picture.
void CaptureSequence::OnSave() {
    if (!m_reviewing) return;
    m_photo.ReleaseCorrectionSource();
    if (FlashCapture()) m_cameraProcedures.ResumeLiveCamera();
    DeliverCapture();
    m_window.ShowLayout(StationLayout::Live);
    m_window.NotifyPictureDelivered();
    EndReview();
}

void CaptureSequence::OnDontSave() {
    if (!m_reviewing) return;
    m_photo.ReleaseCorrectionSource();
    if (FlashCapture()) m_cameraProcedures.ResumeLiveCamera();
    // No delivery runs on this path to free the photograph, so it is freed here.
    m_photo.m_photoBitmap.Free();
    m_window.ShowLayout(StationLayout::Live);
    EndReview();
}

void CaptureSequence::EndReview() {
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
    m_window.ShowLayout(StationLayout::FullImage);
    m_window.SetPreviewPaused(true);
    // Source and destination are the same rectangle, so nothing is scaled; PaintReview fits the
    // same source into m_reviewRect, 400 x 500 for a photograph of 800 x 1000.
    m_review->PaintPhoto(m_photo.m_photoBitmap, &m_photo.m_photoRect, m_photo.m_photoRect);
}

bool CaptureSequence::LeaveFullImageView() {
    if (!m_fullImageView) return false;
    m_fullImageView = false;
    m_window.ShowLayout(StationLayout::Review);
    m_window.SetPreviewPaused(true);
    // Needed for its repaint at half size, which replaces the 1:1 picture; the correction starts
    // from the source again, so nothing is added twice.
    ApplyColourCorrection();
    return true;
}

void CaptureSequence::OnCorrectionSlider(int sliderId, int editId, int8_t& correction) {
    CDialog& dialog = m_window.Dialog();
    // Undoes the sign change of ShowCorrection: a slider at -20 gives a correction of 20. The
    // slider must stay within -127..128, or the negated value does not fit the signed byte.
    const int value = -dialog.Item<QSlider>(sliderId)->value();
    correction = static_cast<int8_t>(value);
    dialog.SetDlgItemText(editId, QString::number(value));
    ApplyColourCorrection();
    dialog.UpdateData(false);
}

void CaptureSequence::OnRedCorrectionSlider() {
    // In the full view a correction would repaint the photograph at half size over the 1:1
    // picture, so it is ignored there.
    if (m_reviewing && !m_fullImageView) OnCorrectionSlider(IDC_RED_SLIDER, IDC_RED_EDIT, RedCorrection());
}

void CaptureSequence::OnBlueCorrectionSlider() {
    if (m_reviewing && !m_fullImageView) OnCorrectionSlider(IDC_BLUE_SLIDER, IDC_BLUE_EDIT, BlueCorrection());
}

void CaptureSequence::OnDefaultCorrection() {
    if (!m_reviewing || m_fullImageView) return;
    // Both values must be 0 before ShowCorrection, which reads them back for the controls. It
    // moves the sliders with their signals blocked, so the photograph is rebuilt once, by the call
    // after it.
    RedCorrection() = 0;
    BlueCorrection() = 0;
    ShowCorrection();
    ApplyColourCorrection();
}

}  // namespace pictavo
