#include "shell/FramingGuide.h"

#include "platform/PhotoBitmap.h"
#include "settings/StationSettings.h"
#include "shell/CDisplayWindow.h"

#include <algorithm>
#include <cstdio>

namespace pictavo {

namespace {

using namespace std::chrono_literals;
using framing::FaceFinding;

// How long the notice that the guide cannot run stays over the picture.
constexpr auto kUnavailableNoticeTime = 8s;
// Follow Face moves the cut only for a change larger than this (live pixels), so that the
// detector's jitter does not shake the picture.
constexpr int kFollowStep = 4;

framing::FramingWorker::MakeFinder OpenCvFinder() {
    return [](std::string* error) -> framing::FramingWorker::Finder {
        std::shared_ptr<framing::FaceDetector> detector = framing::FaceDetector::Load(error);
        if (!detector) return {};
        return [detector](const framing::GreyView& picture, const framing::FrameRect& frame) {
            return detector->FindLive(picture, frame);
        };
    };
}

}  // namespace

FramingGuide::FramingGuide(const StationSettings& settings, framing::FramingWorker::MakeFinder makeFinder)
    : m_settings(settings), m_makeFinder(makeFinder ? std::move(makeFinder) : OpenCvFinder()) {}

FramingGuide::~FramingGuide() = default;

framing::FramingLimits FramingGuide::Limits() const {
    return {m_settings.framingCentreTolerance, m_settings.framingEyeLineMin,   m_settings.framingEyeLineMax,
            m_settings.framingEyeDistanceMin,  m_settings.framingEyeDistanceMax, m_settings.framingMaxRoll};
}

void FramingGuide::OnLiveFrame(CDisplayWindow& display) {
    if (m_settings.framingGuide != 1 || !display.HasFrameBitmap()) {
        if (m_worker) m_worker.reset();
        m_finding.reset();
        m_verdict.reset();
        m_cutOffset = {};
        display.SetOverlay(LiveOverlay{});
        return;
    }
    if (!m_worker) {
        m_worker = std::make_unique<framing::FramingWorker>(m_makeFinder, kSearchPeriod);
        ++m_epoch;
    }
    // The photograph's part of the live picture, as the display shows it.
    const QRect frame = QRect(display.SourceX(), display.SourceY(), display.BlitWidth(), display.BlitHeight()) &
                        QRect(0, 0, kPreviewFrameWidth, kPreviewFrameHeight);
    if (frame != m_frame) {
        // A search under way measures against the old frame: its result is dropped. What is shown
        // stays until the next result (a few hundred milliseconds), so a Follow Face move does not
        // make the hint flicker.
        m_frame = frame;
        ++m_epoch;
    }
    if (m_worker->Unavailable()) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_unavailableNoticed) {
            m_unavailableNoticed = true;
            m_unavailableSince = now;
            std::fprintf(stderr, "pictavo: framing guide unavailable: %s\n", m_worker->UnavailableReason().c_str());
        }
        LiveOverlay notice;
        notice.shown = now - m_unavailableSince < kUnavailableNoticeTime;
        notice.text = QStringLiteral("Framing guide unavailable");
        display.SetOverlay(notice);
        return;
    }
    if (frame.isEmpty()) return;
    m_worker->Offer(display.FramePixels(), kPreviewFrameWidth, kPreviewFrameHeight,
                    framing::FrameRect{frame.x(), frame.y(), frame.width(), frame.height()}, m_epoch);
    bool changed = !display.Overlay().shown;
    if (auto result = m_worker->TakeResult(m_epoch)) {
        m_finding = result->finding;
        UpdateCutOffset(frame);
        changed = true;
    }
    // The overlay is made again only for a new result, new limits or a new frame: a frame alone
    // costs no allocation.
    const framing::FramingLimits limits = Limits();
    if (!changed && limits == m_limits && frame == m_overlayFrame) return;
    m_limits = limits;
    m_overlayFrame = frame;
    if (m_finding)
        m_verdict = framing::JudgeFraming(*m_finding, limits);
    else
        m_verdict.reset();
    display.SetOverlay(MakeOverlay(frame));
}

void FramingGuide::UpdateCutOffset(const QRect& frame) {
    if (!m_finding || m_finding->faceCount == 0) return;
    const FaceFinding& f = *m_finding;
    const framing::FramingVerdict verdict = framing::JudgeFraming(f, Limits());
    // The eye midpoint in live pixels, against its target in the centred frame.
    const double eyeX = frame.x() + verdict.eyeMidX * frame.width();
    const double eyeY = frame.y() + verdict.eyeMidY * frame.height();
    const double centredX = (kPreviewFrameWidth - frame.width()) / 2.0;
    const double centredY = (kPreviewFrameHeight - frame.height()) / 2.0;
    const double targetFromTop = 1 - (m_settings.framingEyeLineMin + m_settings.framingEyeLineMax) / 200.0;
    const int maxX = (kPreviewFrameWidth - frame.width()) / 2, maxY = (kPreviewFrameHeight - frame.height()) / 2;
    const int dx = std::clamp(static_cast<int>(std::lround(eyeX - (centredX + 0.5 * frame.width()))), -maxX, maxX);
    const int dy = std::clamp(static_cast<int>(std::lround(eyeY - (centredY + targetFromTop * frame.height()))), -maxY, maxY);
    const QPoint live(dx, dy), current = m_cutOffset / 2;
    if ((live - current).manhattanLength() > kFollowStep) m_cutOffset = live * 2;
}

LiveOverlay FramingGuide::MakeOverlay(const QRect& frame) const {
    LiveOverlay overlay;
    overlay.shown = true;
    const double w = frame.width(), h = frame.height();
    const framing::FramingLimits limits = Limits();
    // The target: the eye midpoint's zone, the eyes at the middle of their allowed distance, and
    // the head around them (about twice the eye distance wide, a third higher than wide).
    const double zoneTop = h * (1 - limits.eyeLineMax / 100.0), zoneBottom = h * (1 - limits.eyeLineMin / 100.0);
    const double tolerance = w * limits.centreTolerance / 100.0;
    overlay.eyeZone = QRectF(w / 2 - tolerance, zoneTop, 2 * tolerance, zoneBottom - zoneTop);
    const double eyeY = (zoneTop + zoneBottom) / 2;
    const double eyeDistance = w * (limits.eyeDistanceMin + limits.eyeDistanceMax) / 200.0;
    overlay.targetEyes[0] = QPointF(w / 2 - eyeDistance / 2, eyeY);
    overlay.targetEyes[1] = QPointF(w / 2 + eyeDistance / 2, eyeY);
    const double headWidth = 2.1 * eyeDistance, headHeight = 1.35 * headWidth;
    overlay.head = QRectF(w / 2 - headWidth / 2, eyeY - 0.45 * headHeight, headWidth, headHeight);
    if (!m_verdict) return overlay;
    overlay.pass = m_verdict->AllPass();
    overlay.text = QString::fromStdString(framing::HintText(*m_verdict));
    if (m_finding && m_finding->faceCount > 0) {
        const FaceFinding& f = *m_finding;
        const double sx = w / f.frameWidth, sy = h / f.frameHeight;
        overlay.faceShown = true;
        overlay.face = QRectF(f.faceLeft * sx, f.faceTop * sy, f.faceWidth * sx, f.faceHeight * sy);
        overlay.eyes[0] = QPointF(f.leftEyeX * sx, f.leftEyeY * sy);
        overlay.eyes[1] = QPointF(f.rightEyeX * sx, f.rightEyeY * sy);
    }
    return overlay;
}

std::string FramingGuide::CheckPhoto(const PhotoBitmap& photo) {
    if (!photo.HasPicture()) return "Framing: no photograph";
    if (!m_photoDetector) {
        std::string error;
        m_photoDetector = framing::FaceDetector::Load(&error);
        if (!m_photoDetector) return "Framing: check unavailable (" + error + ")";
    }
    const int width = photo.Width(), height = photo.Height();
    m_photoGrey.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* bgr = photo.Row(y);
        uint8_t* out = m_photoGrey.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, bgr += 3) out[x] = static_cast<uint8_t>((29u * bgr[0] + 150u * bgr[1] + 77u * bgr[2]) >> 8);
    }
    const FaceFinding finding = m_photoDetector->Find(framing::GreyView{m_photoGrey.data(), width, height, width},
                                                      framing::FrameRect{0, 0, width, height});
    return framing::VerdictSummary(framing::JudgeFraming(finding, Limits()));
}

}  // namespace pictavo
