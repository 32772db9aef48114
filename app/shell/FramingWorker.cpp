/*
 * Passes one picture at a time from the offering thread to a search thread and one result back.
 * Offer claims the buffers with m_pending, fills them without the lock, then sets m_busy to hand
 * them over; Run searches them and clears both flags. While either flag is set no other frame is
 * taken, which is what lets both sides use the buffers unlocked.
 */
#include "shell/FramingWorker.h"

namespace pictavo::framing {

void HalfSizeGrey(const uint8_t* bgrBottomUp, int width, int height, std::vector<uint8_t>& out) {
    const int w = width / 2, h = height / 2;
    out.resize(static_cast<size_t>(w) * h);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    for (int y = 0; y < h; ++y) {
        // Output row y (from the top) averages picture rows 2y and 2y + 1 from the top.
        const uint8_t* a = bgrBottomUp + (height - 1 - 2 * y) * stride;
        // Rows are stored bottom first, so the next row down the picture lies one stride earlier
        // in memory: with height 480 and y = 0, a is stored row 479 and b row 478.
        const uint8_t* b = a - stride;
        uint8_t* o = out.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, a += 6, b += 6) {
            // Luma weights 29, 150, 77 (of 256) for blue, green, red, summed over the 2 x 2 block.
            const unsigned sum = 29u * (a[0] + a[3] + b[0] + b[3]) + 150u * (a[1] + a[4] + b[1] + b[4]) +
                                 77u * (a[2] + a[5] + b[2] + b[5]);
            // The weights add up to 256 and four pixels are summed, so the divisor is 1024: an
            // all-white block gives 255 * 1024 >> 10 = 255.
            o[x] = static_cast<uint8_t>(sum >> 10);
        }
    }
}

// The thread may enter Run at once, so m_thread must stay the last member declared, after all that
// Run uses.
FramingWorker::FramingWorker(MakeFinder makeFinder, std::chrono::milliseconds period)
    : m_makeFinder(std::move(makeFinder)), m_period(period), m_thread([this] { Run(); }) {}

FramingWorker::~FramingWorker() { Stop(); }

void FramingWorker::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool FramingWorker::Offer(const uint8_t* bgrBottomUp, int width, int height, const FrameRect& frame,
                          uint64_t epoch) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        // m_busy starts true, so frames are refused until Run has made its finder.
        if (m_busy || m_pending || m_stop || m_unavailable || now - m_lastTaken < m_period) return false;
        m_lastTaken = now;
        m_pending = true;
    }
    // The worker is idle and waits for m_pending with the lock: the buffers are ours until notified.
    HalfSizeGrey(bgrBottomUp, width, height, m_grey);
    m_greyWidth = width / 2;
    m_greyHeight = height / 2;
    m_frame = FrameRect{frame.x / 2, frame.y / 2, frame.width / 2, frame.height / 2};
    m_epoch = epoch;
    m_offeredAt = now;
    {
        std::lock_guard lock(m_mutex);
        m_busy = true;
    }
    m_wake.notify_all();
    return true;
}

std::optional<FramingWorker::Result> FramingWorker::TakeResult(uint64_t epoch) {
    std::lock_guard lock(m_mutex);
    std::optional<Result> result;
    // The swap empties the slot even when the epoch differs, so a stale result is not met again.
    result.swap(m_result);
    if (result && result->epoch != epoch) return std::nullopt;
    return result;
}

bool FramingWorker::Unavailable() const {
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

std::string FramingWorker::UnavailableReason() const {
    std::lock_guard lock(m_mutex);
    return m_reason;
}

void FramingWorker::Run() {
    std::string reason;
    // Made before the lock is taken, so a slow load does not hold up Offer or TakeResult.
    Finder find = m_makeFinder(&reason);
    std::unique_lock lock(m_mutex);
    if (!find) {
        m_unavailable = true;
        m_reason = reason;
        return;
    }
    m_busy = false;
    for (;;) {
        // Both flags are needed: m_pending alone means Offer is still filling the buffers.
        m_wake.wait(lock, [this] { return m_stop || (m_pending && m_busy); });
        if (m_stop) return;
        lock.unlock();
        Result result;
        result.finding = find(GreyView{m_grey.data(), m_greyWidth, m_greyHeight, m_greyWidth}, m_frame);
        result.epoch = m_epoch;
        result.offeredAt = m_offeredAt;
        lock.lock();
        // Replaces a result nobody has taken yet.
        m_result = std::move(result);
        m_pending = false;
        m_busy = false;
    }
}

}  // namespace pictavo::framing
