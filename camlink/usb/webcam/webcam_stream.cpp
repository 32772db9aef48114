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

// Where the samples of a mapped picture are; false for a layout the frame fit does not read.
bool LayoutOf(const GstVideoFrame& frame, PictureLayout* layout) {
    const GstVideoFormatInfo* format = frame.info.finfo;
    if (!GST_VIDEO_FORMAT_INFO_IS_YUV(format) || GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format) != 3 ||
        GST_VIDEO_FORMAT_INFO_BITS(format) != 8 || GST_VIDEO_FORMAT_INFO_W_SUB(format, 1) != GST_VIDEO_FORMAT_INFO_W_SUB(format, 2) ||
        GST_VIDEO_FORMAT_INFO_H_SUB(format, 1) != GST_VIDEO_FORMAT_INFO_H_SUB(format, 2) ||
        GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1) != GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2) ||
        GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 1) != GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 2))
        return false;
    layout->y = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0));
    layout->u = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 1));
    layout->v = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2));
    layout->yStride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0);
    layout->chromaStride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1);
    layout->yStep = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
    layout->chromaStep = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 1);
    layout->chromaXShift = GST_VIDEO_FORMAT_INFO_W_SUB(format, 1);
    layout->chromaYShift = GST_VIDEO_FORMAT_INFO_H_SUB(format, 1);
    layout->width = GST_VIDEO_FRAME_WIDTH(&frame);
    layout->height = GST_VIDEO_FRAME_HEIGHT(&frame);
    return layout->width > 0 && layout->height > 0;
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
    pipeline_ = WebcamPipeline::Start(description, *this, error);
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
            latestUsable_ = caps && gst_video_info_from_caps(&latestInfo_, caps);
        }
        replaced = latest_;
        latest_ = sample;
        ++latestNumber_;
    }
    // Woken after the lock is free, the reader takes the frame without waiting for the lock.
    wake_.notify_all();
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
    return latest_ && latestUsable_ && latestNumber_ > deliveredNumber_ && latestNumber_ > modeStartNumber_;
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
    const GstVideoInfo info = latestInfo_;
    const uint16_t mode = mode_;
    const FrameSize size = modeSize_;
    deliveredNumber_ = latestNumber_;
    lock.unlock();

    const uint32_t count = std::min(length, size.width * size.height * 2);
    UpdatePicture();
    const bool ok = FitFrame(sample, info, mode, size, buffer, count);
    gst_sample_unref(sample);
    if (ok) *transferred = count;
    return ok;
}

// The picture of the sample made into the first bytes of the mode's frame, with the colour the
// camera could not give it. An on-demand frame is a photograph: sampled smoothly (its one pass
// costs a few milliseconds); the live stream's frames take the nearest picture pixel.
bool WebcamStream::FitFrame(GstSample* sample, const GstVideoInfo& info, uint16_t mode, FrameSize size,
                            uint8_t* buffer, uint32_t bytes) {
    GstBuffer* pixels = gst_sample_get_buffer(sample);
    GstVideoInfo mapped = info;
    GstVideoFrame frame;
    if (!pixels || !gst_video_frame_map(&frame, &mapped, pixels, GST_MAP_READ)) return false;
    PictureLayout layout;
    const bool ok = LayoutOf(frame, &layout);
    if (ok) {
        const auto sampling = mode == CAM_STREAM_ON_DEMAND ? FrameFit::Sampling::Bilinear : FrameFit::Sampling::Nearest;
        fit_.Fit(layout, PortraitCut(layout.width, layout.height, picture_.magnification), size.width, size.height,
                 sampling, buffer, bytes);
        colour_.Apply(buffer, buffer, bytes);
    }
    gst_video_frame_unmap(&frame);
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
}

}  // namespace camlink::webcam
