// A continuous preview stream through the exports against the emulated camera at full speed
// (CAMLINK_SIM fps=0): frames per second that CamGetImage delivers at 540 x 960, and the process
// CPU time spent per delivered frame (reader, converter and caller together).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "camlink.h"

namespace {

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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

void PreviewStream(benchmark::State& state) {
    if (!StartPreview()) {
        state.SkipWithError("the emulated camera's preview stream did not start");
        CamClose();
        return;
    }
    std::vector<unsigned char> frame(540 * 960 * 3);
    int64_t frames = 0, failures = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        int bytesOut = 0;
        if (CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytesOut) == CAM_OK)
            ++frames;
        else
            ++failures;
    }
    const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
    CamSetControlValue(8, 0, 2);
    CamClose();
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames ? 1000.0 * cpuSeconds / static_cast<double>(frames) : 0.0;
    state.counters["failed_calls"] = static_cast<double>(failures);
}

}  // namespace

BENCHMARK(PreviewStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
