// Finds the face in the live picture away from the user-interface thread. The live loop offers
// every frame; the worker takes one (as a half-size grey copy) only when it is idle and its period
// has passed, so a frame it does not take costs a comparison. Results come back tagged with the
// epoch they were offered under: one from before a change of the picture's geometry is dropped.
#pragma once

#include "framing/FaceDetector.h"
#include "framing/FramingRules.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pictavo::framing {

class FramingWorker {
public:
    using Finder = std::function<FaceFinding(const GreyView&, const FrameRect&)>;
    // Made on the worker's thread; an empty Finder (with *error set) when detection is unavailable.
    using MakeFinder = std::function<Finder(std::string* error)>;
    using Clock = std::chrono::steady_clock;

    struct Result {
        FaceFinding finding;   // in pixels of the offered frame (the offered picture's scale)
        uint64_t epoch = 0;
        Clock::time_point offeredAt;
    };

    FramingWorker(MakeFinder makeFinder, std::chrono::milliseconds period);
    ~FramingWorker();
    FramingWorker(const FramingWorker&) = delete;
    FramingWorker& operator=(const FramingWorker&) = delete;

    // A live frame: 24-bit blue-green-red rows, bottom row first (as the camera library writes
    // them), width x height; frame is the photograph's part of it. True when the worker took it.
    bool Offer(const uint8_t* bgrBottomUp, int width, int height, const FrameRect& frame, uint64_t epoch);

    // The newest result not yet taken, if it belongs to epoch; an older epoch's result is dropped.
    std::optional<Result> TakeResult(uint64_t epoch);

    // Set once the worker knows detection cannot run; the reason, for the operator.
    bool Unavailable() const;
    std::string UnavailableReason() const;

    // Ends the thread; waits at most for the search in progress.
    void Stop();

private:
    void Run();

    MakeFinder m_makeFinder;
    std::chrono::milliseconds m_period;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_busy = true;  // until the finder is made
    bool m_pending = false;
    bool m_unavailable = false;
    std::string m_reason;
    Clock::time_point m_lastTaken{};
    // The picture being searched (written only while the worker is idle).
    std::vector<uint8_t> m_grey;
    int m_greyWidth = 0, m_greyHeight = 0;
    FrameRect m_frame;
    uint64_t m_epoch = 0;
    Clock::time_point m_offeredAt;
    std::optional<Result> m_result;
    std::thread m_thread;
};

// Half-size grey copy of a bottom-up blue-green-red picture, top row first, into out (resized
// once to width/2 x height/2).
void HalfSizeGrey(const uint8_t* bgrBottomUp, int width, int height, std::vector<uint8_t>& out);

}  // namespace pictavo::framing
