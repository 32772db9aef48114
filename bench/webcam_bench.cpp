// The webcam path (CAMLINK_DEVICE=webcam) beside the emulated camera, both at 30 frames per second
// through the exports, in one process run:
//
// - LiveFrameCpu/SCENE: process CPU time (every thread: GStreamer's, the library's reader and
//   converter, the caller) per live picture delivered at 540 x 960, over 45 pictures after a
//   warm-up, on the emulated camera and on the webcam one right after the other (which goes first
//   alternates), in 15 rounds. The webcam is a still 1280 x 720 I420 picture pushed at 30 fps by
//   imagefreeze, whose caps say its format, size and rate as a V4L2 camera's do: a camera handing
//   over decoded frames, without a test pattern drawn for each (a real v4l2src wakes once per frame
//   too, to dequeue a filled buffer). SCENE 0: the emulated camera shows its own portrait scene;
//   1: it shows the webcam's picture (image:), so that both paths carry the same frames.
//   `ratio` is the median of the rounds' own ratios (webcam over emulated), `ratio_q1` and
//   `ratio_q3` its quartiles, `ratio_of_medians` webcam over emulated of the medians `webcam_ms`
//   and `emulated_ms`; `load` the load average. Each path's CPU per picture is split by thread
//   (medians over the rounds): `_reader_ms` (the library's reader: its wait, and the emulated
//   camera's copy or the webcam's cut, turn and scale), `_convert_ms` (the library's converter),
//   `_caller_ms` (the thread calling CamGetImage), `webcam_source_ms` (GStreamer's streaming
//   thread); `_sleeps` and `_preempted` count the waits that blocked and the preemptions of all
//   threads per picture (each costs a trip through the kernel); `_one_processor` is the share of
//   rounds in which all of a path's threads last ran on one processor (threads seldom move, and
//   a hand-over between processors costs more than one on the same processor).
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
#include <numeric>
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

// What one thread role spent per live picture.
struct RoleCpu {
    double ms = 0, sleeps = 0, preempted = 0, migrations = 0;
    int processor = -1;
};

enum Role { kReader, kConverter, kCaller, kGstreamer, kOther, kRoles };

Role RoleOf(const std::string& name, const std::string& caller) {
    if (name == "camlink-reader") return kReader;
    if (name == "camlink-convert") return kConverter;
    if (name == caller) return kCaller;
    if (name.find(':') != std::string::npos) return kGstreamer;  // GStreamer's: element:pad
    return kOther;
}

struct LiveCpu {
    double total = -1;  // process CPU (ms) per picture; negative on failure
    RoleCpu roles[kRoles];

    // Whether the reader, converter, caller and (the webcam's) streaming thread all last ran on one
    // processor: threads seldom move, so a round's cost depends on where they started.
    bool OneProcessor() const {
        int seen = -1;
        for (const RoleCpu& role : roles) {
            if (role.processor < 0 || &role == &roles[kOther]) continue;
            if (seen >= 0 && role.processor != seen) return false;
            seen = role.processor;
        }
        return true;
    }
};

std::string ThisThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// CPU per live picture over count pictures after a warm-up, measured before the camera closes
// (its threads' times go with them).
LiveCpu LiveCpuPerPicture(int count) {
    LiveCpu out;
    if (CamOpen() != CAM_OK) return out;
    std::vector<unsigned char> picture(kPreviewBytes);
    int bytes = 0;
    bool ok = CamSetControlValue(52, 180, 4) == CAM_OK && StartStream(540, 960, 1);
    for (int i = 0; ok && i < 15; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const auto threadsStart = bench::ThreadStatsByName();
    const double start = ProcessCpuMs();
    for (int i = 0; ok && i < count; ++i) ok = CamGetImage(picture.data(), kPreviewBytes, &bytes) == CAM_OK;
    const double spent = ProcessCpuMs() - start;
    const auto threadsEnd = bench::ThreadStatsByName();
    CamClose();
    if (!ok) return out;
    out.total = spent / count;
    const std::string caller = ThisThreadName();
    for (const auto& [name, end] : threadsEnd) {
        const auto found = threadsStart.find(name);
        const bench::ThreadStats begin = found == threadsStart.end() ? bench::ThreadStats{} : found->second;
        RoleCpu& role = out.roles[RoleOf(name, caller)];
        role.ms += (end.ns - begin.ns) * 1e-6 / count;
        role.sleeps += (end.sleeps - begin.sleeps) / count;
        role.preempted += (end.preempted - begin.preempted) / count;
        role.migrations += (end.migrations - begin.migrations) / count;
        role.processor = end.processor;
    }
    return out;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value a quarter (0.25) or three quarters (0.75) of the way up the sorted values.
double Quantile(std::vector<double> values, double at) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(at * double(values.size() - 1) + 0.5)];
}

// Rounds of both cameras one right after the other, so that both see the same load; which goes
// first alternates, so that a load rising or falling through a round favours neither. Many short
// rounds, and the median of the rounds' own ratios: a round that other work disturbed moves the
// figure little.
void LiveFrameCpu(benchmark::State& state) {
    constexpr int kRounds = 15, kPictures = 45;
    const std::string emulatedScene = state.range(0) == 0 ? "" : ",pattern=image:" + Picture().ppm;
    std::vector<LiveCpu> simRounds, webcamRounds;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            LiveCpu simCpu, webcamCpu;
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0) {
                    setenv("CAMLINK_DEVICE", "sim", 1);
                    setenv("CAMLINK_SIM", ("fps=30" + emulatedScene).c_str(), 1);
                    simCpu = LiveCpuPerPicture(kPictures);
                } else {
                    UseWebcam(30);
                    webcamCpu = LiveCpuPerPicture(kPictures);
                }
            }
            if (simCpu.total <= 0 || webcamCpu.total <= 0) {
                state.SkipWithError("a stream failed");
                return;
            }
            simRounds.push_back(simCpu);
            webcamRounds.push_back(webcamCpu);
            ratios.push_back(webcamCpu.total / simCpu.total);
        }
    }
    auto each = [](const std::vector<LiveCpu>& rounds, auto value) {
        std::vector<double> values;
        for (const LiveCpu& r : rounds) values.push_back(value(r));
        return values;
    };
    const auto total = [](const LiveCpu& r) { return r.total; };
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["emulated_ms"] = Median(each(simRounds, total));
    state.counters["webcam_ms"] = Median(each(webcamRounds, total));
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_q1"] = Quantile(ratios, 0.25);
    state.counters["ratio_q3"] = Quantile(ratios, 0.75);
    state.counters["ratio_of_medians"] = state.counters["webcam_ms"] / state.counters["emulated_ms"];
    static const char* const kRoleNames[kRoles] = {"reader", "convert", "caller", "source", "other"};
    for (const auto& [path, rounds] : {std::pair{"emulated", &simRounds}, std::pair{"webcam", &webcamRounds}}) {
        for (int role = 0; role < kOther; ++role) {
            if (role == kGstreamer && rounds == &simRounds) continue;
            state.counters[std::string(path) + "_" + kRoleNames[role] + "_ms"] =
                Median(each(*rounds, [role](const LiveCpu& r) { return r.roles[role].ms; }));
        }
        const auto sum = [](double RoleCpu::*field) {
            return [field](const LiveCpu& r) {
                double all = 0;
                for (const RoleCpu& role : r.roles) all += role.*field;
                return all;
            };
        };
        state.counters[std::string(path) + "_sleeps"] = Median(each(*rounds, sum(&RoleCpu::sleeps)));
        state.counters[std::string(path) + "_preempted"] = Median(each(*rounds, sum(&RoleCpu::preempted)));
        const auto together = each(*rounds, [](const LiveCpu& r) { return r.OneProcessor() ? 1.0 : 0.0; });
        state.counters[std::string(path) + "_one_processor"] =
            std::accumulate(together.begin(), together.end(), 0.0) / double(together.size());
    }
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
