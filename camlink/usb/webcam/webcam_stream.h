// The webcam's bulk IN frame stream beneath the firmware model: the newest picture from the
// GStreamer pipeline given to each read, made into a frame of the stream's mode there (cut, turned,
// scaled: frame_fit.h); pictures nobody reads cost nothing more. The firmware's zoom, iris and
// white balance go to the camera's controls or onto the frames. The camera has no flash: while the
// firmware has it armed, the live colour stays as it was.
#pragma once

#include <gst/video/video.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "sim/frame_stream.h"
#include "usb/webcam/camera_controls.h"
#include "usb/webcam/colour_transform.h"
#include "usb/webcam/frame_fit.h"
#include "usb/webcam/gst_pipeline.h"

namespace camlink::webcam {

class WebcamStream final : public sim::FrameSource, private WebcamPipeline::Listener {
public:
    WebcamStream(sim::Firmware& firmware, std::unique_ptr<CameraControls> controls);
    ~WebcamStream() override;
    WebcamStream(const WebcamStream&) = delete;
    WebcamStream& operator=(const WebcamStream&) = delete;

    // Starts the source (frames flow from now on, read or not); false with *error when it cannot.
    bool Start(const std::string& description, std::string* error);
    // Ends the pipeline; pending reads fail.
    void Stop();
    bool Running();
    // What the running source offers; null before Start.
    const OfferedSizes* Offered() const;

    void SetMode(uint16_t mode, uint16_t width, uint16_t height) override;
    bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
    void CancelReads() override;
    bool Gone() override;

private:
    void OnFrame(GstSample* sample) override;
    void OnFailure(const std::string& reason) override;
    bool FrameReady() const;
    void UpdatePicture();
    bool FitFrame(GstSample* sample, const GstVideoInfo& info, uint16_t mode, FrameSize size, uint8_t* buffer,
                  uint32_t bytes);

    sim::Firmware& firmware_;
    const std::unique_ptr<CameraControls> controls_;
    std::unique_ptr<WebcamPipeline> pipeline_;  // set before frames flow, reset after they stop

    std::mutex mutex_;
    std::condition_variable wake_;
    GstSample* latest_ = nullptr;
    GstCaps* latestCaps_ = nullptr;  // held so that a new frame's caps compare by address
    GstVideoInfo latestInfo_{};      // of latestCaps_
    bool latestUsable_ = false;      // a YUV layout the frame fit reads
    uint64_t latestNumber_ = 0, deliveredNumber_ = 0, modeStartNumber_ = 0;
    uint16_t mode_ = 0;
    FrameSize modeSize_;
    uint64_t cancelGeneration_ = 0;
    bool running_ = false;
    bool failed_ = false;

    // The reading thread's own.
    sim::SceneInputs liveInputs_;
    ColourTransform colour_;
    DigitalPicture picture_;
    bool pictureSet_ = false;
    FrameFit fit_;
};

}  // namespace camlink::webcam
