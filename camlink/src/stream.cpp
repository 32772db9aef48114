#include "stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "camlink.h"
#include "stream_geometry.h"
#include "transport.h"

namespace camlink {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStopWait{3000};
constexpr milliseconds kImageWait{1000};
// While waiting for the reader to acknowledge, its pending read is aborted again at this pace: an
// abort that came just before the read began would otherwise leave it waiting for ever.
constexpr milliseconds kAbortRepeat{5};

bool IsQuarterTurn(uint16_t rotation) { return rotation == 90 || rotation == 270; }

// Fixes the geometry of the stream about to start and sends registers 27, 28 and 10.
int FixStreamGeometry(CameraSession& session) {
    const ChannelSettings& s = session.settings;
    session.effectiveRotation = static_cast<uint16_t>((s.rotation + s.mountRotation) % 360);
    const bool quarterTurn = IsQuarterTurn(session.effectiveRotation);
    const uint32_t rw = quarterTurn ? s.windowHeight : s.windowWidth;
    const uint32_t rh = quarterTurn ? s.windowWidth : s.windowHeight;
    const std::optional<SensorMode> mode = ChooseSensorMode(rw, rh);
    if (!mode) return CAM_ERR_FAILED;
    const uint32_t factor = mode->width / rw;
    if (!IsSupportedDecimation(factor)) return CAM_ERR_FAILED;

    session.sensorModeWidth = mode->width;
    session.sensorModeHeight = mode->height;
    session.decimationFactor = factor;
    WriteRegister(session, 27, mode->width);
    WriteRegister(session, 28, mode->height);
    session.rawFrameBytes = uint32_t{mode->width} * mode->height * 2;
    session.processingCode = s.pixelFormat == kFormatPassThrough ? 9 : 0;
    WriteRegister(session, 10, session.processingCode);
    const int64_t outputBytes = OutputFrameBytesFor(s.pixelFormat, s.width, s.height, session.outputFrameBytes);
    // An output size the session cannot hold (the sensor maximum allows up to 65535 x 65535) is
    // memory that cannot be obtained.
    if (outputBytes > std::numeric_limits<int32_t>::max()) return CAM_ERR_FAILED;
    session.outputFrameBytes = static_cast<int32_t>(outputBytes);

    FrameGeometry& g = session.streamGeometry;
    g.pixelFormat = s.pixelFormat;
    g.processingCode = session.processingCode;
    g.effectiveRotation = session.effectiveRotation;
    g.sensorModeWidth = session.sensorModeWidth;
    g.sensorModeHeight = session.sensorModeHeight;
    g.decimationFactor = factor;
    g.width = s.width;
    g.height = s.height;
    g.windowWidth = s.windowWidth;
    g.windowHeight = s.windowHeight;
    g.offsetX = s.offsetX;
    g.offsetY = s.offsetY;
    g.flipRows = s.flipRows;
    g.mirrorRows = s.mirrorRows;
    g.outputFrameBytes = session.outputFrameBytes;
    return CAM_OK;
}

// Output slots of format 21 hold at least a whole raw frame: its output size is not derived from
// the geometry.
uint32_t OutputSlotBytes(const CameraSession& session) {
    const uint32_t output = static_cast<uint32_t>(std::max(session.outputFrameBytes, 0));
    if (session.settings.pixelFormat == kFormatRaw21) return std::max(output, session.rawFrameBytes);
    return output;
}

int SizeStreamBuffers(CameraSession& session, uint16_t mode) {
    bool ok = true;
    if (mode == 2) {
        ok = session.directBuffer.Resize(session.rawFrameBytes);
    } else {
        for (FrameSlot& slot : session.rawSlots) ok = ok && slot.buffer.Resize(session.rawFrameBytes);
        for (FrameSlot& slot : session.outputSlots) ok = ok && slot.buffer.Resize(OutputSlotBytes(session));
    }
    // No rotation buffer: the conversion writes a quarter turn straight into its destination.
    if (ok && session.decimationFactor != 1) {
        ok = session.decimationBuffer.Resize(session.rawFrameBytes / session.decimationFactor);
    }
    return ok ? CAM_OK : CAM_ERR_FAILED;
}

int StartStream(CameraSession& session, uint16_t mode) {
    session.settings.streamMode = mode;
    int result = FixStreamGeometry(session);
    if (result == CAM_OK) result = SizeStreamBuffers(session, mode);
    if (result != CAM_OK) {
        // The worker threads were not started for this stream: there is nobody to wait for.
        session.settings.streamMode = 0;
        StopStream(session);
        return result;
    }
    WriteRegister(session, 6, mode);
    if (mode == 1) {
        session.rawFrameReady.Reset();
        session.imageReady.Reset();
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
        if (abortReads) AbortRawFrameRead(session);
    }
}

int CopyNewestImage(CameraSession& session, void* dest, int bytes, int* bytesOut) {
    if (bytes < 0 || (!dest && bytes > 0)) return CAM_ERR_PARAM;
    const auto deadline = Clock::now() + kImageWait;
    FrameSlot* slot = nullptr;
    // imageReady may still be set for a frame an earlier call took: then wait on for a new one.
    while (!slot) {
        const auto now = Clock::now();
        if (now >= deadline) return CAM_ERR_FAILED;
        if (!WaitAny({&session.imageReady}, std::chrono::duration_cast<milliseconds>(deadline - now))) {
            return CAM_ERR_FAILED;
        }
        slot = ClaimSlot(session.outputSlots, kSlotReady);
    }
    const uint32_t copied = std::min({static_cast<uint32_t>(bytes), slot->bytes, slot->buffer.size()});
    if (copied > 0) std::memcpy(dest, slot->buffer.data(), copied);
    slot->state.store(kSlotFree);
    if (bytesOut) *bytesOut = static_cast<int>(copied);
    return CAM_OK;
}

int ReadAndConvertDirect(CameraSession& session, void* dest, int bytes, int* bytesOut) {
    if (!dest) return CAM_ERR_PARAM;
    const FrameGeometry& geometry = session.streamGeometry;
    // Pass-through formats copy what the read returned: at most a whole raw frame.
    const int64_t needed = IsPassThroughFormat(geometry.pixelFormat) ? int64_t{session.rawFrameBytes}
                                                                      : int64_t{session.outputFrameBytes};
    if (bytes < needed) return CAM_ERR_BUFFER;
    uint32_t transferred = 0;
    if (ReadRawFrame(session, session.directBuffer.data(), session.directBuffer.size(), &transferred) != 0) {
        return CAM_ERR_FAILED;
    }
    WorkBuffers work = SessionWorkBuffers(session);
    int32_t reported = bytesOut ? *bytesOut : 0;  // format 255 leaves it as it was
    const std::optional<uint32_t> written = ConvertFrame(geometry, session.directBuffer.data(), transferred,
                                                         static_cast<uint8_t*>(dest), static_cast<uint32_t>(bytes),
                                                         work, &reported);
    session.lastRawFrameBytes.store(transferred, std::memory_order_relaxed);
    if (!written) return CAM_ERR_FAILED;
    if (bytesOut) *bytesOut = reported;
    return CAM_OK;
}

}  // namespace

int WriteStreamControl(CameraSession& session, uint16_t mode) {
    // A running stream is stopped before another starts: its buffers may be resized.
    if (mode == 0 || session.settings.streamMode != 0) {
        StopStream(session);
        session.settings.streamMode = 0;
    }
    return mode == 0 ? CAM_OK : StartStream(session, mode);
}

void StopStream(CameraSession& session) {
    if (session.settings.streamMode == 1) {
        session.converterStop.Set();
        session.readerStop.Set();
        AbortRawFrameRead(session);
        const auto deadline = Clock::now() + kStopWait;
        WaitForAcknowledgement(session, session.readerStopped, deadline, true);
        WaitForAcknowledgement(session, session.converterStopped, deadline, false);
    }
    WriteRegister(session, 6, 0);
}

int GetImage(CameraSession& session, void* dest, int bytes, int* bytesOut) {
    switch (session.settings.streamMode) {
    case 1: return CopyNewestImage(session, dest, bytes, bytesOut);
    case 2: return ReadAndConvertDirect(session, dest, bytes, bytesOut);
    default: return CAM_ERR_STATE;
    }
}

WorkBuffers SessionWorkBuffers(CameraSession& session) {
    WorkBuffers work;
    work.decimation = session.decimationBuffer.data();
    work.decimationBytes = session.decimationBuffer.size();
    return work;
}

void ReleaseStreamBuffers(CameraSession& session) {
    for (FrameSlot& slot : session.rawSlots) slot.buffer.Release();
    for (FrameSlot& slot : session.outputSlots) slot.buffer.Release();
    session.directBuffer.Release();
    session.decimationBuffer.Release();
}

}  // namespace camlink
