// The GStreamer pipeline of a webcam: the source, decoded (MJPEG cameras too) and handed over by an
// appsink in its own YUV layout and size (frame_fit.h makes the stream's frames of them). The
// source runs at the largest size it offers up to 1920 x 1080.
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
        // A decoded frame (the listener takes the reference), on a streaming thread.
        virtual void OnFrame(GstSample* sample) = 0;
        // The pipeline failed (the camera was unplugged, a decoder gave up); on any thread.
        virtual void OnFailure(const std::string& reason) = 0;
    };

    // Builds and starts the pipeline; null with *error when the source cannot start (busy, gone, a
    // malformed description).
    static std::unique_ptr<WebcamPipeline> Start(const std::string& description, Listener& listener,
                                                 std::string* error);
    ~WebcamPipeline();
    WebcamPipeline(const WebcamPipeline&) = delete;
    WebcamPipeline& operator=(const WebcamPipeline&) = delete;

    const OfferedSizes& Offered() const { return offered_; }
    FrameSize SourceSize() const { return sourceSize_; }

private:
    explicit WebcamPipeline(Listener& listener) : listener_(listener) {}
    bool Build(const std::string& description, std::string* error);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);
    std::string FirstError();

    Listener& listener_;
    GstElement* pipeline_ = nullptr;
    OfferedSizes offered_;
    FrameSize sourceSize_;

    std::mutex errorMutex_;
    std::string firstError_;
};

}  // namespace camlink::webcam
