// The webcam path (CAMLINK_DEVICE=webcam) beside the emulated camera, both at 30 frames per second
// through the exports, in one process run:
//
// - LiveFrameCpu: process CPU time (every thread: GStreamer's, the library's reader and converter,
//   the caller) per live picture delivered at 540 x 960, over 90 pictures after a warm-up, on the
//   emulated camera (its portrait scene) and then on the webcam, in 5 rounds. The webcam's frames
//   come from a still 1280 x 720 I420 picture pushed at 30 fps (imagefreeze): the cost of a camera
//   handing over decoded frames, without a test pattern being drawn for each. `emulated_ms` and
//   `webcam_ms` are the medians over the rounds, `ratio` webcam over emulated of those medians,
//   `ratio_low` and `ratio_high` the lowest and highest ratio of one round, `load` the load average.
// - CaptureLatency/FPS: wall time from the capture request (stream stopped, capture size set, on
//   demand, CamGetImage) to the picture in the caller's buffer while the live picture ran, on a
//   source at FPS frames per second. At 1000 fps the wait for the next frame is next to nothing,
//   so that row is the conversion of one capture frame (the webcam's cut, turn and smooth scale,
//   and the library's conversion); at 30 fps it is that plus the wait for the next frame.
// - FramePass/SAMPLING/KERNEL: the thread CPU time of the webcam's own pass over one 1280 x 720
//   I420 picture (cut, turned, scaled, packed) into the live frame (SAMPLING 0: 960 x 540, nearest
//   sampling) or the capture frame (1: 1920 x 1080, bilinear), with the picture and the frame out
//   of the caches first; KERNEL 0 the plain loops, 2 AVX2, 3 AVX-512 (the live pass; the capture
//   pass runs its AVX2 form there), the numbers of CAMLINK_KERNEL's kernels.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "camlink.h"
#include "usb/webcam/frame_fit.h"
#include "usb/webcam/gst_pipeline.h"

namespace {

constexpr int kPreviewBytes = 540 * 960 * 3, kCaptureBytes = 1080 * 1920 * 3;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of the emulated camera then the webcam, one after the other, so that both see the same
// load: the medians over the rounds, their ratio, and the lowest and highest round's ratio.
void LiveFrameCpu(benchmark::State& state) {
    constexpr int kRounds = 5, kPictures = 90;
    std::vector<double> sim, webcam, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            setenv("CAMLINK_DEVICE", "sim", 1);
            setenv("CAMLINK_SIM", "fps=30", 1);
            const double simMs = LiveCpuPerPicture(kPictures);
            UseWebcam(30);
            const double webcamMs = LiveCpuPerPicture(kPictures);
            if (simMs <= 0 || webcamMs <= 0) {
                state.SkipWithError("a stream failed");
                return;
            }
            sim.push_back(simMs);
            webcam.push_back(webcamMs);
            ratios.push_back(webcamMs / simMs);
        }
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["emulated_ms"] = Median(sim);
    state.counters["webcam_ms"] = Median(webcam);
    state.counters["ratio"] = Median(webcam) / Median(sim);
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["load"] = load[0];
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

void FramePass(benchmark::State& state) {
    using camlink::webcam::FrameFit;
    constexpr int kWidth = 1280, kHeight = 720;
    std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 7 + i / kWidth * 3);
    camlink::webcam::PictureLayout picture;
    picture.y = planes.data();
    picture.u = picture.y + kWidth * kHeight;
    picture.v = picture.u + kWidth * kHeight / 4;
    picture.yStride = kWidth;
    picture.chromaStride = kWidth / 2;
    picture.width = kWidth;
    picture.height = kHeight;
    const bool capture = state.range(0) != 0;
    const auto kernel = camlink::QuarterTurnKernel(state.range(1));
    if (!camlink::QuarterTurnKernelAvailable(kernel)) {
        state.SkipWithError("this processor cannot run the kernel");
        return;
    }
    const uint32_t width = capture ? 1920 : 960, height = capture ? 1080 : 540;
    std::vector<uint8_t> frame(size_t{width} * height * 2);
    FrameFit fit(kernel);
    const auto cut = camlink::webcam::PortraitCut(kWidth, kHeight, 1);
    const auto sampling = capture ? FrameFit::Sampling::Bilinear : FrameFit::Sampling::Nearest;
    // Each pass starts with the picture and the frame out of the caches, as a camera's next picture
    // and the library's next frame buffer would be.
    std::vector<uint8_t> evict(size_t{64} << 20);
    for (auto _ : state) {
        for (size_t i = 0; i < evict.size(); i += 64) evict[i] += 1;
        benchmark::DoNotOptimize(evict.data());
        const double start = ThreadCpuMs();
        fit.Fit(picture, cut, width, height, sampling, frame.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
        state.SetIterationTime((ThreadCpuMs() - start) * 1e-3);
    }
}
BENCHMARK(FramePass)->ArgsProduct({{0, 1}, {0, 2, 3}})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
