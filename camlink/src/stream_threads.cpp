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

#ifdef __linux__
#include <pthread.h>
#endif

#include "stream.h"
#include "stream_geometry.h"
#include "thread_end.h"
#include "transport.h"

namespace camlink {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 1ms;         // when no raw slot is free or a read failed

// Named for the process's thread list (top -H, /proc), where the stream's cost is looked up.
void NameThisThread(const char* name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

enum class LoopEnd { Stop, Quit };

LoopEnd ReadFrames(CameraSession& session) {
    for (;;) {
        const auto signalled = WaitAny({&session.readerQuit, &session.readerStop}, 0ms);
        if (signalled == 0u) return LoopEnd::Quit;
        if (signalled == 1u) return LoopEnd::Stop;

        // A frame still waiting for the converter would only be replaced: read the next once it
        // is taken. (A camera that paces its frames keeps the converter ahead, so this wait ends
        // at once; one that delivers as fast as it is read is read only as fast as frames go out.)
        if (HasSlot(session.rawSlots, kSlotReady)) {
            const auto woken = WaitAny({&session.readerQuit, &session.readerStop, &session.rawFrameTaken}, std::nullopt);
            if (woken == 0u) return LoopEnd::Quit;
            if (woken == 1u) return LoopEnd::Stop;
            continue;
        }
        FrameSlot* slot = ClaimSlot(session.rawSlots, kSlotFree);
        if (!slot) {
            std::this_thread::sleep_for(kPause);
            continue;
        }
        uint32_t transferred = 0;
        if (session.transport.ReadRawFrame(slot->buffer.data(), slot->buffer.size(), &transferred) != 0) {
            slot->state.store(kSlotFree);
            std::this_thread::sleep_for(kPause);
            continue;
        }
        slot->bytes = transferred;
        PublishSlot(session.rawSlots, *slot);
        session.rawFrameReady.Set();
    }
}

// Converts the waiting raw frame for the waiting CamGetImage call: straight into its destination,
// or, when that cannot hold a whole picture, into the staging buffer and then as many of the
// picture's first bytes as the destination holds.
std::optional<uint32_t> ConvertFor(CameraSession& session, const FrameSlot& raw, uint8_t* dest, uint32_t capacity) {
    WorkBuffers work = SessionWorkBuffers(session);
    const FrameGeometry& geometry = session.streamGeometry;
    int32_t reported = 0;
    // Pass-through formats copy at most the destination's size; converting ones need a whole picture.
    const bool direct = dest && (IsPassThroughFormat(geometry.pixelFormat) ||
                                 capacity >= static_cast<uint32_t>(std::max(geometry.outputFrameBytes, 0)));
    if (direct) return ConvertFrame(geometry, raw.buffer.data(), raw.bytes, dest, capacity, work, &reported);
    if (!session.stagingBuffer.Resize(StagingBytes(geometry))) return std::nullopt;
    const std::optional<uint32_t> converted =
        ConvertFrame(geometry, raw.buffer.data(), raw.bytes, session.stagingBuffer.data(),
                     session.stagingBuffer.size(), work, &reported);
    if (!converted) return std::nullopt;
    const uint32_t copied = std::min(*converted, capacity);
    if (copied > 0) std::memcpy(dest, session.stagingBuffer.data(), copied);
    return copied;
}

void ServePicture(CameraSession& session) {
    PictureRequest& request = session.pictureRequest;
    FrameSlot* raw = nullptr;
    uint8_t* dest = nullptr;
    uint32_t capacity = 0;
    {
        std::lock_guard lock(request.mutex);
        if (request.state != PictureRequest::State::Waiting) return;
        raw = ClaimSlot(session.rawSlots, kSlotReady);
        if (!raw) return;
        request.state = PictureRequest::State::Converting;
        dest = request.dest;
        capacity = request.capacity;
    }
    session.rawFrameTaken.Set();
    const std::optional<uint32_t> written = ConvertFor(session, *raw, dest, capacity);
    session.lastRawFrameBytes.store(raw->bytes, std::memory_order_relaxed);
    raw->state.store(kSlotFree);
    {
        std::lock_guard lock(request.mutex);
        // A failed conversion leaves the call waiting for the next frame.
        request.state = written ? PictureRequest::State::Done : PictureRequest::State::Waiting;
        request.written = written.value_or(0);
    }
    if (written) session.imageReady.Set();
}

// A picture is converted only for a waiting call, from the newest raw frame: a frame nobody takes
// is never converted, and the call gets the newest frame there is.
LoopEnd ConvertFrames(CameraSession& session) {
    for (;;) {
        const auto signalled = WaitAny(
            {&session.converterQuit, &session.converterStop, &session.rawFrameReady, &session.pictureWanted},
            std::nullopt);
        if (signalled == 0u) return LoopEnd::Quit;
        if (signalled == 1u) return LoopEnd::Stop;
        ServePicture(session);
    }
}

}  // namespace

bool HasSlot(const std::array<FrameSlot, kSlotCount>& slots, uint32_t state) {
    for (const FrameSlot& slot : slots)
        if (slot.state.load() == state) return true;
    return false;
}

FrameSlot* ClaimSlot(std::array<FrameSlot, kSlotCount>& slots, uint32_t from) {
    for (FrameSlot& slot : slots) {
        uint32_t expected = from;
        if (slot.state.compare_exchange_strong(expected, kSlotBusy)) return &slot;
    }
    return nullptr;
}

void PublishSlot(std::array<FrameSlot, kSlotCount>& slots, FrameSlot& ready) {
    for (FrameSlot& slot : slots) {
        if (&slot == &ready) continue;
        uint32_t expected = kSlotReady;
        slot.state.compare_exchange_strong(expected, kSlotFree);
    }
    ready.state.store(kSlotReady);
}

void ReaderMain(CameraSession& session) {
    NameThisThread("camlink-reader");
    for (;;) {
        if (WaitAny({&session.readerQuit, &session.readerStart}, std::nullopt) == 0u) break;
        if (ReadFrames(session) == LoopEnd::Stop) session.readerStopped.Set();
    }
    session.readerExited.Set();
    EndThreadIfUnloading();
}

void ConverterMain(CameraSession& session) {
    NameThisThread("camlink-convert");
    for (;;) {
        if (WaitAny({&session.converterQuit, &session.converterStart}, std::nullopt) == 0u) break;
        if (ConvertFrames(session) == LoopEnd::Stop) session.converterStopped.Set();
    }
    session.converterExited.Set();
    EndThreadIfUnloading();
}

int StartWorkerThreads(CameraSession& session) {
    try {
        session.converterThread = std::thread(ConverterMain, std::ref(session));
        session.readerThread = std::thread(ReaderMain, std::ref(session));
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

namespace {

void EndThread(CameraSession& session, std::thread& thread, Event& quit, Event& exited) {
    if (!thread.joinable()) return;
    quit.Set();
    const auto deadline = std::chrono::steady_clock::now() + kThreadEndWait;
    while (std::chrono::steady_clock::now() < deadline && !WaitAny({&exited}, 5ms)) session.transport.AbortRawFrameRead();
    if (UnloadingLibrary()) {
        LeaveThreadToPark(thread);
        return;
    }
    // Joined even after the bounded wait: the buffers it may still be using are freed next.
    thread.join();
}

}  // namespace

void EndWorkerThreads(CameraSession& session) {
    EndThread(session, session.readerThread, session.readerQuit, session.readerExited);
    EndThread(session, session.converterThread, session.converterQuit, session.converterExited);
}

}  // namespace camlink
