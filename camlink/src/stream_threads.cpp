// The reader thread fills the raw ring from the device; the converter thread turns the newest raw
// frame into the output ring. Both live from CamOpen to CamClose and idle between streams.
#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "stream.h"
#include "transport.h"

namespace camlink {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 1ms;         // when no raw slot is free or a read failed
constexpr auto kExitWait = 10000ms;  // per thread at CamClose

void SetAllFree(std::array<FrameSlot, kSlotCount>& slots) {
    for (FrameSlot& slot : slots) slot.state.store(kSlotFree);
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

void ConvertOne(CameraSession& session) {
    FrameSlot* raw = ClaimSlot(session.rawSlots, kSlotReady);
    if (!raw) return;
    session.rawFrameTaken.Set();
    FrameSlot* output = ClaimSlot(session.outputSlots, kSlotFree);
    if (!output) {
        raw->state.store(kSlotFree);  // the frame is dropped
        return;
    }
    WorkBuffers work = SessionWorkBuffers(session);
    const FrameGeometry& geometry = session.streamGeometry;
    int32_t reported = 0;
    const std::optional<uint32_t> written = ConvertFrame(geometry, raw->buffer.data(), raw->bytes,
                                                         output->buffer.data(), output->buffer.size(), work, &reported);
    session.lastRawFrameBytes.store(raw->bytes, std::memory_order_relaxed);
    raw->state.store(kSlotFree);
    if (!written) {
        output->state.store(kSlotFree);
        return;
    }
    // The slot holds what was written into it: a short read of a pass-through format fills less
    // than the nominal size, and format 21 has no size of its own.
    output->bytes = *written;
    PublishSlot(session.outputSlots, *output);
    session.imageReady.Set();
}

LoopEnd ConvertFrames(CameraSession& session) {
    for (;;) {
        // While a converted frame waits for CamGetImage, the next conversion waits for it to be
        // taken: a frame nobody takes is not converted. The next call then finds one ready.
        const bool waiting = HasSlot(session.outputSlots, kSlotReady);
        Event& next = waiting ? session.imageTaken : session.rawFrameReady;
        const auto signalled = WaitAny({&session.converterQuit, &session.converterStop, &next}, std::nullopt);
        if (signalled == 0u) return LoopEnd::Quit;
        if (signalled == 1u) return LoopEnd::Stop;
        if (!waiting) ConvertOne(session);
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
    for (;;) {
        if (WaitAny({&session.readerQuit, &session.readerStart}, std::nullopt) == 0u) break;
        SetAllFree(session.rawSlots);
        if (ReadFrames(session) == LoopEnd::Stop) session.readerStopped.Set();
    }
    session.readerExited.Set();
}

void ConverterMain(CameraSession& session) {
    for (;;) {
        if (WaitAny({&session.converterQuit, &session.converterStart}, std::nullopt) == 0u) break;
        SetAllFree(session.outputSlots);
        if (ConvertFrames(session) == LoopEnd::Stop) session.converterStopped.Set();
    }
    session.converterExited.Set();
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
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    while (std::chrono::steady_clock::now() < deadline && !WaitAny({&exited}, 5ms)) session.transport.AbortRawFrameRead();
    // Joined even after the bounded wait: the buffers it may still be using are freed next.
    thread.join();
}

}  // namespace

void EndWorkerThreads(CameraSession& session) {
    EndThread(session, session.readerThread, session.readerQuit, session.readerExited);
    EndThread(session, session.converterThread, session.converterQuit, session.converterExited);
}

}  // namespace camlink
