// The GStreamer pipeline of a webcam: the source, decoded (MJPEG cameras too), digitally zoomed when
// asked, its centre cut to an upright portrait, turned a quarter turn clockwise (the library turns
// it back), scaled to the stream's frame and converted to packed YUV 4:2:2, and handed over by an
// appsink. The source runs at the largest size it offers up to 1920 x 1080.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "usb/webcam/webcam_source.h"

namespace camlink::webcam {

// GStreamer is initialised once per process; false with *error when it cannot be.
bool InitialiseGstreamer(std::string* error);

// The sizes the source of description offers (its pad's caps once it is ready to run).
std::optional<OfferedSizes> ProbeSizes(const std::string& description, std::string* error);

class WebcamPipeline {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // A converted frame (the listener takes the reference), on a streaming thread.
        virtual void OnFrame(GstSample* sample) = 0;
        // The pipeline failed (the camera was unplugged, a decoder gave up); on any thread.
        virtual void OnFailure(const std::string& reason) = 0;
    };

    // Builds and starts the pipeline with frames of width x height; null with *error when the
    // source cannot start (busy, gone, a malformed description).
    static std::unique_ptr<WebcamPipeline> Start(const std::string& description, uint32_t width, uint32_t height,
                                                 Listener& listener, std::string* error);
    ~WebcamPipeline();
    WebcamPipeline(const WebcamPipeline&) = delete;
    WebcamPipeline& operator=(const WebcamPipeline&) = delete;

    const OfferedSizes& Offered() const { return offered_; }
    FrameSize SourceSize() const { return sourceSize_; }
    // The next frames come at this size.
    void SetOutputSize(uint32_t width, uint32_t height);
    // Cuts the centre 1/magnification of the picture before scaling; false while the source's size
    // is not known yet (it applies once the size is known).
    bool SetMagnification(double magnification);
    // The size of the pictures reaching the crop (from their caps, on a streaming thread).
    void SetInputSize(int width, int height);

private:
    explicit WebcamPipeline(Listener& listener) : listener_(listener) {}
    bool Build(const std::string& description, uint32_t width, uint32_t height, std::string* error);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);
    std::string FirstError();

    Listener& listener_;
    GstElement* pipeline_ = nullptr;
    GstElement* crop_ = nullptr;
    GstElement* sizeFilter_ = nullptr;
    OfferedSizes offered_;
    FrameSize sourceSize_;
    FrameSize outputSize_;

    // The crop, set from the reading thread (zoom) and a streaming thread (picture size).
    bool ApplyCrop();
    std::mutex cropMutex_;
    int inputWidth_ = 0, inputHeight_ = 0;
    double magnification_ = 1;
    int cropX_ = -1, cropY_ = -1;

    std::mutex errorMutex_;
    std::string firstError_;
};

}  // namespace camlink::webcam
