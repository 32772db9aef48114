#include "shell/CPIXSTA01Dlg.h"

#include "capture/CaptureDelivery.h"
#include "dialogs/AdjustContext.h"
#include "dialogs/AdjustFlow.h"
#include "dialogs/CMyPropSheet.h"
#include "platform/Clock.h"
#include "platform/ProcessExit.h"
#include "platform/Prompter.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceImages.h"
#include "resources/Resources.h"
#include "shell/CAboutDlg.h"
#include "shell/CDisplayWindow.h"
#include "shell/FramingGuide.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QPushButton>
#include <QSlider>

#include <array>

namespace pictavo {

namespace {

constexpr int kCorrectionSliderRange = 50;

}  // namespace

CPIXSTA01Dlg::CPIXSTA01Dlg(StationServices& services, QWidget* parent)
    : CDialog(services.prompter, parent),
      m_services(services),
      m_camera(services.camera, services.clock, services.prompter, services.beeper, m_settings),
      m_display(std::make_unique<CDisplayWindow>()),
      m_hIcon(LoadIconResource(IDR_MAINFRAME)) {
    BuildMainDialogTemplate(*this);
    m_capture = std::make_unique<CaptureSequence>(
        *this, m_settings, m_camera, CaptureServices{services.camera, services.clock, services.prompter, m_imaging});
    DropDoubleClicksOnLayoutButtons();
    m_framing = std::make_unique<FramingGuide>(m_settings);
    m_capture->SetReviewWatcher([this](const PhotoBitmap* photo) { ShowPhotoCheck(photo); });
    // The window's loop blocks no other window: the modeless Adjust sheet takes input while it runs.
    setWindowModality(Qt::WindowModal);
    m_adjustContext = std::make_unique<AdjustContext>(AdjustContext{
        m_settings, m_camera, services.clock, services.prompter,
        [this] {
            const PhotoSize photo = m_capture->Photo().PhotoSizeSet();
            return QSize(photo.width, photo.height);
        },
        // The next capture has the new size; the window re-lays itself out for it at once, or,
        // while a photograph is under review, when the review ends.
        [this](QSize photo) {
            m_capture->SetPhotoSize(photo.width(), photo.height());
            if (!m_capture->Reviewing()) LayoutMainWindow();
        }});
}

CPIXSTA01Dlg::~CPIXSTA01Dlg() {
    // The pages refer to the Adjust context: they go first.
    m_adjustSheet.reset();
}

void CPIXSTA01Dlg::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_RED_EDIT, m_redCorrectionEdit);
    DDX_Control(dx, IDC_BLUE_EDIT, m_blueCorrectionEdit);
    DDX_Control(dx, IDC_BLUE_SLIDER, m_blueCorrectionSlider);
    DDX_Radio(dx, IDC_PREVIEW_NO, m_settings.previewCapture);
    std::string distance = m_camera.DistanceText();
    DDX_Text(dx, IDC_DISTANCE, distance);
    m_camera.SetDistanceText(std::move(distance));
    DDX_Radio(dx, IDC_FLASH_OFF, m_settings.flashCapture);
    DDX_Control(dx, IDC_RED_SLIDER, m_redCorrectionSlider);
    DDX_Control(dx, IDC_VIEW_FULL_IMAGE, m_viewFullImageButton);
}

// Clicks on the main window's controls and moves of its track bars. "&Adjust" gets its handler
// with the Adjust sheet.
std::span<const MessageEntry<CPIXSTA01Dlg>> CPIXSTA01Dlg::MessageMap() {
    static const std::array kMessageMap = {
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_CAPTURE, &CPIXSTA01Dlg::OnCapture},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_SAVE, &CPIXSTA01Dlg::OnSave},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_DONT_SAVE, &CPIXSTA01Dlg::OnDontSave},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_VIEW_FULL_IMAGE, &CPIXSTA01Dlg::OnViewFullImage},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_DEFAULT_CORRECTION, &CPIXSTA01Dlg::OnDefaultCorrection},
        MessageEntry<CPIXSTA01Dlg>{Notify::VScroll, IDC_RED_SLIDER, &CPIXSTA01Dlg::OnRedCorrectionSlider},
        MessageEntry<CPIXSTA01Dlg>{Notify::VScroll, IDC_BLUE_SLIDER, &CPIXSTA01Dlg::OnBlueCorrectionSlider},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_DARKER, &CPIXSTA01Dlg::OnDarker},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_IRIS, &CPIXSTA01Dlg::OnIris},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_FLASH_OFF, &CPIXSTA01Dlg::OnFlashOff},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_FLASH_ON, &CPIXSTA01Dlg::OnFlashOn},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_PREVIEW_NO, &CPIXSTA01Dlg::OnPreviewNo},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_PREVIEW_YES, &CPIXSTA01Dlg::OnPreviewYes},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_AUTO_WHITE, &CPIXSTA01Dlg::OnAutoWhiteAdjust},
        MessageEntry<CPIXSTA01Dlg>{Notify::Clicked, IDC_ADJUST, &CPIXSTA01Dlg::OnAdjust},
    };
    return kMessageMap;
}

bool CPIXSTA01Dlg::OnCommand(Notify code, int id) {
    return DispatchMessageMap<CPIXSTA01Dlg>(MessageMap(), *this, code, id) || CDialog::OnCommand(code, id);
}

bool CPIXSTA01Dlg::OnInitDialog() {
    // The window exists (and can be found by its title) before its initialisation runs.
    std::string error;
    m_endpoint = WindowEndpoint::Create(
        kStationWindowTitle, [this](const WindowMessage& message) { return OnWindowMessage(message); },
        &error);

    CDialog::OnInitDialog();
    m_ctrlHeld = m_shiftHeld = m_upHeld = m_downHeld = m_rightHeld = m_leftHeld = 0;
    m_keypadZoomIn = m_keypadZoomOut = 0;
    BuildSystemMenu();
    setWindowIcon(m_hIcon);
    for (QSlider* slider : {m_redCorrectionSlider, m_blueCorrectionSlider}) {
        slider->setRange(-kCorrectionSliderRange, kCorrectionSliderRange);
        slider->setValue(0);
    }
    m_firstTick = 1;

    if (!m_camera.Open()) {
        m_services.prompter.MessageBox("Failure to start device", "Error 0");
        m_services.processExit.Exit(1);
    }
    m_camera.SwitchOn();
    IdentifyCamera();
    if (m_camera.CameraClass() == 0) IdentifyCamera();
    if (m_camera.CameraClass() == 0) {
        m_services.prompter.MessageBox("Camera not found, Close and restart application ");
        m_services.processExit.Exit(2);
    }
    m_camera.StartPreviewStream();
    m_zoomButtonActive = 0;

    LoadSettings();
    RemoveStaleDeliveryTemporaries(m_settings.jpgFileName, m_settings.path);
    ShowFlashChoice();
    m_camera.SendFlashTiming();
    UpdateData(false);
    ShowCropSize();
    move(m_settings.left, m_settings.top);
    m_adjustSheet = std::make_unique<CMyPropSheet>(QStringLiteral("Adjust"), nullptr, 0);
    SetButtonImages();
    m_camera.InitCamera();
    m_camera.ResumeLiveCamera(/*forceLiveColour=*/true);
    LayoutMainWindow();
    m_camera.UpdateFlashColourStep();
    m_firstTick = 1;
    SetTimer(1, 20);
    return true;
}

void CPIXSTA01Dlg::LoadSettings() {
    const QSize screenSize = screen() != nullptr ? screen()->geometry().size() : QSize();
    m_settings = pictavo::LoadSettings(m_services.hive, ScreenSize{screenSize.width(), screenSize.height()});
}

void CPIXSTA01Dlg::SaveSettings() {
    pictavo::SaveSettings(m_services.hive, m_settings, ScreenPoint{pos().x(), pos().y()});
}

// The subject distance (or "N.A.") and the caption of the "Brightness" group for the flash choice.
void CPIXSTA01Dlg::ShowFlashChoice() {
    if (m_settings.flashCapture == 1) {
        UpdateSubjectDistance();
        SetDlgItemText(IDC_BRIGHTNESS_GROUP, QStringLiteral("Flash Brightness"));
    } else if (m_settings.flashCapture == 0) {
        m_camera.SetDistanceText("N.A.");
        SetDlgItemText(IDC_BRIGHTNESS_GROUP, QStringLiteral("Live Brightness"));
    }
}

void CPIXSTA01Dlg::ShowCropSize() {
    m_display->SetBlitSize(m_settings.cropWidth, m_settings.cropHeight);
    const PhotoSize photo = PhotoSizeForCrop(m_settings.cropWidth, m_settings.cropHeight);
    m_capture->SetPhotoSize(photo.width, photo.height);
}

// Identification shows the distance of the flash level it finds in the settings.
void CPIXSTA01Dlg::IdentifyCamera() {
    m_camera.IdentifyCamera();
    if (m_settings.flashCapture == 1) UpdateData(false);
}

void CPIXSTA01Dlg::UpdateSubjectDistance() {
    m_camera.UpdateSubjectDistance();
    UpdateData(false);
}

void CPIXSTA01Dlg::OnAutoWhiteAdjust() { m_camera.AutoWhiteAdjust(); }

void CPIXSTA01Dlg::OnOK() {
    // Enter presses the focused or the default push button; OK itself never closes the window.
}

void CPIXSTA01Dlg::OnCancel() {
    // Escape with a control focused closes the station as the title bar does: ending the dialog
    // without the close sequence would leave the camera session open and lose every setting
    // changed since start-up.
    if (!Ended()) OnClose();
}

void CPIXSTA01Dlg::OnAdjust() {
    OpenAdjustSheet(*m_adjustSheet, *m_adjustContext, *this, m_passwordAccepted, m_passwordRetryDelay);
}

void CPIXSTA01Dlg::OnClose() {
    // The close sequence runs once: a second request (a host's close while the station waits for
    // that host's answer to 1325, the system close command after a close) finds it under way or
    // done. Run again it would read the zoom from the closed camera and save 0.
    if (m_closing) return;
    // In the full-image view the close box brings the review back; the station stays.
    if (m_capture->LeaveFullImageView()) return;
    m_closing = true;
    // An open Adjust sheet closes first, so that its pages' closing steps reach the saved settings.
    if (m_adjustSheet) m_adjustSheet->DestroyWindow();
    m_camera.ReadZoomPosition();
    m_camera.Close();
    SaveSettings();
    if (m_hostWindow != 0) SendMessageTimeout(m_hostWindow, WM_PICTAVO_CLOSING, 0, 0, kNotificationTimeout);
    EndDialog(IDCANCEL);
    // Closed while a message box, a prompt or a menu was open (a host's close, a second start): the
    // procedure that opened it must not go on against the closed camera, so the process ends as
    // soon as this request has been answered, boxes and all.
    if (InsideNestedLoop()) QMetaObject::invokeMethod(this, [this] { EndProcessAfterClose(); }, Qt::QueuedConnection);
}

void CPIXSTA01Dlg::EndProcessAfterClose() {
    m_endpoint.reset();  // hosts and a later start no longer find the window
    m_services.processExit.Exit(0);
}

void CPIXSTA01Dlg::BuildSystemMenu() {
    m_systemMenu = {{SC_RESTORE, QStringLiteral("&Restore")},
                    {SC_MINIMIZE, QStringLiteral("Mi&nimize")},
                    {0, QString()},
                    {SC_CLOSE, QStringLiteral("&Close\tAlt+F4")}};
    const QString about = LoadStringResource(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        m_systemMenu.emplace_back(0, QString());
        m_systemMenu.emplace_back(IDM_ABOUTBOX, about);
    }
}

void CPIXSTA01Dlg::contextMenuEvent(QContextMenuEvent* event) {
    // Linux window managers give a program no system menu to extend; this menu stands in for it.
    QMenu menu(this);
    for (const auto& [id, text] : m_systemMenu) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setData(id);
        if (id == SC_RESTORE) action->setEnabled(isMinimized());
    }
    if (QAction* chosen = menu.exec(event->globalPos())) OnSysCommand(chosen->data().toUInt());
}

void CPIXSTA01Dlg::OnSysCommand(unsigned id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(m_services.prompter, this);
        about.DoModal();
        return;
    }
    // Minimising the full-image view brings the review back instead.
    if ((id & 0xFFF0) == SC_MINIMIZE && m_capture->LeaveFullImageView()) return;
    CDialog::OnSysCommand(id);
}

void CPIXSTA01Dlg::changeEvent(QEvent* event) {
    CDialog::changeEvent(event);
    // A window manager that minimised the full-image view on its own: the review comes back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_capture->FullImageView()) {
        showNormal();
        m_capture->LeaveFullImageView();
    }
}

void CPIXSTA01Dlg::NotifyPictureDelivered() {
    if (m_hostWindow == 0) return;
    SendMessageTimeout(m_hostWindow, WM_PICTAVO_PICTURE_DELIVERED, 0, 0, kNotificationTimeout);
    // The host (or a second start) closed the station while it waited for the answer: the capture
    // must not restart the live picture on the closed camera.
    if (m_closing) EndProcessAfterClose();
}

// Window messages from other processes: a host program and a second start of the station.
int64_t CPIXSTA01Dlg::OnWindowMessage(const WindowMessage& message) {
    struct HostMessageEntry {
        uint32_t message;
        int64_t (CPIXSTA01Dlg::*handler)(const WindowMessage&);
    };
    static const std::array kHostMessageMap = {
        HostMessageEntry{WM_PICTAVO_REGISTER_HOST, &CPIXSTA01Dlg::OnRegisterHost},
        HostMessageEntry{WM_PICTAVO_HIDE, &CPIXSTA01Dlg::OnHideAndStop},
        HostMessageEntry{WM_PICTAVO_SHOW, &CPIXSTA01Dlg::OnShowAndRestart},
        HostMessageEntry{WM_CLOSE, &CPIXSTA01Dlg::OnCloseRequest},
        HostMessageEntry{WM_SYSCOMMAND, &CPIXSTA01Dlg::OnSysCommandMessage},
    };
    for (const auto& entry : kHostMessageMap)
        if (entry.message == message.message) return (this->*entry.handler)(message);
    return 0;
}

int64_t CPIXSTA01Dlg::OnRegisterHost(const WindowMessage& message) {
    m_hostWindow = static_cast<WindowHandle>(message.wParam);
    m_settings.captureType = 0;
    return 0;
}

int64_t CPIXSTA01Dlg::OnHideAndStop(const WindowMessage&) {
    m_settings.captureType = 0;
    m_camera.StopStream();
    StopLivePreview();
    hide();
    m_camera.ReadZoomPositionWhenHiding();
    SaveSettings();
    return 0;
}

int64_t CPIXSTA01Dlg::OnShowAndRestart(const WindowMessage&) {
    m_settings.captureType = 0;
    // A photograph under review comes back as it was; the live picture restarts when its review ends.
    if (!m_capture->Reviewing()) RestartLivePreview();
    show();
    return 0;
}

int64_t CPIXSTA01Dlg::OnCloseRequest(const WindowMessage&) {
    if (!Ended()) OnClose();
    return 0;
}

int64_t CPIXSTA01Dlg::OnSysCommandMessage(const WindowMessage& message) {
    OnSysCommand(static_cast<unsigned>(message.wParam));
    return 0;
}

}  // namespace pictavo
