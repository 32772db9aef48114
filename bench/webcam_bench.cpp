// The webcam path (CAMLINK_DEVICE=webcam) beside the emulated camera, both at 30 frames per second
// through the exports, in one process run:
//
// - LiveFrameCpu: process CPU time (every thread: GStreamer's, the library's reader and converter,
//   the caller) per live picture delivered at 540 x 960, over 90 pictures after a warm-up, first
//   on the emulated camera (its portrait scene), then on the webcam. The webcam's frames come from
//   a still 1280 x 720 picture pushed at 30 fps (imagefreeze): the cost of a camera handing over
//   decoded frames, without a test pattern being drawn for each. `ratio` is webcam over emulated.
// - CaptureLatency/FPS: wall time from the capture request (stream stopped, capture size set, on
//   demand, CamGetImage) to the picture in the caller's buffer while the live picture ran, on a
//   source at FPS frames per second. At 1000 fps the wait for the next frame is next to nothing,
//   so that row is the conversion of one capture frame (GStreamer's cut, scale and turn, and the
//   library's); at 30 fps it is that plus the wait for the next frame.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "camlink.h"
#include "usb/webcam/gst_pipeline.h"

namespace {

constexpr int kPreviewBytes = 540 * 960 * 3, kCaptureBytes = 1080 * 1920 * 3;

double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// A 1280 x 720 picture in front of the webcam, written once.
const std::string& Picture() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "webcam-bench.png").string();
        std::string error;
        camlink::webcam::InitialiseGstreamer(&error);
        GstElement* writer = gst_parse_launch(("videotestsrc num-buffers=1 pattern=smpte ! "
                                               "video/x-raw,width=1280,height=720 ! pngenc ! filesink location=" +
                                               file).c_str(),
                                              nullptr);
        gst_element_set_state(writer, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(writer);
        if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
            gst_message_unref(m);
        gst_object_unref(bus);
        gst_element_set_state(writer, GST_STATE_NULL);
        gst_object_unref(writer);
        return file;
    }();
    return path;
}

void UseWebcam(int fps) {
    setenv("CAMLINK_DEVICE", "webcam", 1);
    const std::string source = "filesrc location=" + Picture() +
                               " ! decodebin ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true ! " +
                               "video/x-raw,framerate=" + std::to_string(fps) + "/1";
    setenv("CAMLINK_WEBCAM", source.c_str(), 1);
}

bool StartStream(int width, int height, int mode) {
    const int settings[][2] = {{8, 0}, {31, width}, {32, height}, {33, width}, {34, height}, {13, 2}};
    for (const auto& [id, value] : settings)
        if (CamSetControlValue(unsigned(id), value, 4) != CAM_OK) return false;
    return CamSetControlValue(8, mode, 4) == CAM_OK;
}

// Process CPU (ms) per live picture over count pictures after a warm-up; negative on failure.
double LiveCpuPerPicture(int count) {
    if (CamOpen() != CAM_OK) return -1;
    std::vector<unsigned char> picture(kPreviewBytes);
    int bytes = 0;
    bool ok = CamSetControlValue(52, 180, 4) == CAM_OK && StartStream(540, 960, 1);
    for (int i = 0; ok && i < 15; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const double start = ProcessCpuMs();
    for (int i = 0; ok && i < count; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const double spent = ProcessCpuMs() - start;
    CamClose();
    return ok ? spent / count : -1;
}

void LiveFrameCpu(benchmark::State& state) {
    double sim = 0, webcam = 0;
    for (auto _ : state) {
        setenv("CAMLINK_DEVICE", "sim", 1);
        setenv("CAMLINK_SIM", "fps=30", 1);
        sim = LiveCpuPerPicture(90);
        UseWebcam(30);
        webcam = LiveCpuPerPicture(90);
        if (sim <= 0 || webcam <= 0) state.SkipWithError("a stream failed");
    }
    state.counters["emulated_ms"] = sim;
    state.counters["webcam_ms"] = webcam;
    state.counters["ratio"] = webcam / sim;
}
BENCHMARK(LiveFrameCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void CaptureLatency(benchmark::State& state) {
    UseWebcam(int(state.range(0)));
    if (CamOpen() != CAM_OK || CamSetControlValue(52, 180, 4) != CAM_OK) {
        state.SkipWithError("no webcam");
        return;
    }
    std::vector<unsigned char> picture(kCaptureBytes);
    int bytes = 0;
    for (auto _ : state) {
        bool ok = StartStream(540, 960, 1);
        for (int i = 0; ok && i < 5; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
        const auto start = std::chrono::steady_clock::now();
        ok = ok && StartStream(1080, 1920, 2) && CamGetImage(picture.data(), kCaptureBytes, &bytes) == CAM_OK;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) state.SkipWithError("capture failed");
    }
    CamClose();
}
BENCHMARK(CaptureLatency)->Arg(30)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
