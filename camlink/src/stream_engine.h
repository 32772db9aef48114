// The streaming engine: starts and stops the camera's stream, and hands its pictures to CamGetImage.
// A continuous stream runs on two threads that live from CamOpen to CamClose and idle between
// streams: the reader fills a ring of raw frames from the device, the converter turns the newest
// raw frame into the picture a waiting call asked for. An on-demand frame is read and converted on
// the caller's thread, its read bounded by a time limit. The engine owns the threads, their events,
// the buffers and the geometry fixed at the stream's start; it reaches the device through the
// session's transport.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "convert.h"
#include "event.h"
#include "frame_buffer.h"
#include "transport.h"

namespace camlink {

struct ChannelSettings;

enum SlotState : uint32_t { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };

// One frame of a ring. Only the owner of a Busy slot touches buffer and bytes; ownership passes
// through the atomic state alone.
struct FrameSlot {
    FrameBuffer buffer;
    std::atomic<uint32_t> state{kSlotFree};
    uint32_t bytes = 0;  // bytes the read put into the slot
};

constexpr size_t kSlotCount = 3;
using SlotRing = std::array<FrameSlot, kSlotCount>;

// Whether a slot of the ring is in the given state.
bool HasSlot(const SlotRing& slots, uint32_t state);
// The first slot in the given state, claimed by moving it to Busy; null when none.
FrameSlot* ClaimSlot(SlotRing& slots, uint32_t from);
// Makes `ready` the one Ready slot of its ring: every other Ready slot becomes Free first.
void PublishSlot(SlotRing& slots, FrameSlot& ready);

// How long CamClose waits for each worker thread to end.
inline constexpr std::chrono::milliseconds kThreadEndWait{10000};

class StreamEngine {
public:
    using Clock = std::chrono::steady_clock;

    explicit StreamEngine(Transport& transport) : transport_(transport) {}
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // Starts the worker threads (CamOpen); 1 when a thread cannot be created.
    int Open();
    // Ends them (bounded waits, pending reads aborted) and frees every buffer (CamClose).
    void Close();

    // Starts a stream in mode (continuous or on demand) with the geometry of settings: sends the
    // readout size and processing code, sizes the buffers, switches the camera's stream on. No
    // stream may be running. On failure the camera's stream is switched off again.
    int Start(const ChannelSettings& settings, uint16_t mode);
    // Stops the threads of a continuous stream (bounded wait) and switches the camera's stream
    // off, whether or not one ran.
    void Stop();
    // CAM_STREAM_ of the running stream.
    uint16_t Mode() const { return mode_; }

    // A continuous stream's picture comes within 1000 ms of `called`, the time the export was
    // called; an on-demand one is read now.
    int GetImage(void* dest, int bytes, int* bytesOut, Clock::time_point called);

    // The length of the last raw frame converted.
    uint32_t LastRawFrameBytes() const { return lastRawFrameBytes_.load(std::memory_order_relaxed); }

    // What the buffers hold, for the tests of their sizing.
    const SlotRing& RawSlots() const { return rawSlots_; }
    const FrameBuffer& DirectBuffer() const { return directBuffer_; }
    const FrameBuffer& StagingBuffer() const { return stagingBuffer_; }

private:
    // A continuous-stream CamGetImage call waiting for its picture. The converter converts the next
    // raw frame straight into the call's destination, so a picture is converted only for a caller
    // and never copied once more. The call does not return while the converter writes into its
    // destination.
    struct PictureRequest {
        enum class State { None, Waiting, Converting, Done };
        std::mutex mutex;  // guards everything below
        State state = State::None;
        uint8_t* dest = nullptr;
        uint32_t capacity = 0;
        uint32_t written = 0;  // valid when Done
    };
    enum class LoopEnd { Stop, Quit };

    int FixGeometry(const ChannelSettings& settings);
    int SizeBuffers();
    void ReleaseBuffers();
    WorkBuffers Work();
    bool WaitForAcknowledgement(Event& event, Clock::time_point deadline, bool abortReads);
    int WaitForNextPicture(void* dest, int bytes, int* bytesOut, Clock::time_point deadline);
    int ReadAndConvertDirect(void* dest, int bytes, int* bytesOut);

    void ReaderMain();
    void ConverterMain();
    LoopEnd ReadFrames();
    LoopEnd ConvertFrames();
    void ServePicture();
    std::optional<uint32_t> ConvertFor(const FrameSlot& raw, uint8_t* dest, uint32_t capacity);
    void EndThread(std::thread& thread, Event& quit, Event& exited);

    Transport& transport_;
    uint16_t mode_ = 0;  // CAM_STREAM_; only the caller's thread uses it
    // The geometry of the current or last stream, fixed when it starts: what the conversion reads
    // (flags included, so that the worker threads never read a value the caller's thread is
    // writing) and what the buffers were sized from.
    FrameGeometry geometry_;
    std::atomic<uint32_t> lastRawFrameBytes_{0};

    FrameBuffer directBuffer_;
    SlotRing rawSlots_;
    // A destination too small for a whole picture gets the first bytes of one converted here;
    // obtained at the first such call of a stream.
    FrameBuffer stagingBuffer_;
    FrameBuffer decimationBuffer_;
    PictureRequest pictureRequest_;

    EventHub events_;
    std::thread readerThread_;
    Event readerStart_{events_, ResetMode::Auto};
    Event readerStop_{events_, ResetMode::Auto};
    Event readerQuit_{events_, ResetMode::Manual};
    Event rawFrameReady_{events_, ResetMode::Auto};
    Event readerStopped_{events_, ResetMode::Auto};
    Event readerExited_{events_, ResetMode::Auto};
    std::thread converterThread_;
    Event converterStart_{events_, ResetMode::Auto};
    Event converterStop_{events_, ResetMode::Auto};
    Event converterQuit_{events_, ResetMode::Manual};
    Event imageReady_{events_, ResetMode::Auto};     // the waiting call's picture is done
    Event pictureWanted_{events_, ResetMode::Auto};  // a call is waiting for a picture
    Event converterStopped_{events_, ResetMode::Auto};
    Event converterExited_{events_, ResetMode::Auto};
    // Pacing, so that no frame is read that nobody will take: the converter claimed the waiting
    // raw frame, and the reader may read the next.
    Event rawFrameTaken_{events_, ResetMode::Auto};
};

}  // namespace camlink
