// The station's main window: live picture on the left, the operator's controls on the right. It
// owns the camera session for the life of the program and the station's settings (loaded at start,
// saved at close and when a host hides it).
#pragma once

#include "camera/StationCamera.h"
#include "capture/CaptureSequence.h"
#include "dialogs/PasswordRetryDelay.h"
#include "platform/DialogBase.h"
#include "platform/Imaging.h"
#include "platform/WindowMessages.h"
#include "settings/StationSettings.h"
#include "shell/StationServices.h"

#include <QIcon>
#include <QImage>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace pictavo {

class CDisplayWindow;
class CMyPropSheet;
class FramingGuide;
struct AdjustContext;

class CPIXSTA01Dlg : public CDialog, public CaptureWindow {
    Q_OBJECT
public:
    explicit CPIXSTA01Dlg(StationServices& services, QWidget* parent = nullptr);
    ~CPIXSTA01Dlg() override;

    // What the station holds, to read: the settings (as loaded, and as the operator, the Adjust
    // pages and the camera procedures have changed them since) and the camera's run-time state.
    const StationSettings& Settings() const { return m_settings; }
    const StationCamera& Camera() const { return m_camera; }
    // The live display, child window 77 once the first live tick has placed it.
    CDisplayWindow& Display() { return *m_display; }
    // The capture: its review and full-image view.
    CaptureSequence& Capture() { return *m_capture; }
    // The Adjust sheet ("&Adjust"): made at start-up, shown behind the password prompt.
    CMyPropSheet* AdjustSheet() { return m_adjustSheet.get(); }
    // The framing guide over the live picture, and its note under the reviewed photograph.
    FramingGuide& Framing() { return *m_framing; }
    QLabel* FramingNote() const { return m_framingNote; }

    // The live loop: stopped before a capture and while the station is hidden; paused while a
    // photograph is shown in its place (the live timer then repaints the review instead of
    // fetching frames); restarted when the photograph has been delivered or discarded.
    void StopLivePreview() override;
    void RestartLivePreview() override;
    void PauseLivePreview() { m_previewPaused = 1; }
    bool LivePreviewPaused() const { return m_previewPaused != 0; }

    // --- Platform notifications
    bool OnCommand(Notify code, int id) override;
    void OnTimer(int id) override;
    bool OnSetCursor(QWidget* window, int hitTest, unsigned mouseMessage) override;
    bool PreTranslateMessage(const KeyMessage& message) override;
    void OnKeyDown(const KeyMessage& message) override;
    // While a photograph is under review (or shown 1:1) no key acts: it is saved or dropped with
    // the mouse only.
    bool IgnoresKeyPresses() const override { return m_capture && m_capture->Reviewing(); }
    void OnSysCommand(unsigned id) override;

    // The stand-in for the system menu: command IDs and texts in order, 0 for a separator.
    const std::vector<std::pair<unsigned, QString>>& SystemMenu() const { return m_systemMenu; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The settings from the store, and what they mean for the window and the camera at start-up,
    // in this order: the flash choice shown, the flash timing sent, the crop size displayed.
    void LoadSettings();
    void ShowFlashChoice();
    void ShowCropSize();
    void SaveSettings();
    // After a close that came while another procedure was under way: that procedure ends with the
    // process.
    void EndProcessAfterClose();
    // Identification, and the distance it sets shown in its box.
    void IdentifyCamera();
    // The camera's subject distance for the flash level, shown in its box.
    void UpdateSubjectDistance();

    // --- Window layout
    // Places the window and the live controls for the crop size (the review's while a photograph is
    // under review).
    void LayoutMainWindow();
    void ShowLayout(StationLayout layout) override;
    void ShowLiveControls();
    void ShowReviewControls();
    void ShowFullImage();
    void DropDoubleClicksOnLayoutButtons();
    void SetButtonImages();
    void BuildSystemMenu();

    // --- The capture's side of the window
    CDialog& Dialog() override { return *this; }
    void SetPreviewPaused(bool paused) override { m_previewPaused = paused ? 1 : 0; }
    void NotifyPictureDelivered() override;

    // --- Control handlers (the handler table is MessageMap)
    static std::span<const MessageEntry<CPIXSTA01Dlg>> MessageMap();
    void OnDarker();
    void OnIris();
    void OnFlashOff();
    void OnFlashOn();
    void OnPreviewNo();
    void OnPreviewYes();
    void OnCapture() { m_capture->OnCapture(); }
    void OnSave() { m_capture->OnSave(); }
    void OnDontSave() { m_capture->OnDontSave(); }
    void OnViewFullImage() { m_capture->EnterFullImageView(); }
    void OnDefaultCorrection() { m_capture->OnDefaultCorrection(); }
    void OnRedCorrectionSlider() { m_capture->OnRedCorrectionSlider(); }
    void OnBlueCorrectionSlider() { m_capture->OnBlueCorrectionSlider(); }
    void OnAdjust();  // "&Adjust", control 1044
    void OnAutoWhiteAdjust();  // "Auto White Adjust", control 1206

    // --- Host messages (window messages from a host program and from a second start)
    int64_t OnWindowMessage(const WindowMessage& message);
    int64_t OnRegisterHost(const WindowMessage& message);
    int64_t OnHideAndStop(const WindowMessage& message);
    int64_t OnShowAndRestart(const WindowMessage& message);
    int64_t OnCloseRequest(const WindowMessage& message);
    int64_t OnSysCommandMessage(const WindowMessage& message);

    // --- Input
    int ZoomInCommand(bool ctrlFirst) const;
    int ZoomOutCommand(bool ctrlFirst) const;
    bool IrisLocked();  // shows the lock message when it is
    bool AnyArrowHeld() const { return m_upHeld || m_downHeld || m_rightHeld || m_leftHeld; }

    // --- Live loop
    void FirstLiveTick();
    void LiveTick();
    void ReviewRepaint();
    void FailLiveLoop();
    // --- Framing guide
    void GuideLiveFrame();
    void ShowPhotoCheck(const PhotoBitmap* photo);

    StationServices& m_services;
    StationSettings m_settings;
    StationCamera m_camera;  // reads and changes m_settings

    int m_firstTick = 1;
    std::unique_ptr<CDisplayWindow> m_display;
    QWidget* m_displayHandle = nullptr;  // child 77 once the first live tick made it
    int m_arrowRepeatCount = 0;
    int m_ctrlHeld = 0;
    int m_shiftHeld = 0;
    int m_upHeld = 0;
    int m_downHeld = 0;
    int m_rightHeld = 0;
    int m_leftHeld = 0;
    int m_keypadZoomIn = 0;
    int m_keypadZoomOut = 0;
    std::unique_ptr<CMyPropSheet> m_adjustSheet;
    bool m_closing = false;  // the close sequence has started
    bool m_passwordAccepted = false;  // the last password prompt was left with OK and a match
    PasswordRetryDelay m_passwordRetryDelay{m_services.clock};
    uint32_t m_hostWindow = 0;  // window handle registered by a host with message 1224; 0 = none
    QImage m_zoomOutBitmap;
    QImage m_zoomInBitmap;
    QImage m_irisBitmap;
    QImage m_darkerBitmap;
    int m_previewPaused = 0;
    StationLayout m_layout = StationLayout::Live;
    int m_zoomButtonActive = 0;
    QLineEdit* m_redCorrectionEdit = nullptr;
    QLineEdit* m_blueCorrectionEdit = nullptr;
    QSlider* m_blueCorrectionSlider = nullptr;
    QSlider* m_redCorrectionSlider = nullptr;
    QIcon m_hIcon;
    QPushButton* m_viewFullImageButton = nullptr;

    std::vector<std::pair<unsigned, QString>> m_systemMenu;
    // What the Adjust pages work on: the settings, the camera procedures, the photograph's size.
    std::unique_ptr<AdjustContext> m_adjustContext;
    std::unique_ptr<WindowEndpoint> m_endpoint;  // makes the window addressable by its title
    DesktopImaging m_imaging;
    std::unique_ptr<CaptureSequence> m_capture;
    std::unique_ptr<FramingGuide> m_framing;
    QLabel* m_framingNote = nullptr;
    bool m_framingNoteHiddenForFullImage = false;  // shown again when the review comes back
};

}  // namespace pictavo
