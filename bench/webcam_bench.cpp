// The webcam path (CAMLINK_DEVICE=webcam) beside the emulated camera, both at 30 frames per second
// through the exports, in one process run:
//
// - LiveFrameCpu/SCENE: process CPU time (every thread: GStreamer's, the library's reader and
//   converter, the caller) per live picture delivered at 540 x 960, over 90 pictures after a
//   warm-up, on the emulated camera and then on the webcam, in 5 rounds. The webcam is a still
//   1280 x 720 I420 picture pushed at 30 fps by imagefreeze, whose caps say its format, size and
//   rate as a V4L2 camera's do: a camera handing over decoded frames, without a test pattern drawn
//   for each (a real v4l2src wakes once per frame too, to dequeue a filled buffer). SCENE 0: the
//   emulated camera shows its own portrait scene; 1: it shows the webcam's picture (image:), so
//   that both paths carry the same frames. `emulated_ms` and `webcam_ms` are the medians over the
//   rounds, `ratio` webcam over emulated of those medians, `ratio_low` and `ratio_high` the lowest
//   and highest ratio of one round, `load` the load average. The webcam's CPU per picture is also
//   split by thread (medians): `webcam_source_ms` (GStreamer's streaming thread), `webcam_reader_ms`
//   (the library's reader: the wait, the cut, turn and scale) and `emulated_reader_ms` (the
//   emulated camera's reader: its wait and copy).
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
#include <fstream>
#include <string>
#include <vector>

#include "camlink.h"
#include "usb/webcam/frame_fit.h"
#include "thread_cpu.h"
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

constexpr int kPictureWidth = 1280, kPictureHeight = 720;

// A 1280 x 720 picture in front of the webcam, written once as raw RGB (the webcam's source reads
// it) and as a PPM file (the emulated camera's image: scene).
struct PictureFiles {
    std::string raw, ppm;
};

const PictureFiles& Picture() {
    static const PictureFiles files = [] {
        const auto dir = std::filesystem::temp_directory_path();
        PictureFiles out{(dir / "webcam-bench.rgb").string(), (dir / "webcam-bench.ppm").string()};
        std::string error;
        camlink::webcam::InitialiseGstreamer(&error);
        GstElement* writer = gst_parse_launch(("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=RGB,width=" +
                                               std::to_string(kPictureWidth) + ",height=" +
                                               std::to_string(kPictureHeight) + " ! filesink location=" + out.raw)
                                                  .c_str(),
                                              nullptr);
        gst_element_set_state(writer, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(writer);
        if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
            gst_message_unref(m);
        gst_object_unref(bus);
        gst_element_set_state(writer, GST_STATE_NULL);
        gst_object_unref(writer);
        std::ifstream raw(out.raw, std::ios::binary);
        std::ofstream ppm(out.ppm, std::ios::binary);
        ppm << "P6\n" << kPictureWidth << ' ' << kPictureHeight << "\n255\n" << raw.rdbuf();
        return out;
    }();
    return files;
}

void UseWebcam(int fps) {
    setenv("CAMLINK_DEVICE", "webcam", 1);
    const std::string width = std::to_string(kPictureWidth), height = std::to_string(kPictureHeight);
    const std::string source = "filesrc location=" + Picture().raw + " ! rawvideoparse format=rgb width=" + width +
                               " height=" + height + " ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true ! "
                               "video/x-raw,format=I420,width=" + width + ",height=" + height +
                               ",framerate=" + std::to_string(fps) + "/1";
    setenv("CAMLINK_WEBCAM", source.c_str(), 1);
}

bool StartStream(int width, int height, int mode) {
    const int settings[][2] = {{8, 0}, {31, width}, {32, height}, {33, width}, {34, height}, {13, 2}};
    for (const auto& [id, value] : settings)
        if (CamSetControlValue(unsigned(id), value, 4) != CAM_OK) return false;
    return CamSetControlValue(8, mode, 4) == CAM_OK;
}

struct LiveCpu {
    double total = -1;                   // process CPU (ms) per picture; negative on failure
    double reader = 0, gstreamer = 0;    // the library's reader, GStreamer's streaming threads
};

// CPU per live picture over count pictures after a warm-up, measured before the camera closes
// (its threads' times go with them).
LiveCpu LiveCpuPerPicture(int count) {
    LiveCpu out;
    if (CamOpen() != CAM_OK) return out;
    std::vector<unsigned char> picture(kPreviewBytes);
    int bytes = 0;
    bool ok = CamSetControlValue(52, 180, 4) == CAM_OK && StartStream(540, 960, 1);
    for (int i = 0; ok && i < 15; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const auto threadsStart = bench::ThreadCpuByName();
    const double start = ProcessCpuMs();
    for (int i = 0; ok && i < count; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const double spent = ProcessCpuMs() - start;
    const auto threadsEnd = bench::ThreadCpuByName();
    CamClose();
    if (!ok) return out;
    out.total = spent / count;
    for (const auto& [name, ns] : threadsEnd) {
        const auto before = threadsStart.find(name);
        const double ms = (ns - (before == threadsStart.end() ? 0 : before->second)) * 1e-6 / count;
        if (name == "camlink-reader")
            out.reader = ms;
        else if (name.find(':') != std::string::npos)  // GStreamer's: element:pad
            out.gstreamer += ms;
    }
    return out;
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
    const std::string emulatedScene = state.range(0) == 0 ? "" : ",pattern=image:" + Picture().ppm;
    std::vector<double> sim, webcam, ratios, source, reader, simReader;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            setenv("CAMLINK_DEVICE", "sim", 1);
            setenv("CAMLINK_SIM", ("fps=30" + emulatedScene).c_str(), 1);
            const LiveCpu simCpu = LiveCpuPerPicture(kPictures);
            UseWebcam(30);
            const LiveCpu webcamCpu = LiveCpuPerPicture(kPictures);
            if (simCpu.total <= 0 || webcamCpu.total <= 0) {
                state.SkipWithError("a stream failed");
                return;
            }
            sim.push_back(simCpu.total);
            webcam.push_back(webcamCpu.total);
            ratios.push_back(webcamCpu.total / simCpu.total);
            source.push_back(webcamCpu.gstreamer);
            reader.push_back(webcamCpu.reader);
            simReader.push_back(simCpu.reader);
        }
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["emulated_ms"] = Median(sim);
    state.counters["webcam_ms"] = Median(webcam);
    state.counters["ratio"] = Median(webcam) / Median(sim);
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["webcam_source_ms"] = Median(source);
    state.counters["webcam_reader_ms"] = Median(reader);
    state.counters["emulated_reader_ms"] = Median(simReader);
    state.counters["load"] = load[0];
}
BENCHMARK(LiveFrameCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
