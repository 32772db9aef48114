// The live loop: timer 1 pulls one preview frame per tick straight into the display window's frame
// bitmap; timer 2 repaints the captured photograph while it is being reviewed.
#include "shell/CPIXSTA01Dlg.h"

#include "camera/CameraApi.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "resources/Resources.h"
#include "shell/CDisplayWindow.h"
#include "shell/FramingGuide.h"

namespace pictavo {

namespace {
constexpr int kLiveTimer = 1;
constexpr int kReviewTimer = 2;
constexpr int kLivePeriodMs = 25;
constexpr int kReviewPeriodMs = 500;
}  // namespace

void CPIXSTA01Dlg::OnTimer(int id) {
    if (id == kReviewTimer || (id == kLiveTimer && m_previewPaused != 0)) {
        ReviewRepaint();
        return;
    }
    if (id != kLiveTimer) return;
    // The period starts again only when this tick's work is done: a slow frame never queues ticks.
    KillTimer(kLiveTimer);
    if (m_firstTick == 1) {
        FirstLiveTick();
        return;
    }
    LiveTick();
}

void CPIXSTA01Dlg::FirstLiveTick() {
    m_display->CreateChild(this, QRect(0, 0, 2 * m_settings.cropWidth, 2 * m_settings.cropHeight));
    RegisterControl(IDC_DISPLAY, m_display.get());
    m_displayHandle = GetDlgItem(IDC_DISPLAY);
    const bool haveBitmap = m_display->CreateFrameBitmap();
    m_firstTick = 0;
    if (!haveBitmap) {
        // Nothing to fetch into: the operator learns it as a failed feed, once.
        FailLiveLoop();
        return;
    }
    SetTimer(kLiveTimer, kLivePeriodMs);
}

void CPIXSTA01Dlg::LiveTick() {
    if (!m_display->HasFrameBitmap() && !m_display->CreateFrameBitmap()) {
        FailLiveLoop();
        return;
    }
    int bytesOut = 0;
    if (m_services.camera.GetImage(m_display->FramePixels(), kPreviewFrameBytes, &bytesOut) != 0) {
        FailLiveLoop();
        return;
    }
    m_display->Invalidate();
    GuideLiveFrame();
    SetTimer(kLiveTimer, kLivePeriodMs);
}

void CPIXSTA01Dlg::FailLiveLoop() {
    // Both timers stop before the box: its own message loop must not run another tick. The picture
    // stays on the last good frame until the live loop is restarted.
    KillTimer(kLiveTimer);
    KillTimer(kReviewTimer);
    m_services.prompter.MessageBox("Failure in video feed. Close and check connections", "Error 0");
}

void CPIXSTA01Dlg::ReviewRepaint() {
    KillTimer(kReviewTimer);
    KillTimer(kLiveTimer);
    m_services.clock.Sleep(10);
    // The review picture lying over the display keeps what the capture path last painted in it (half
    // size in the review, 1:1 in the full view); repainting the display shows it again.
    if (m_displayHandle != nullptr) m_displayHandle->update();
    SetTimer(kReviewTimer, kReviewPeriodMs);
}

void CPIXSTA01Dlg::StopLivePreview() {
    KillTimer(kLiveTimer);
    // A capture follows: its cut is where the live picture's was.
    const QPoint cut = m_settings.followFace == 1 && m_settings.framingGuide == 1 ? m_framing->CutOffset() : QPoint();
    m_capture->Photo().SetCutOffset(cut.x(), cut.y());
}

void CPIXSTA01Dlg::RestartLivePreview() {
    KillTimer(kReviewTimer);
    m_camera.StartPreviewStream();
    SetTimer(kLiveTimer, kLivePeriodMs);
    LayoutMainWindow();
    m_previewPaused = 0;
}

}  // namespace pictavo
