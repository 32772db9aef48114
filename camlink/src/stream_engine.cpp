#include "stream_engine.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include "camlink.h"
#include "camlink_registers.h"
#include "session.h"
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

}  // namespace

// Sends the readout size and the processing code of the stream about to start and fixes its
// geometry. On failure the geometry stays as it was.
int StreamEngine::FixGeometry(const ChannelSettings& s) {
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
    transport_.WriteRegister(CAM_REG_MODE_WIDTH, mode->width);
    transport_.WriteRegister(CAM_REG_MODE_HEIGHT, mode->height);
    transport_.WriteRegister(CAM_REG_PROCESSING, g.processingCode);
    // An output size the session cannot hold (the sensor maximum allows up to 65535 x 65535) is
    // memory that cannot be obtained.
    const int64_t outputBytes =
        OutputFrameBytesFor(s.pixelFormat, s.width, s.height, geometry_.outputFrameBytes);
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
    geometry_ = g;
    return CAM_OK;
}

// Only the starting mode's buffers are kept: the raw ring of a preview is not held through a
// capture, nor the direct buffer through a preview. A restart in the same mode and geometry
// allocates nothing.
int StreamEngine::SizeBuffers() {
    const uint32_t rawBytes = RawFrameBytes(geometry_);
    bool ok = true;
    if (mode_ == CAM_STREAM_ON_DEMAND) {
        for (FrameSlot& slot : rawSlots_) slot.buffer.Release();
        stagingBuffer_.Release();
        ok = directBuffer_.Resize(rawBytes);
    } else {
        directBuffer_.Release();
        for (FrameSlot& slot : rawSlots_) ok = ok && slot.buffer.Resize(rawBytes);
        // Obtained again by the first call that needs it (most callers take whole pictures).
        if (stagingBuffer_.size() != StagingBytes(geometry_)) stagingBuffer_.Release();
    }
    // No rotation buffer: the conversion writes a quarter turn straight into its destination.
    if (ok && geometry_.decimationFactor != 1) ok = decimationBuffer_.Resize(rawBytes / geometry_.decimationFactor);
    return ok ? CAM_OK : CAM_ERR_FAILED;
}

int StreamEngine::Start(const ChannelSettings& settings, uint16_t mode) {
    mode_ = mode;
    int result = FixGeometry(settings);
    if (result == CAM_OK) result = SizeBuffers();
    // A camera that did not take the stream-on request sends nothing: the start failed.
    if (result == CAM_OK && transport_.WriteRegister(CAM_REG_STREAM_MODE, mode) != 0) result = CAM_ERR_FAILED;
    if (result != CAM_OK) {
        // The worker threads were not started for this stream: there is nobody to wait for.
        mode_ = CAM_STREAM_STOPPED;
        Stop();
        return result;
    }
    if (mode == CAM_STREAM_CONTINUOUS) {
        // Emptied here, while both threads still wait, not by the reader once it runs: a call
        // that comes at once wakes the converter, which must not find a frame the last stream
        // left Ready (in a buffer the reader is about to fill again).
        for (FrameSlot& slot : rawSlots_) slot.state.store(kSlotFree);
        rawFrameReady_.Reset();
        imageReady_.Reset();
        rawFrameTaken_.Reset();
        pictureWanted_.Reset();
        converterStop_.Reset();
        readerStop_.Reset();
        readerStopped_.Reset();
        converterStopped_.Reset();
        converterStart_.Set();
        readerStart_.Set();
    }
    return CAM_OK;
}

// Waits for `event` until the deadline; with abortReads the reader's pending read is aborted
// again and again meanwhile.
bool StreamEngine::WaitForAcknowledgement(Event& event, Clock::time_point deadline, bool abortReads) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto remaining = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds{1};
        const auto slice = abortReads ? std::min(remaining, kAbortRepeat) : remaining;
        if (WaitAny({&event}, slice)) return true;
        if (abortReads) transport_.AbortRawFrameRead();
    }
}

// Asks the converter for the next picture, converted straight into dest, and waits for it until
// the deadline. A conversion already writing into dest is always waited for to its end. The
// exports take turns, so no other call is waiting for a picture meanwhile.
int StreamEngine::WaitForNextPicture(void* dest, int bytes, int* bytesOut, Clock::time_point deadline) {
    if (bytes < 0 || (!dest && bytes > 0)) return CAM_ERR_PARAM;
    using State = PictureRequest::State;
    PictureRequest& request = pictureRequest_;
    bool frameWaiting = false;
    {
        std::lock_guard lock(request.mutex);
        request.dest = static_cast<uint8_t*>(dest);
        request.capacity = static_cast<uint32_t>(bytes);
        request.state = State::Waiting;
        imageReady_.Reset();  // a set left by an earlier call's picture
        // Checked under the request's lock: either this sees the frame the reader publishes, or
        // the converter, woken by that frame, sees this request waiting.
        frameWaiting = HasSlot(rawSlots_, kSlotReady);
    }
    // Without a frame read yet the converter is not woken now but by the next frame: one wake of
    // it per picture, not two.
    if (frameWaiting) pictureWanted_.Set();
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
        WaitAny({&imageReady_}, wait);
    }
}

int StreamEngine::ReadAndConvertDirect(void* dest, int bytes, int* bytesOut) {
    if (!dest) return CAM_ERR_PARAM;
    const FrameGeometry& geometry = geometry_;
    // Pass-through formats copy what the read returned: at most a whole raw frame.
    const int64_t needed = IsPassThroughFormat(geometry.pixelFormat) ? int64_t{RawFrameBytes(geometry)}
                                                                      : int64_t{geometry.outputFrameBytes};
    if (bytes < needed) return CAM_ERR_BUFFER;
    uint32_t transferred = 0;
    const int read = transport_.ReadRawFrame(directBuffer_.data(), directBuffer_.size(), &transferred,
                                             kDirectReadLimit);
    if (read != 0) return CAM_ERR_FAILED;
    WorkBuffers work = Work();
    const std::optional<uint32_t> written = ConvertFrame(geometry, directBuffer_.data(), transferred,
                                                         static_cast<uint8_t*>(dest), static_cast<uint32_t>(bytes),
                                                         work);
    lastRawFrameBytes_.store(transferred, std::memory_order_relaxed);
    if (!written) return CAM_ERR_FAILED;
    // What this call wrote, never a size kept from an earlier stream (CAM_FORMAT_RAW_UNSIZED) or the frame's
    // nominal size when the read was short.
    if (bytesOut) *bytesOut = static_cast<int>(*written);
    return CAM_OK;
}

void StreamEngine::Stop() {
    if (mode_ == CAM_STREAM_CONTINUOUS) {
        converterStop_.Set();
        readerStop_.Set();
        transport_.AbortRawFrameRead();
        const auto deadline = Clock::now() + kStopWait;
        WaitForAcknowledgement(readerStopped_, deadline, true);
        WaitForAcknowledgement(converterStopped_, deadline, false);
    }
    mode_ = CAM_STREAM_STOPPED;
    transport_.WriteRegister(CAM_REG_STREAM_MODE, CAM_STREAM_STOPPED);
}

int StreamEngine::GetImage(void* dest, int bytes, int* bytesOut, Clock::time_point called) {
    switch (mode_) {
    case CAM_STREAM_CONTINUOUS: return WaitForNextPicture(dest, bytes, bytesOut, called + kImageWait);
    case CAM_STREAM_ON_DEMAND: return ReadAndConvertDirect(dest, bytes, bytesOut);
    default: return CAM_ERR_STATE;
    }
}

WorkBuffers StreamEngine::Work() {
    WorkBuffers work;
    work.decimation = decimationBuffer_.data();
    work.decimationBytes = decimationBuffer_.size();
    return work;
}

void StreamEngine::ReleaseBuffers() {
    for (FrameSlot& slot : rawSlots_) slot.buffer.Release();
    stagingBuffer_.Release();
    directBuffer_.Release();
    decimationBuffer_.Release();
}

}  // namespace camlink
