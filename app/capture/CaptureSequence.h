// The station's capture: "&CAPTURE" takes one full-size frame (with or without the flash), turns it
// into the photograph, and delivers it at once or opens the review, where the operator corrects
// its colour, looks at it 1:1 ("View Full Image") and saves or drops it. The main window's
// controls are its; the camera procedures come from the station's camera; everything else here.
#pragma once

#include "capture/CaptureDelivery.h"
#include "capture/PhotoCapture.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace pictavo {

class CDialog;
class CReviewPicture;
class CameraApi;
class Clock;
class Imaging;
class Prompter;
class StationCamera;
struct StationSettings;

// How the main window arranges its controls.
enum class StationLayout {
    Live,       // the live picture and its controls; CAPTURE under the picture has the keyboard focus
    Review,     // the photograph at half size: "Save" and "Don't Save" under it, the correction
                // controls and "View Full Image" beside it; no control has the focus
    FullImage,  // the photograph 1:1 and nothing else, the window at the photograph's size
};

// What the capture needs of the main window: its dialog (the correction controls, the owner of
// the review and the prompts), the live loop, the layout, and the host.
class CaptureWindow {
public:
    virtual ~CaptureWindow() = default;
    virtual CDialog& Dialog() = 0;
    virtual void StopLivePreview() = 0;
    virtual void RestartLivePreview() = 0;
    virtual void ShowLayout(StationLayout layout) = 0;
    virtual void SetPreviewPaused(bool paused) = 0;
    // Message 1324 to the registered host, if there is one (sent synchronously).
    virtual void NotifyPictureDelivered() = 0;
};

struct CaptureServices {
    CameraApi& camera;
    Clock& clock;
    Prompter& prompter;
    Imaging& imaging;
};

class CaptureSequence {
public:
    CaptureSequence(CaptureWindow& window, StationSettings& settings, StationCamera& cameraProcedures,
                    CaptureServices services);
    ~CaptureSequence();
    CaptureSequence(const CaptureSequence&) = delete;
    CaptureSequence& operator=(const CaptureSequence&) = delete;

    // Control handlers of the main window.
    void OnCapture();             // "&CAPTURE", 1023
    void OnSave();                // "Save", 1029
    void OnDontSave();            // "Don't Save", 1028
    void EnterFullImageView();    // "View Full Image", 1232
    void OnRedCorrectionSlider();   // track bar 1198 moved
    void OnBlueCorrectionSlider();  // track bar 1199 moved
    void OnDefaultCorrection();   // "Default", 1171

    // Back from the full-image view to the review: the window's close or minimise while the view
    // is shown does this instead. True when it did (the view was shown).
    bool LeaveFullImageView();
    bool FullImageView() const { return m_fullImageView; }
    bool Reviewing() const { return m_reviewing; }
    // The display (crop) size the photograph under review was taken with: the review is laid out
    // for it, whatever crop the Adjust sheet chooses meanwhile for the next capture.
    QSize ReviewCrop() const { return m_reviewCrop; }

    // The photograph size from the settings (2 x the crop size) or from the crop page.
    void SetPhotoSize(int width, int height) { m_photo.SetPhotoSize(width, height); }

    // Replaces the file-name prompt (tests answer it from a script).
    void SetFileNameAsker(FileNameAsker asker) { m_askFileName = std::move(asker); }

    // Told the photograph when its review opens, and null when the review ends.
    using ReviewWatcher = std::function<void(const PhotoBitmap* photo)>;
    void SetReviewWatcher(ReviewWatcher watcher) { m_reviewWatcher = std::move(watcher); }

    PhotoCapture& Photo() { return m_photo; }
    CReviewPicture* ReviewPicture() const { return m_review; }

    // The steps, as the handlers run them.
    // One frame into the capture bitmap: 0 when it arrived, else the failure is shown.
    int FetchCaptureFrame();
    void ProcessCapture();
    void ShowCaptureReview();
    void ApplyColourCorrection();

private:
    bool FlashCapture() const;
    bool PreviewCapture() const;
    int8_t& RedCorrection();
    int8_t& BlueCorrection();
    void ShowCorrection();
    void OnCorrectionSlider(int sliderId, int editId, int8_t& correction);
    void DeliverCapture();
    void PaintReview();
    void EndReview();
    // A capture whose frame did not arrive: nothing is delivered and the live picture resumes.
    void AbandonCapture();

    CaptureWindow& m_window;
    StationSettings& m_settings;
    StationCamera& m_cameraProcedures;  // the flash state and the live colour after it
    CaptureServices m_services;
    PhotoCapture m_photo;
    CReviewPicture* m_review = nullptr;  // owned by the window
    FileNameAsker m_askFileName;
    ReviewWatcher m_reviewWatcher;
    bool m_fullImageView = false;
    bool m_reviewing = false;
    QSize m_reviewCrop;
};

}  // namespace pictavo
