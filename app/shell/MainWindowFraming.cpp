// The main window's side of the framing guide: the overlay after each live frame, the live cut
// that Follow Face moves, and the check shown under the reviewed photograph.
#include "shell/CPIXSTA01Dlg.h"

#include "shell/CDisplayWindow.h"
#include "shell/FramingGuide.h"

#include <QLabel>

namespace pictavo {

namespace {
constexpr int kNoteHeight = 22;
}  // namespace

void CPIXSTA01Dlg::GuideLiveFrame() {
    m_framing->OnLiveFrame(*m_display);
    // Follow Face: the live picture shows the cut the capture will take (the live picture is half
    // the capture frame's size); switched off, the centred cut again. Only the upright picture's
    // cut moves.
    if (m_settings.rotationAngle == 1 || m_settings.rotationAngle == 2) return;
    const bool follow = m_settings.followFace == 1 && m_settings.framingGuide == 1;
    const QPoint cut = follow ? m_framing->CutOffset() / 2 : QPoint();
    m_display->SetSourceOrigin((kPreviewFrameWidth - m_settings.cropWidth) / 2 + cut.x(),
                               (kPreviewFrameHeight - m_settings.cropHeight) / 2 + cut.y());
}

void CPIXSTA01Dlg::ShowPhotoCheck(const PhotoBitmap* photo) {
    if (photo == nullptr || m_settings.framingGuide != 1) {
        if (m_framingNote != nullptr) m_framingNote->hide();
        return;
    }
    if (m_framingNote == nullptr) {
        m_framingNote = new QLabel(this);
        m_framingNote->setObjectName(QStringLiteral("FramingNote"));
        m_framingNote->setAutoFillBackground(true);
        m_framingNote->setWordWrap(true);
        m_framingNote->setContentsMargins(4, 0, 4, 0);
    }
    const QString text = QString::fromStdString(m_framing->CheckPhoto(*photo));
    const bool ok = text == QStringLiteral("Framing: OK");
    m_framingNote->setStyleSheet(ok ? QStringLiteral("background: #1e7d32; color: white;")
                                    : QStringLiteral("background: #ffb000; color: black;"));
    m_framingNote->setText(text);
    // Along the bottom of the half-size review, above the Save buttons.
    const int width = m_settings.cropWidth;
    const int height = m_settings.cropHeight;
    m_framingNote->setGeometry(0, height - 2 * kNoteHeight, width, 2 * kNoteHeight);
    m_framingNote->raise();
    m_framingNote->show();
}

}  // namespace pictavo
