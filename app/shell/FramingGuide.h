// The framing guide of the main window: hands live frames to the face search, judges what comes
// back with the rules and the limits of the settings, and keeps the display's overlay up to date;
// checks a captured photograph; and, with Follow Face on, says where the photograph's cut should
// move so that the eyes land on their target.
#pragma once

#include "framing/FaceDetector.h"
#include "framing/FramingRules.h"
#include "shell/FramingWorker.h"
#include "shell/LiveOverlay.h"

#include <QPoint>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {

class CDisplayWindow;
class PhotoBitmap;
struct StationSettings;

class FramingGuide {
public:
    // makeFinder: how the worker finds faces (the OpenCV detector unless a test passes another).
    explicit FramingGuide(const StationSettings& settings, framing::FramingWorker::MakeFinder makeFinder = {});
    ~FramingGuide();
    FramingGuide(const FramingGuide&) = delete;
    FramingGuide& operator=(const FramingGuide&) = delete;

    // After each live frame has landed in the display's frame bitmap: offers it to the search,
    // takes a result and updates the overlay. With the guide off it stops the search and clears
    // the overlay.
    void OnLiveFrame(CDisplayWindow& display);

    // How often the live search takes a frame. At 30 frames a second every third frame: a change
    // in the scene shows within about a tenth of a second plus the search. A frame unchanged since
    // the last search costs a comparison only, so a still scene costs little at this rate.
    static constexpr std::chrono::milliseconds kSearchPeriod{90};

    // The photograph's check for the review: "Framing: OK" or the failed rules.
    std::string CheckPhoto(const PhotoBitmap& photo);

    // Where Follow Face would move the photograph's cut from the centre of the capture frame, in
    // capture pixels (the live picture's cut moves half as far); (0, 0) without a face.
    QPoint CutOffset() const { return m_cutOffset; }

    // The last judged live result.
    const std::optional<framing::FramingVerdict>& LastVerdict() const { return m_verdict; }

private:
    framing::FramingLimits Limits() const;
    LiveOverlay MakeOverlay(const QRect& frame) const;
    void UpdateCutOffset(const QRect& frame);

    const StationSettings& m_settings;
    framing::FramingWorker::MakeFinder m_makeFinder;
    std::unique_ptr<framing::FramingWorker> m_worker;
    std::unique_ptr<framing::FaceDetector> m_photoDetector;  // the capture's, on this thread
    std::vector<uint8_t> m_photoGrey;
    uint64_t m_epoch = 1;
    QRect m_frame;
    std::optional<framing::FaceFinding> m_finding;
    std::optional<framing::FramingVerdict> m_verdict;
    QPoint m_cutOffset;
    framing::FramingLimits m_limits;  // what the overlay was made with
    QRect m_overlayFrame;
    bool m_unavailableNoticed = false;
    std::chrono::steady_clock::time_point m_unavailableSince;
};

}  // namespace pictavo
