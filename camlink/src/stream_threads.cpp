// The reader thread fills the raw ring from the device; the converter thread turns the newest raw
// frame into the picture a waiting CamGetImage call asked for. Both live from CamOpen to CamClose
// and idle between streams.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "camlink.h"
#include "stream_engine.h"
#include "stream_geometry.h"
#include "thread_end.h"
#include "transport.h"

namespace camlink {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 1ms;         // when no raw slot is free or a read failed

}  // namespace

StreamEngine::LoopEnd StreamEngine::ReadFrames() {
    for (;;) {
        const auto signalled = WaitAny({&readerQuit_, &readerStop_}, 0ms);
        if (signalled == 0u) return LoopEnd::Quit;
        if (signalled == 1u) return LoopEnd::Stop;

        // A frame still waiting for the converter would only be replaced: read the next once it
        // is taken. (A camera that paces its frames keeps the converter ahead, so this wait ends
        // at once; one that delivers as fast as it is read is read only as fast as frames go out.)
        if (HasSlot(rawSlots_, kSlotReady)) {
            const auto woken = WaitAny({&readerQuit_, &readerStop_, &rawFrameTaken_}, std::nullopt);
            if (woken == 0u) return LoopEnd::Quit;
            if (woken == 1u) return LoopEnd::Stop;
            continue;
        }
        FrameSlot* slot = ClaimSlot(rawSlots_, kSlotFree);
        if (!slot) {
            std::this_thread::sleep_for(kPause);
            continue;
        }
        uint32_t transferred = 0;
        if (transport_.ReadRawFrame(slot->buffer.data(), slot->buffer.size(), &transferred) != 0) {
            slot->state.store(kSlotFree);
            std::this_thread::sleep_for(kPause);
            continue;
        }
        slot->bytes = transferred;
        PublishSlot(rawSlots_, *slot);
        rawFrameReady_.Set();
    }
}

// Converts the waiting raw frame for the waiting CamGetImage call: straight into its destination,
// or, when that cannot hold a whole picture, into the staging buffer and then as many of the
// picture's first bytes as the destination holds.
std::optional<uint32_t> StreamEngine::ConvertFor(const FrameSlot& raw, uint8_t* dest, uint32_t capacity) {
    WorkBuffers work = Work();
    const FrameGeometry& geometry = geometry_;
    // Pass-through formats copy at most the destination's size; converting ones need a whole picture.
    const bool direct = dest && (IsPassThroughFormat(geometry.pixelFormat) ||
                                 capacity >= static_cast<uint32_t>(std::max(geometry.outputFrameBytes, 0)));
    if (direct) return ConvertFrame(geometry, raw.buffer.data(), raw.bytes, dest, capacity, work);
    if (!stagingBuffer_.Resize(StagingBytes(geometry))) return std::nullopt;
    const std::optional<uint32_t> converted = ConvertFrame(geometry, raw.buffer.data(), raw.bytes,
                                                           stagingBuffer_.data(), stagingBuffer_.size(), work);
    if (!converted) return std::nullopt;
    const uint32_t copied = std::min(*converted, capacity);
    if (copied > 0) std::memcpy(dest, stagingBuffer_.data(), copied);
    return copied;
}

void StreamEngine::ServePicture() {
    PictureRequest& request = pictureRequest_;
    FrameSlot* raw = nullptr;
    uint8_t* dest = nullptr;
    uint32_t capacity = 0;
    {
        std::lock_guard lock(request.mutex);
        if (request.state != PictureRequest::State::Waiting) return;
        raw = ClaimSlot(rawSlots_, kSlotReady);
        if (!raw) return;
        request.state = PictureRequest::State::Converting;
        dest = request.dest;
        capacity = request.capacity;
    }
    rawFrameTaken_.Set();
    const std::optional<uint32_t> written = ConvertFor(*raw, dest, capacity);
    lastRawFrameBytes_.store(raw->bytes, std::memory_order_relaxed);
    raw->state.store(kSlotFree);
    {
        std::lock_guard lock(request.mutex);
        // A failed conversion leaves the call waiting for the next frame.
        request.state = written ? PictureRequest::State::Done : PictureRequest::State::Waiting;
        request.written = written.value_or(0);
    }
    if (written) imageReady_.Set();
}

// A picture is converted only for a waiting call, from the newest raw frame: a frame nobody takes
// is never converted, and the call gets the newest frame there is.
StreamEngine::LoopEnd StreamEngine::ConvertFrames() {
    for (;;) {
        const auto signalled =
            WaitAny({&converterQuit_, &converterStop_, &rawFrameReady_, &pictureWanted_}, std::nullopt);
        if (signalled == 0u) return LoopEnd::Quit;
        if (signalled == 1u) return LoopEnd::Stop;
        ServePicture();
    }
}

bool HasSlot(const SlotRing& slots, uint32_t state) {
    for (const FrameSlot& slot : slots)
        if (slot.state.load() == state) return true;
    return false;
}

FrameSlot* ClaimSlot(SlotRing& slots, uint32_t from) {
    for (FrameSlot& slot : slots) {
        uint32_t expected = from;
        if (slot.state.compare_exchange_strong(expected, kSlotBusy)) return &slot;
    }
    return nullptr;
}

void PublishSlot(SlotRing& slots, FrameSlot& ready) {
    for (FrameSlot& slot : slots) {
        if (&slot == &ready) continue;
        uint32_t expected = kSlotReady;
        slot.state.compare_exchange_strong(expected, kSlotFree);
    }
    ready.state.store(kSlotReady);
}

void StreamEngine::ReaderMain() {
    NameThisThread("camlink-reader");
    for (;;) {
        if (WaitAny({&readerQuit_, &readerStart_}, std::nullopt) == 0u) break;
        if (ReadFrames() == LoopEnd::Stop) readerStopped_.Set();
    }
    readerExited_.Set();
    EndThreadIfUnloading();
}

void StreamEngine::ConverterMain() {
    NameThisThread("camlink-convert");
    for (;;) {
        if (WaitAny({&converterQuit_, &converterStart_}, std::nullopt) == 0u) break;
        if (ConvertFrames() == LoopEnd::Stop) converterStopped_.Set();
    }
    converterExited_.Set();
    EndThreadIfUnloading();
}

int StreamEngine::Open() {
    try {
        converterThread_ = std::thread(&StreamEngine::ConverterMain, this);
        readerThread_ = std::thread(&StreamEngine::ReaderMain, this);
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

void StreamEngine::EndThread(std::thread& thread, Event& quit, Event& exited) {
    if (!thread.joinable()) return;
    quit.Set();
    const auto deadline = std::chrono::steady_clock::now() + kThreadEndWait;
    while (std::chrono::steady_clock::now() < deadline && !WaitAny({&exited}, 5ms)) transport_.AbortRawFrameRead();
    if (UnloadingLibrary()) {
        LeaveThreadToPark(thread);
        return;
    }
    // Joined even after the bounded wait: the buffers it may still be using are freed next.
    thread.join();
}

// The threads end before the transport goes: a thread still inside a read must not meet a freed
// interface.
void StreamEngine::Close() {
    EndThread(readerThread_, readerQuit_, readerExited_);
    EndThread(converterThread_, converterQuit_, converterExited_);
    ReleaseBuffers();
    mode_ = CAM_STREAM_STOPPED;
}

}  // namespace camlink
