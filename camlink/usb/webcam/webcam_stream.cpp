#include "usb/webcam/webcam_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camlink.h"

namespace camlink::webcam {
namespace {

bool ValidSize(FrameSize size) {
    return size.width >= 2 && size.width % 2 == 0 && size.width <= sim::FrameStream::kMaxWidth && size.height >= 1 &&
           size.height <= sim::FrameStream::kMaxHeight;
}

FrameSize SizeOf(GstCaps* caps) {
    int width = 0, height = 0;
    if (caps && gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
    }
    return {uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0))};
}

}  // namespace

WebcamStream::WebcamStream(sim::Firmware& firmware, std::unique_ptr<CameraControls> controls)
    : firmware_(firmware), controls_(std::move(controls)) {}

WebcamStream::~WebcamStream() { Stop(); }

bool WebcamStream::Start(const std::string& description, std::string* error) {
    {
        std::lock_guard lock(mutex_);
        failed_ = false;
    }
    pipeline_ = WebcamPipeline::Start(description, 960, 540, *this, error);
    std::lock_guard lock(mutex_);
    // A failure reported while starting stays: the next request finds the camera gone.
    running_ = pipeline_ != nullptr;
    return running_;
}

void WebcamStream::Stop() {
    pipeline_.reset();  // joins the streaming threads: no frame arrives after this
    std::lock_guard lock(mutex_);
    running_ = false;
    failed_ = true;
    if (latest_) gst_sample_unref(latest_);
    if (latestCaps_) gst_caps_unref(latestCaps_);
    latest_ = nullptr;
    latestCaps_ = nullptr;
    wake_.notify_all();
}

bool WebcamStream::Running() {
    std::lock_guard lock(mutex_);
    return running_;
}

const OfferedSizes* WebcamStream::Offered() const { return pipeline_ ? &pipeline_->Offered() : nullptr; }

void WebcamStream::OnFrame(GstSample* sample) {
    GstSample* replaced = nullptr;
    {
        std::lock_guard lock(mutex_);
        GstCaps* caps = gst_sample_get_caps(sample);
        if (caps != latestCaps_) {
            if (latestCaps_) gst_caps_unref(latestCaps_);
            latestCaps_ = caps ? gst_caps_ref(caps) : nullptr;
            latestSize_ = SizeOf(caps);
        }
        replaced = latest_;
        latest_ = sample;
        ++latestNumber_;
        wake_.notify_all();
    }
    if (replaced) gst_sample_unref(replaced);
}

void WebcamStream::OnFailure(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (running_ && !failed_) std::fprintf(stderr, "camlink: webcam stopped: %s\n", reason.c_str());
    failed_ = true;
    wake_.notify_all();
}

void WebcamStream::SetMode(uint16_t mode, uint16_t width, uint16_t height) {
    const FrameSize size{width, height};
    {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        if (mode != CAM_STREAM_STOPPED) {
            modeSize_ = size;
            modeStartNumber_ = latestNumber_;  // a started stream gives frames taken after its start
        }
        wake_.notify_all();
    }
    if (mode != CAM_STREAM_STOPPED && ValidSize(size) && pipeline_) pipeline_->SetOutputSize(width, height);
}

void WebcamStream::CancelReads() {
    std::lock_guard lock(mutex_);
    ++cancelGeneration_;
    wake_.notify_all();
}

bool WebcamStream::Gone() {
    std::lock_guard lock(mutex_);
    return failed_ && running_;
}

bool WebcamStream::FrameReady() const {
    return latest_ && latestNumber_ > deliveredNumber_ && latestNumber_ > modeStartNumber_ && latestSize_ == modeSize_;
}

bool WebcamStream::Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    std::unique_lock lock(mutex_);
    const uint64_t generation = cancelGeneration_;
    for (;;) {
        if (cancelGeneration_ != generation || failed_) return false;
        if (mode_ != CAM_STREAM_STOPPED) {
            if (!ValidSize(modeSize_)) return false;
            if (FrameReady()) break;
        }
        wake_.wait(lock);
    }
    GstSample* sample = gst_sample_ref(latest_);
    deliveredNumber_ = latestNumber_;
    const uint32_t frameBytes = modeSize_.width * modeSize_.height * 2;
    lock.unlock();

    UpdatePicture();
    GstBuffer* frame = gst_sample_get_buffer(sample);
    GstMapInfo map;
    bool ok = frame && gst_buffer_map(frame, &map, GST_MAP_READ);
    if (ok) {
        ok = map.size >= frameBytes;
        if (ok) {
            const uint32_t count = std::min(length, frameBytes);
            colour_.Apply(map.data, buffer, count);
            *transferred = count;
        }
        gst_buffer_unmap(frame, &map);
    }
    gst_sample_unref(sample);
    return ok;
}

// The firmware's picture state to the camera's controls and the frames. While the flash is armed
// the colour stays at the live picture's: there is no flash light for the flash gains to balance.
void WebcamStream::UpdatePicture() {
    sim::SceneInputs inputs = firmware_.Inputs(true);
    if (inputs.flash) {
        const double zoom = inputs.zoom;
        inputs = liveInputs_;
        inputs.zoom = zoom;
    } else {
        liveInputs_ = inputs;
    }
    const DigitalPicture picture = controls_->Apply(inputs);
    if (!pictureSet_ || !(picture == picture_)) {
        colour_.Set(picture);
        picture_ = picture;
        pictureSet_ = true;
    }
    if (picture.magnification != magnification_ || !magnificationApplied_) {
        magnification_ = picture.magnification;
        magnificationApplied_ = pipeline_ && pipeline_->SetMagnification(magnification_);
    }
}

}  // namespace camlink::webcam
