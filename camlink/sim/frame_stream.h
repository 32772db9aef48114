// The camera's bulk IN frame stream: CAM_REG_STREAM_MODE starts it (continuous, paced at the frame
// rate; on demand, the next frame at once) or stops it, at the sensor mode size that
// CAM_REG_MODE_WIDTH and CAM_REG_MODE_HEIGHT hold at the start. A read transfers one frame, or what fits of it, like a bulk transfer.
// Reads wait while no frame is due and return false at once when cancelled from another thread.
// Also carries the frame faults of the knobs: no frames, short reads, failing reads, unplugging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/firmware.h"
#include "sim/scene.h"
#include "sim/sim_knobs.h"

namespace camlink::sim {

// Where the camera's bulk IN frames come from: the emulated scene below, or a real frame source
// (the webcam) under the same firmware model.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Register 6 written: 0 stops, 1 continuous, 2 on demand, at width x height (registers 27, 28).
    virtual void SetMode(uint16_t mode, uint16_t width, uint16_t height) = 0;
    virtual bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) = 0;
    // Every pending read returns false at once; later reads are not affected.
    virtual void CancelReads() = 0;
    // The device has left the bus: every request fails.
    virtual bool Gone() = 0;
};

class FrameStream final : public FrameSource {
public:
    static constexpr uint32_t kMaxWidth = 1920, kMaxHeight = 1080;

    FrameStream(const SimKnobs& knobs, Firmware& firmware, std::unique_ptr<Scene> scene);

    void SetMode(uint16_t mode, uint16_t width, uint16_t height) override;
    bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
    void CancelReads() override;
    // After unplug-after frames the device is gone.
    bool Gone() override;

private:
    using Clock = std::chrono::steady_clock;

    bool WaitForFrame(std::unique_lock<std::mutex>& lock);
    bool GoneLocked() const;
    void Produce(uint8_t* buffer, uint32_t length, uint16_t mode, uint64_t frameNumber, uint32_t width,
                 uint32_t height);
    void DrawMarker(uint8_t* buffer, uint32_t length, uint64_t frameNumber) const;

    const SimKnobs knobs_;
    Firmware& firmware_;

    std::mutex mutex_;
    std::condition_variable wake_;
    uint16_t mode_ = 0;
    uint32_t width_ = 0, height_ = 0;
    Clock::time_point start_{};
    uint64_t lastSlot_ = 0;
    uint64_t cancelGeneration_ = 0;
    uint64_t delivered_ = 0;
    uint32_t failedReads_ = 0;

    // The rendered frame; guarded by renderMutex_.
    std::mutex renderMutex_;
    std::unique_ptr<Scene> scene_;
    std::vector<uint8_t> frame_;
    uint32_t frameWidth_ = 0, frameHeight_ = 0;
    SceneInputs rendered_;
    bool valid_ = false;
};

}  // namespace camlink::sim
