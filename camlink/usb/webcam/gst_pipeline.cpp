#include "usb/webcam/gst_pipeline.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace camlink::webcam {
namespace {

constexpr GstClockTime kStartLimit = 5 * GST_SECOND;

// The YUV layouts the frame fit reads (8 bits, U and V alike).
constexpr const char* kReadLayouts[] = {"I420", "YV12", "NV12", "NV21", "Y42B", "Y444", "YUY2", "YVYU", "UYVY"};

bool ReadsLayout(const char* format) {
    if (!format) return false;
    for (const char* layout : kReadLayouts)
        if (g_str_equal(format, layout)) return true;
    return false;
}

// What comes between the source and the appsink: nothing for a camera that gives one of those
// layouts (the appsink then holds the source's caps itself); a decoder for MJPEG (what most webcams
// give at their larger sizes) or anything else that is not raw, and a conversion to YUV where the
// layout is not one of those (RGB, grey) or not known before the frames come (after a decoder, a
// source of ranges). Every element a frame passes costs the streaming thread its code brought back
// into the caches after each sleep, so a direct camera gets none.
struct Processing {
    std::string text;
    bool direct = false;  // the appsink follows the source and takes the source's caps
};

Processing ProcessingFor(GstCaps* sourceCaps) {
    std::string decoder;
    bool readable = false;
    if (!gst_caps_is_any(sourceCaps) && gst_caps_get_size(sourceCaps) > 0) {
        const GstStructure* s = gst_caps_get_structure(sourceCaps, 0);
        const char* name = gst_structure_get_name(s);
        if (g_str_equal(name, "image/jpeg"))
            decoder = "jpegdec ! ";
        else if (!g_str_equal(name, "video/x-raw"))
            decoder = "decodebin ! ";
        else
            readable = ReadsLayout(gst_structure_get_string(s, "format"));
    }
    // The frames are handed over as they are: the reader cuts, turns and scales those it reads.
    const std::string sink = "appsink name=frames sync=false max-buffers=1 drop=true enable-last-sample=false";
    if (decoder.empty() && readable) return {sink, true};
    std::string caps = "video/x-raw,format={";
    for (const char* layout : kReadLayouts) caps += std::string(layout) + ",";
    caps.back() = '}';
    return {"capsfilter name=source-caps ! " + decoder + (readable ? "" : "videoconvert ! ") + sink + " caps=" + caps,
            false};
}

template <typename T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* pointer = nullptr) : p(pointer) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};
void UnrefObject(void* object) { gst_object_unref(object); }
using OwnedCaps = Owned<GstCaps, gst_caps_unref>;
using OwnedError = Owned<GError, g_error_free>;
struct OwnedObject {
    gpointer p;
    explicit OwnedObject(gpointer pointer) : p(pointer) {}
    ~OwnedObject() {
        if (p) UnrefObject(p);
    }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
};

void CollectInts(const GValue* value, std::vector<int>& fixed, std::optional<int>& rangeMax) {
    if (!value) return;
    if (G_VALUE_HOLDS_INT(value)) {
        fixed.push_back(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        rangeMax = std::max(rangeMax.value_or(0), gst_value_get_int_range_max(value));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            CollectInts(gst_value_list_get_value(value, i), fixed, rangeMax);
    }
}

// Frames per second a structure offers at most; 0 when it does not say (or any rate).
double MaxRate(const GValue* value) {
    if (!value) return 0;
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        const int d = gst_value_get_fraction_denominator(value);
        return d ? double(gst_value_get_fraction_numerator(value)) / d : 0;
    }
    if (GST_VALUE_HOLDS_LIST(value)) {
        double best = 0;
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            best = std::max(best, MaxRate(gst_value_list_get_value(value, i)));
        return best;
    }
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const double best = MaxRate(gst_value_get_fraction_range_max(value));
        return best > 1000 ? 0 : best;
    }
    return 0;
}

struct StructureSizes {
    std::vector<FrameSize> sizes;
    std::optional<FrameSize> rangeMaximum;
};

StructureSizes SizesOf(const GstStructure* s) {
    std::vector<int> widths, heights;
    std::optional<int> widthMax, heightMax;
    CollectInts(gst_structure_get_value(s, "width"), widths, widthMax);
    CollectInts(gst_structure_get_value(s, "height"), heights, heightMax);
    StructureSizes out;
    for (int w : widths)
        for (int h : heights)
            if (w > 0 && h > 0) out.sizes.push_back({uint32_t(w), uint32_t(h)});
    if (widthMax || heightMax) {
        const int w = widthMax.value_or(widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end()));
        const int h = heightMax.value_or(heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end()));
        if (w > 0 && h > 0) out.rangeMaximum = FrameSize{uint32_t(w), uint32_t(h)};
    }
    return out;
}

bool IsPicture(const GstStructure* s) {
    const char* name = gst_structure_get_name(s);
    return g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
}

OfferedSizes Offer(GstCaps* caps) {
    OfferedSizes offered;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!IsPicture(s)) continue;
        StructureSizes sizes = SizesOf(s);
        offered.sizes.insert(offered.sizes.end(), sizes.sizes.begin(), sizes.sizes.end());
        if (sizes.rangeMaximum)
            offered.rangeMaximum = std::max(offered.rangeMaximum.value_or(FrameSize{}), *sizes.rangeMaximum);
    }
    std::sort(offered.sizes.begin(), offered.sizes.end());
    offered.sizes.erase(std::unique(offered.sizes.begin(), offered.sizes.end()), offered.sizes.end());
    return offered;
}

uint64_t Area(FrameSize s) { return uint64_t{s.width} * s.height; }
bool Fits(FrameSize s) { return s.width <= kLargestUsed.width && s.height <= kLargestUsed.height; }

// The largest fixed size up to 1920 x 1080; a camera with only larger sizes runs at its smallest.
// None for a source of ranges only: it is kept within 1920 x 1080 and settles its size itself.
std::optional<FrameSize> ChooseSourceSize(const OfferedSizes& offered) {
    std::optional<FrameSize> best;
    for (FrameSize s : offered.sizes)
        if (Fits(s) && (!best || Area(s) > Area(*best))) best = s;
    if (best || offered.rangeMaximum) return best;
    if (!offered.sizes.empty()) return offered.sizes.front();
    return std::nullopt;
}

bool Offers(const GstStructure* s, FrameSize size) {
    StructureSizes sizes = SizesOf(s);
    if (std::find(sizes.sizes.begin(), sizes.sizes.end(), size) != sizes.sizes.end()) return true;
    return sizes.rangeMaximum && size.width <= sizes.rangeMaximum->width && size.height <= sizes.rangeMaximum->height;
}

// The source's caps at that size: the kind (and format) that offers the highest frame rate there.
GstCaps* SourceCaps(GstCaps* offeredCaps, FrameSize size) {
    const GstStructure* best = nullptr;
    double bestRate = -1;
    for (guint i = 0; i < gst_caps_get_size(offeredCaps); ++i) {
        const GstStructure* s = gst_caps_get_structure(offeredCaps, i);
        if (!IsPicture(s) || !Offers(s, size)) continue;
        const double rate = MaxRate(gst_structure_get_value(s, "framerate"));
        if (rate > bestRate) best = s, bestRate = rate;
    }
    if (!best) return gst_caps_new_any();
    GstCaps* caps = gst_caps_new_simple(gst_structure_get_name(best), "width", G_TYPE_INT, int(size.width), "height",
                                        G_TYPE_INT, int(size.height), nullptr);
    if (const char* format = gst_structure_get_string(best, "format"))
        gst_caps_set_simple(caps, "format", G_TYPE_STRING, format, nullptr);
    if (bestRate > 0) {
        int n = 0, d = 1;
        gst_util_double_to_fraction(bestRate, &n, &d);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
    }
    return caps;
}

// A source of ranges: its own kinds, no larger than 1920 x 1080.
GstCaps* WithinLargest(GstCaps* offeredCaps) {
    GstCaps* limit = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(offeredCaps); ++i) {
        const GstStructure* s = gst_caps_get_structure(offeredCaps, i);
        if (!IsPicture(s)) continue;
        gst_caps_append_structure(limit, gst_structure_new(gst_structure_get_name(s), "width", GST_TYPE_INT_RANGE, 1,
                                                           int(kLargestUsed.width), "height", GST_TYPE_INT_RANGE, 1,
                                                           int(kLargestUsed.height), nullptr));
    }
    if (gst_caps_is_empty(limit)) {
        gst_caps_unref(limit);
        return gst_caps_new_any();
    }
    return gst_caps_simplify(limit);
}

std::string ErrorText(GError* error, const char* what) {
    return std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
}

// Caps at the end of a description ("... ! video/x-raw,width=640") only parse between two
// elements: the probe puts a pass-through element after the description.
std::string WithEnd(const std::string& description) {
    return description + " ! identity name=source-end signal-handoffs=false";
}

std::string FirstBusError(GstElement* pipeline) {
    OwnedObject bus(gst_element_get_bus(pipeline));
    GstMessage* message = gst_bus_pop_filtered(GST_BUS(bus.p), GST_MESSAGE_ERROR);
    if (!message) return "refused";
    GError* raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    OwnedError error(raw);
    std::string text = error.p && error.p->message ? error.p->message : "refused";
    if (GST_MESSAGE_SRC(message)) text += std::string(" (") + GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) + ")";
    gst_message_unref(message);
    return text;
}

// What the source of the description offers, asked of it once it is ready to run (a device is
// open then); the source is closed again afterwards. Null with *error when it cannot get ready.
GstCaps* ProbeCaps(const std::string& description, std::string* error) {
    GError* raw = nullptr;
    GstElement* source = gst_parse_bin_from_description(WithEnd(description).c_str(), TRUE, &raw);
    OwnedError parseError(raw);
    if (!source) {
        *error = ErrorText(parseError.p, "the source description cannot be used");
        return nullptr;
    }
    OwnedObject pipeline(gst_pipeline_new("webcam-probe"));
    gst_bin_add(GST_BIN(pipeline.p), source);
    GstCaps* caps = nullptr;
    if (gst_element_set_state(GST_ELEMENT(pipeline.p), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        *error = "the camera cannot start: " + FirstBusError(GST_ELEMENT(pipeline.p));
    } else if (OwnedObject pad(gst_element_get_static_pad(source, "src")); !pad.p) {
        *error = "the source description has no free video pad";
    } else {
        caps = gst_pad_query_caps(GST_PAD(pad.p), nullptr);
    }
    gst_element_set_state(GST_ELEMENT(pipeline.p), GST_STATE_NULL);
    return caps;
}

}  // namespace

bool InitialiseGstreamer(std::string* error) {
    static std::once_flag once;
    static bool ok = false;
    static std::string failure;
    std::call_once(once, [] {
        GError* raw = nullptr;
        ok = gst_init_check(nullptr, nullptr, &raw);
        OwnedError initError(raw);
        if (!ok) failure = ErrorText(initError.p, "GStreamer cannot start");
    });
    if (!ok) *error = failure;
    return ok;
}

std::optional<OfferedSizes> ProbeSizes(const std::string& description, std::string* error) {
    if (!InitialiseGstreamer(error)) return std::nullopt;
    OwnedCaps caps(ProbeCaps(description, error));
    if (!caps.p) return std::nullopt;
    return Offer(caps.p);
}

std::unique_ptr<WebcamPipeline> WebcamPipeline::Start(const std::string& description, Listener& listener,
                                                      std::string* error) {
    if (!InitialiseGstreamer(error)) return nullptr;
    std::unique_ptr<WebcamPipeline> pipeline(new WebcamPipeline(listener));
    if (!pipeline->Build(description, error)) return nullptr;
    return pipeline;
}

bool WebcamPipeline::Build(const std::string& description, std::string* error) {
    OwnedCaps offeredCaps(ProbeCaps(description, error));
    if (!offeredCaps.p) return false;
    offered_ = Offer(offeredCaps.p);
    // A source that tells its size only once it runs (a picture file) runs at that size.
    const std::optional<FrameSize> size = ChooseSourceSize(offered_);
    if (size) sourceSize_ = *size;
    OwnedCaps sourceCaps(size ? SourceCaps(offeredCaps.p, *size) : WithinLargest(offeredCaps.p));

    GError* raw = nullptr;
    // The processing's first element ends the description, so caps there still parse.
    const Processing processing = ProcessingFor(sourceCaps.p);
    GstElement* pipeline = gst_parse_launch((description + " ! " + processing.text).c_str(), &raw);
    OwnedError parseError(raw);
    if (!pipeline || parseError.p) {
        if (pipeline) gst_object_unref(pipeline);
        *error = ErrorText(parseError.p, "the webcam's pipeline cannot be built");
        return false;
    }
    pipeline_ = pipeline;
    {
        OwnedObject bus(gst_element_get_bus(pipeline_));
        gst_bus_set_sync_handler(GST_BUS(bus.p), &WebcamPipeline::OnBusMessage, this, nullptr);
    }
    OwnedObject sink(gst_bin_get_by_name(GST_BIN(pipeline_), "frames"));
    OwnedObject sourceFilter(processing.direct ? nullptr : gst_bin_get_by_name(GST_BIN(pipeline_), "source-caps"));
    if (!sink.p || (!processing.direct && !sourceFilter.p)) {
        *error = "the source description names an element as the webcam's own";
        return false;
    }
    g_object_set(processing.direct ? sink.p : sourceFilter.p, "caps", sourceCaps.p, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &WebcamPipeline::OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.p), &callbacks, this, nullptr);

    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    if (gst_element_get_state(pipeline_, nullptr, nullptr, kStartLimit) == GST_STATE_CHANGE_FAILURE) {
        const std::string reason = FirstError();
        *error = "the camera cannot start: " + (reason.empty() ? std::string("refused") : reason);
        return false;
    }
    return true;
}

WebcamPipeline::~WebcamPipeline() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    OwnedObject bus(gst_element_get_bus(pipeline_));
    gst_bus_set_sync_handler(GST_BUS(bus.p), nullptr, nullptr, nullptr);
    gst_object_unref(pipeline_);
}

std::string WebcamPipeline::FirstError() {
    std::lock_guard lock(errorMutex_);
    return firstError_;
}

GstBusSyncReply WebcamPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<WebcamPipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &raw, &debug);
        OwnedError error(raw);
        g_free(debug);
        std::string reason = error.p && error.p->message ? error.p->message : "unknown error";
        if (GST_MESSAGE_SRC(message)) reason += std::string(" (") + GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) + ")";
        {
            std::lock_guard lock(self->errorMutex_);
            if (self->firstError_.empty()) self->firstError_ = reason;
        }
        self->listener_.OnFailure(reason);
    }
    // Nobody pops the bus: every message ends here.
    return GST_BUS_DROP;
}

GstFlowReturn WebcamPipeline::OnNewSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_try_pull_sample(sink, 0);
    if (sample) static_cast<WebcamPipeline*>(data)->listener_.OnFrame(sample);
    return GST_FLOW_OK;
}

}  // namespace camlink::webcam
