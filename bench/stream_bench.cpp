// A continuous preview stream through the exports against the emulated camera at full speed
// (CAMLINK_SIM fps=0): frames per second that CamGetImage delivers at 540 x 960, the process CPU
// time spent per delivered frame (reader, converter and caller together), and, as its yardstick in
// the same run, the CPU time of the conversion alone (ConvertFrame on a frame of the same geometry,
// median of repeated runs before and after the stream). The process time is also given per thread:
// the reader's includes the emulated camera producing each frame into the read's buffer (a copy of
// the raw frame), which a real camera's USB controller does without the processor.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camlink.h"
#include "src/convert.h"
#include "thread_cpu.h"

namespace {

constexpr int kReadoutWidth = 960, kReadoutHeight = 540;

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

bool StartPreview() {
    setenv("CAMLINK_DEVICE", "sim", 1);
    setenv("CAMLINK_SIM", "fps=0", 0);  // a caller's own knobs (pattern ...) take precedence
    if (CamOpen() != CAM_OK) return false;
    CamSetControlValue(25, 1, 2);
    const int settings[][2] = {{52, 180}, {13, 2}, {31, 540}, {32, 960}, {33, 540}, {34, 960}, {2, 0}, {3, 0}};
    for (const auto& [id, value] : settings) CamSetControlValue(static_cast<unsigned>(id), value, 2);
    return CamSetControlValue(8, 1, 2) == CAM_OK;
}

// CPU time (ms) of single conversions of the preview: the program's geometry on a smooth frame.
void TimeConversions(std::vector<double>& times, int count) {
    camlink::FrameGeometry g;
    g.pixelFormat = CAM_FORMAT_BGR24;
    g.effectiveRotation = 270;
    g.sensorModeWidth = kReadoutWidth;
    g.sensorModeHeight = kReadoutHeight;
    g.width = g.windowWidth = kReadoutHeight;
    g.height = g.windowHeight = kReadoutWidth;
    g.outputFrameBytes = kReadoutWidth * kReadoutHeight * 3;
    std::vector<uint8_t> raw(size_t{kReadoutWidth} * kReadoutHeight * 2), out(g.outputFrameBytes);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 2 ? 100 + i / 7919 % 60 : 40 + i % 180);
    camlink::WorkBuffers work;
    for (int i = 0; i < count; ++i) {
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        camlink::ConvertFrame(g, raw.data(), static_cast<uint32_t>(raw.size()), out.data(),
                              static_cast<uint32_t>(out.size()), work);
        benchmark::DoNotOptimize(out.data());
        times.push_back(1000.0 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start));
    }
}

void PreviewStream(benchmark::State& state) {
    std::vector<double> conversions;
    TimeConversions(conversions, 200);
    if (!StartPreview()) {
        state.SkipWithError("the emulated camera's preview stream did not start");
        CamClose();
        return;
    }
    std::vector<unsigned char> frame(size_t{kReadoutWidth} * kReadoutHeight * 3);
    int64_t frames = 0, failures = 0;
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const long switchesStart = VoluntarySwitches();
    const auto threadsStart = bench::ThreadCpuByName();
    for (auto _ : state) {
        int bytesOut = 0;
        if (CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytesOut) == CAM_OK)
            ++frames;
        else
            ++failures;
    }
    const double cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const long switches = VoluntarySwitches() - switchesStart;
    const auto threadsEnd = bench::ThreadCpuByName();
    CamSetControlValue(8, 0, 2);
    CamClose();
    TimeConversions(conversions, 200);
    std::nth_element(conversions.begin(), conversions.begin() + conversions.size() / 2, conversions.end());
    const double conversionMs = conversions[conversions.size() / 2];
    const double cpuMsPerFrame = frames ? 1000.0 * cpuSeconds / static_cast<double>(frames) : 0.0;
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = cpuMsPerFrame;
    state.counters["conversion_ms"] = conversionMs;
    state.counters["ratio_to_conversion"] = cpuMsPerFrame / conversionMs;
    // Every time a thread of the process went to sleep waiting (and was woken again).
    state.counters["waits_per_frame"] = frames ? static_cast<double>(switches) / static_cast<double>(frames) : 0.0;
    state.counters["failed_calls"] = static_cast<double>(failures);
    // The worker threads are named by the library; every other thread is the caller's.
    auto perFrame = [&](const std::string& name) {
        auto at = [&](const std::map<std::string, double>& m) { return m.count(name) ? m.at(name) : 0.0; };
        return frames ? (at(threadsEnd) - at(threadsStart)) * 1e-6 / static_cast<double>(frames) : 0.0;
    };
    const double readerMs = perFrame("camlink-reader"), converterMs = perFrame("camlink-convert");
    state.counters["reader_ms_per_frame"] = readerMs;
    state.counters["converter_ms_per_frame"] = converterMs;
    state.counters["caller_ms_per_frame"] = cpuMsPerFrame - readerMs - converterMs;
}

// The floor under the stream's own cost on this machine: three threads that pass one turn around
// as the stream does per delivered frame (the caller asks the converter, the converter lets the
// reader read, the picture goes back to the caller), each sleeping on a condition variable until
// its turn comes. The converter's turn spins for the argument's microseconds (a conversion is
// about 250), so that the other threads sleep as long as they do in the stream; nothing else works.
// `overhead_ms_per_round` is the process CPU time per round beyond that spin.
void ThreeThreadHandoff(benchmark::State& state) {
    const auto work = std::chrono::microseconds(state.range(0));
    std::mutex mutex;
    std::condition_variable wake[3];
    int turn = 0;
    bool quit = false;
    auto passOn = [&](std::unique_lock<std::mutex>& lock, int me) {
        wake[me].wait(lock, [&] { return turn == me || quit; });
        if (quit) return false;
        if (me == 1) {
            lock.unlock();
            for (const auto end = std::chrono::steady_clock::now() + work; std::chrono::steady_clock::now() < end;) {
            }
            lock.lock();
        }
        turn = (me + 1) % 3;
        wake[turn].notify_one();
        return true;
    };
    auto worker = [&](int me) {
        std::unique_lock lock(mutex);
        while (passOn(lock, me)) {
        }
    };
    std::thread converter(worker, 1), reader(worker, 2);
    int64_t rounds = 0;
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        passOn(lock, 0);
        ++rounds;
    }
    const double cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    {
        std::lock_guard lock(mutex);
        quit = true;
        for (auto& w : wake) w.notify_all();
    }
    converter.join();
    reader.join();
    const double cpuMs = rounds ? 1000.0 * cpuSeconds / static_cast<double>(rounds) : 0.0;
    state.counters["overhead_ms_per_round"] = cpuMs - static_cast<double>(state.range(0)) / 1000.0;
}

}  // namespace

BENCHMARK(PreviewStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(ThreeThreadHandoff)->Arg(0)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
