#include "stream.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include "camlink.h"
#include "camlink_registers.h"
#include "stream_geometry.h"
#include "transport.h"

namespace camlink {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStopWait{3000};
constexpr milliseconds kImageWait{1000};
// An on-demand read runs on the caller's thread (the program's user-interface thread): a camera
// that sends nothing must not hold it for longer than this.
constexpr milliseconds kDirectReadLimit{2000};
// While waiting for the reader to acknowledge, its pending read is aborted again at this pace: an
// abort that came just before the read began would otherwise leave it waiting for ever.
constexpr milliseconds kAbortRepeat{5};

// Sends the readout size and the processing code of the stream
// about to start and fixes its geometry in the session's snapshot. On failure the snapshot stays
// as it was.
int FixStreamGeometry(CameraSession& session) {
    const ChannelSettings& s = session.settings;
    FrameGeometry g;
    g.effectiveRotation = static_cast<uint16_t>((s.rotation + s.mountRotation) % 360);
    // The window as the sensor reads it out: a quarter turn swaps its sides.
    const bool quarterTurn = IsQuarterTurn(g.effectiveRotation);
    const uint32_t readoutWidth = quarterTurn ? s.windowHeight : s.windowWidth;
    const uint32_t readoutHeight = quarterTurn ? s.windowWidth : s.windowHeight;
    const std::optional<SensorMode> mode = ChooseSensorMode(readoutWidth, readoutHeight);
    if (!mode) return CAM_ERR_FAILED;
    const uint32_t factor = mode->width / readoutWidth;
    if (!IsSupportedDecimation(factor)) return CAM_ERR_FAILED;
    g.processingCode = s.pixelFormat == CAM_FORMAT_PASS_THROUGH ? CAM_PROCESSING_PASS_THROUGH : CAM_PROCESSING_CONVERT;
    session.transport.WriteRegister(CAM_REG_MODE_WIDTH, mode->width);
    session.transport.WriteRegister(CAM_REG_MODE_HEIGHT, mode->height);
    session.transport.WriteRegister(CAM_REG_PROCESSING, g.processingCode);
    // An output size the session cannot hold (the sensor maximum allows up to 65535 x 65535) is
    // memory that cannot be obtained.
    const int64_t outputBytes =
        OutputFrameBytesFor(s.pixelFormat, s.width, s.height, session.streamGeometry.outputFrameBytes);
    if (outputBytes > std::numeric_limits<int32_t>::max()) return CAM_ERR_FAILED;

    g.pixelFormat = s.pixelFormat;
    g.sensorModeWidth = mode->width;
    g.sensorModeHeight = mode->height;
    g.decimationFactor = factor;
    g.width = s.width;
    g.height = s.height;
    g.windowWidth = s.windowWidth;
    g.windowHeight = s.windowHeight;
    g.offsetX = s.offsetX;
    g.offsetY = s.offsetY;
    g.flipRows = s.flipRows;
    g.mirrorRows = s.mirrorRows;
    g.outputFrameBytes = static_cast<int32_t>(outputBytes);
    session.streamGeometry = g;
    return CAM_OK;
}

// Only the starting mode's buffers are kept: the raw ring of a preview is not held through a
// capture, nor the direct buffer through a preview. A restart in the same mode and geometry
// allocates nothing.
int SizeStreamBuffers(CameraSession& session, uint16_t mode) {
    const FrameGeometry& geometry = session.streamGeometry;
    const uint32_t rawBytes = RawFrameBytes(geometry);
    bool ok = true;
    if (mode == CAM_STREAM_ON_DEMAND) {
        for (FrameSlot& slot : session.rawSlots) slot.buffer.Release();
        session.stagingBuffer.Release();
        ok = session.directBuffer.Resize(rawBytes);
    } else {
        session.directBuffer.Release();
        for (FrameSlot& slot : session.rawSlots) ok = ok && slot.buffer.Resize(rawBytes);
        // Obtained again by the first call that needs it (most callers take whole pictures).
        if (session.stagingBuffer.size() != StagingBytes(geometry)) session.stagingBuffer.Release();
    }
    // No rotation buffer: the conversion writes a quarter turn straight into its destination.
    if (ok && geometry.decimationFactor != 1) {
        ok = session.decimationBuffer.Resize(rawBytes / geometry.decimationFactor);
    }
    return ok ? CAM_OK : CAM_ERR_FAILED;
}

int StartStream(CameraSession& session, uint16_t mode) {
    session.settings.streamMode = mode;
    int result = FixStreamGeometry(session);
    if (result == CAM_OK) result = SizeStreamBuffers(session, mode);
    // A camera that did not take the stream-on request sends nothing: the start failed.
    if (result == CAM_OK && session.transport.WriteRegister(CAM_REG_STREAM_MODE, mode) != 0) result = CAM_ERR_FAILED;
    if (result != CAM_OK) {
        // The worker threads were not started for this stream: there is nobody to wait for.
        session.settings.streamMode = CAM_STREAM_STOPPED;
        StopStream(session);
        return result;
    }
    if (mode == CAM_STREAM_CONTINUOUS) {
        // Emptied here, while both threads still wait, not by the reader once it runs: a call
        // that comes at once wakes the converter, which must not find a frame the last stream
        // left Ready (in a buffer the reader is about to fill again).
        for (FrameSlot& slot : session.rawSlots) slot.state.store(kSlotFree);
        session.rawFrameReady.Reset();
        session.imageReady.Reset();
        session.rawFrameTaken.Reset();
        session.pictureWanted.Reset();
        session.converterStop.Reset();
        session.readerStop.Reset();
        session.readerStopped.Reset();
        session.converterStopped.Reset();
        session.converterStart.Set();
        session.readerStart.Set();
    }
    return CAM_OK;
}

// Waits for `event` until the deadline; with abortReads the reader's pending read is aborted
// again and again meanwhile.
bool WaitForAcknowledgement(CameraSession& session, Event& event, Clock::time_point deadline, bool abortReads) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto slice = std::min(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds{1},
                                    abortReads ? kAbortRepeat : kStopWait);
        if (WaitAny({&event}, slice)) return true;
        if (abortReads) session.transport.AbortRawFrameRead();
    }
}

// Asks the converter for the next picture, converted straight into dest, and waits for it until
// the deadline. A conversion already writing into dest is always waited for to its end. The
// exports take turns, so no other call is waiting for a picture meanwhile.
int WaitForNextPicture(CameraSession& session, void* dest, int bytes, int* bytesOut, Clock::time_point deadline) {
    if (bytes < 0 || (!dest && bytes > 0)) return CAM_ERR_PARAM;
    using State = PictureRequest::State;
    PictureRequest& request = session.pictureRequest;
    {
        std::lock_guard lock(request.mutex);
        request.dest = static_cast<uint8_t*>(dest);
        request.capacity = static_cast<uint32_t>(bytes);
        request.state = State::Waiting;
        session.imageReady.Reset();  // a set left by an earlier call's picture
    }
    session.pictureWanted.Set();
    for (;;) {
        std::optional<milliseconds> wait;  // none: the conversion into dest is finishing
        {
            std::lock_guard lock(request.mutex);
            if (request.state == State::Done) {
                if (bytesOut) *bytesOut = static_cast<int>(request.written);
                request.state = State::None;
                return CAM_OK;
            }
            const auto now = Clock::now();
            if (request.state == State::Waiting) {
                if (now >= deadline) {
                    request.state = State::None;
                    return CAM_ERR_FAILED;
                }
                wait = std::chrono::ceil<milliseconds>(deadline - now);
            }
        }
        WaitAny({&session.imageReady}, wait);
    }
}

int ReadAndConvertDirect(CameraSession& session, void* dest, int bytes, int* bytesOut) {
    if (!dest) return CAM_ERR_PARAM;
    const FrameGeometry& geometry = session.streamGeometry;
    // Pass-through formats copy what the read returned: at most a whole raw frame.
    const int64_t needed = IsPassThroughFormat(geometry.pixelFormat) ? int64_t{RawFrameBytes(geometry)}
                                                                      : int64_t{geometry.outputFrameBytes};
    if (bytes < needed) return CAM_ERR_BUFFER;
    uint32_t transferred = 0;
    session.directReadWatchdog.Arm(kDirectReadLimit);
    const int read = session.transport.ReadRawFrame(session.directBuffer.data(), session.directBuffer.size(),
                                                    &transferred);
    session.directReadWatchdog.Disarm();
    if (read != 0) return CAM_ERR_FAILED;
    WorkBuffers work = SessionWorkBuffers(session);
    int32_t reported = 0;
    const std::optional<uint32_t> written = ConvertFrame(geometry, session.directBuffer.data(), transferred,
                                                         static_cast<uint8_t*>(dest), static_cast<uint32_t>(bytes),
                                                         work, &reported);
    session.lastRawFrameBytes.store(transferred, std::memory_order_relaxed);
    if (!written) return CAM_ERR_FAILED;
    // What this call wrote, never a size kept from an earlier stream (CAM_FORMAT_RAW_UNSIZED) or the frame's
    // nominal size when the read was short.
    if (bytesOut) *bytesOut = static_cast<int>(*written);
    return CAM_OK;
}

}  // namespace

int WriteStreamControl(CameraSession& session, uint16_t mode) {
    // A running stream is stopped before another starts: its buffers may be resized.
    if (mode == CAM_STREAM_STOPPED || session.settings.streamMode != CAM_STREAM_STOPPED) {
        StopStream(session);
        session.settings.streamMode = CAM_STREAM_STOPPED;
    }
    return mode == CAM_STREAM_STOPPED ? CAM_OK : StartStream(session, mode);
}

void StopStream(CameraSession& session) {
    if (session.settings.streamMode == CAM_STREAM_CONTINUOUS) {
        session.converterStop.Set();
        session.readerStop.Set();
        session.transport.AbortRawFrameRead();
        const auto deadline = Clock::now() + kStopWait;
        WaitForAcknowledgement(session, session.readerStopped, deadline, true);
        WaitForAcknowledgement(session, session.converterStopped, deadline, false);
    }
    session.transport.WriteRegister(CAM_REG_STREAM_MODE, CAM_STREAM_STOPPED);
}

int GetImage(CameraSession& session, void* dest, int bytes, int* bytesOut, Clock::time_point called) {
    switch (session.settings.streamMode) {
    case CAM_STREAM_CONTINUOUS: return WaitForNextPicture(session, dest, bytes, bytesOut, called + kImageWait);
    case CAM_STREAM_ON_DEMAND: return ReadAndConvertDirect(session, dest, bytes, bytesOut);
    default: return CAM_ERR_STATE;
    }
}

uint32_t StagingBytes(const FrameGeometry& geometry) {
    const uint32_t output = static_cast<uint32_t>(std::max(geometry.outputFrameBytes, 0));
    // CAM_FORMAT_RAW_UNSIZED has no output size of its own: its pictures are whole raw frames.
    if (geometry.pixelFormat == CAM_FORMAT_RAW_UNSIZED) return std::max(output, RawFrameBytes(geometry));
    return output;
}

WorkBuffers SessionWorkBuffers(CameraSession& session) {
    WorkBuffers work;
    work.decimation = session.decimationBuffer.data();
    work.decimationBytes = session.decimationBuffer.size();
    return work;
}

void ReleaseStreamBuffers(CameraSession& session) {
    for (FrameSlot& slot : session.rawSlots) slot.buffer.Release();
    session.stagingBuffer.Release();
    session.directBuffer.Release();
    session.decimationBuffer.Release();
}

}  // namespace camlink
