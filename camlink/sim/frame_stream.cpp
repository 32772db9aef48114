/*
 * Delivers emulated frames to readers at the pace SetMode started. Read waits in WaitForFrame
 * until a frame is due, counts it, then has Produce render and copy it. mutex_ guards mode, size,
 * pacing and counters, while renderMutex_ guards the cached picture. Read releases the first
 * before taking the second, so a slow render does not hold up SetMode or CancelReads. Changes that
 * can end a wait notify wake_, and waiters then check every condition again.
 */
#include "sim/frame_stream.h"

#include <algorithm>
#include <cstring>

#include "camlink.h"

namespace camlink::sim {
namespace {

bool ValidSize(uint32_t width, uint32_t height) {
    return width >= 2 && width % 2 == 0 && width <= FrameStream::kMaxWidth && height >= 1 &&
           height <= FrameStream::kMaxHeight;
}

}  // namespace

FrameStream::FrameStream(const SimKnobs& knobs, Firmware& firmware, std::unique_ptr<Scene> scene)
    : knobs_(knobs), firmware_(firmware), scene_(std::move(scene)) {}

void FrameStream::SetMode(uint16_t mode, uint16_t width, uint16_t height) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    if (mode != CAM_STREAM_STOPPED) {
        width_ = width;
        height_ = height;
        start_ = Clock::now();
        lastSlot_ = 0;
    }
    wake_.notify_all();
}

void FrameStream::CancelReads() {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag: waiting reads see it differ from the number they started with,
    // while later reads start from the new one.
    ++cancelGeneration_;
    wake_.notify_all();
}

bool FrameStream::GoneLocked() const { return knobs_.unplugAfter && delivered_ >= *knobs_.unplugAfter; }

bool FrameStream::Gone() {
    std::lock_guard lock(mutex_);
    return GoneLocked();
}

// Waits until a frame is due: at once on demand or at fps 0, at the next frame slot of a
// continuous stream (a reader that fell behind gets the newest slot at once). False when cancelled,
// unplugged, or the stream runs at a size the sensor cannot read out.
bool FrameStream::WaitForFrame(std::unique_lock<std::mutex>& lock) {
    const uint64_t generation = cancelGeneration_;
    for (;;) {
        if (cancelGeneration_ != generation || GoneLocked()) return false;
        if (knobs_.noFrames || mode_ == CAM_STREAM_STOPPED) {
            wake_.wait(lock);
            continue;
        }
        if (!ValidSize(width_, height_)) return false;
        if (mode_ != CAM_STREAM_CONTINUOUS || knobs_.fps == 0) return true;
        const auto period = std::chrono::nanoseconds(1'000'000'000 / knobs_.fps);
        // At 30 fps the period is 33,333,333 ns, so 100 ms after the start this is slot 3. If slot
        // 0 was the last, slots 1 and 2 are skipped. Slot 0 itself yields no frame, so the first
        // comes one period after the start.
        const uint64_t slot = static_cast<uint64_t>((Clock::now() - start_) / period);
        if (slot > lastSlot_) {
            lastSlot_ = slot;
            return true;
        }
        wake_.wait_until(lock, start_ + period * static_cast<int64_t>(lastSlot_ + 1));
    }
}

bool FrameStream::Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    std::unique_lock lock(mutex_);
    if (GoneLocked()) return false;
    // These failures come at once, even while the stream is stopped, and do not count as delivered
    // frames.
    if (failedReads_ < knobs_.failReads) {
        ++failedReads_;
        return false;
    }
    if (!WaitForFrame(lock)) return false;
    const uint16_t mode = mode_;
    const uint64_t frameNumber = ++delivered_;
    const uint32_t width = width_, height = height_;
    const uint32_t frameBytes = width * height * 2;
    // With unplugAfter at 3, the third read still succeeds, but other waiting reads must wake now
    // to find the device gone.
    if (GoneLocked()) wake_.notify_all();
    lock.unlock();

    uint32_t count = std::min(length, frameBytes);
    if (knobs_.shortRead) count = std::min(count, *knobs_.shortRead);
    Produce(buffer, count, mode, frameNumber, width, height);
    *transferred = count;
    return true;
}

void FrameStream::Produce(uint8_t* buffer, uint32_t length, uint16_t mode, uint64_t frameNumber, uint32_t width,
                          uint32_t height) {
    std::lock_guard lock(renderMutex_);
    const SceneInputs inputs = firmware_.Inputs(mode == CAM_STREAM_ON_DEMAND);
    const bool resized = width != frameWidth_ || height != frameHeight_;
    if (!valid_ || resized || (scene_->FollowsInputs() && !(inputs == rendered_))) {
        if (resized) {
            frame_.resize(size_t{width} * height * 2);
            frameWidth_ = width;
            frameHeight_ = height;
        }
        scene_->Render(inputs, width, height, frame_);
        rendered_ = inputs;
        valid_ = true;
    }
    std::memcpy(buffer, frame_.data(), length);
    // The marker goes on the caller's copy, so the cached picture needs no repair before the next
    // frame.
    if (scene_->Animated()) DrawMarker(buffer, length, frameNumber);
}

// A small square that moves a little with every frame, along the top of the upright picture (the
// right-hand end of the landscape sensor rows), so that a live picture visibly lives.
void FrameStream::DrawMarker(uint8_t* buffer, uint32_t length, uint64_t frameNumber) const {
    const uint32_t side = std::max<uint32_t>(8, frameWidth_ / 40) & ~1u;
    // Leaving here for small frames also keeps travel above zero, which the modulo below needs.
    if (frameWidth_ < side * 3 || frameHeight_ <= side) return;
    const uint32_t x0 = (frameWidth_ - side * 3) & ~1u;
    const uint32_t travel = frameHeight_ - side;
    const uint64_t step = std::max<uint32_t>(2, frameHeight_ / 120);
    // Runs down and back up: at 1920 x 1080, side is 48, travel 1032 and step 9, so frame 100
    // gives y0 = 900 and frame 150 gives 2064 - 1350 = 714.
    const uint64_t along = (frameNumber * step) % (2 * uint64_t{travel});
    const uint32_t y0 = static_cast<uint32_t>(along < travel ? along : 2 * travel - along);
    static constexpr uint8_t kYellow[4] = {210, 16, 210, 146};
    for (uint32_t y = y0; y < y0 + side; ++y) {
        const size_t rowStart = (size_t{y} * frameWidth_ + x0) * 2;
        // A short read may end inside the marker, so each byte is checked against length.
        for (uint32_t i = 0; i < side * 2 && rowStart + i < length; ++i) buffer[rowStart + i] = kYellow[i % 4];
    }
}

}  // namespace camlink::sim
