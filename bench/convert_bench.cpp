// Converting one camera frame into the program's portrait BGR output (effective rotation 270),
// beside libyuv doing the same work on the same frame in the same run: YUY2ToARGB, ARGBRotate by
// 270 degrees, ARGBToRGB24. The counter `ratio_to_libyuv` is our time over libyuv's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <libyuv.h>

#include "src/convert.h"
#include "src/convert_pixels.h"
#include "src/convert_rect.h"

namespace {

using Clock = std::chrono::steady_clock;

// A smooth synthetic scene with texture: broad gradients, a disc and mild noise, as a camera sees.
std::vector<uint8_t> SceneFrame(int width, int height) {
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 2);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; col += 2) {
            const double dx = col - width / 2.0, dy = row - height / 2.0;
            const bool face = dx * dx + dy * dy < (height / 3.0) * (height / 3.0);
            uint8_t* pair = &raw[(static_cast<size_t>(row) * width + col) * 2];
            const int luma = face ? 170 : 60 + 120 * row / height;
            pair[0] = static_cast<uint8_t>(std::clamp(luma + noise(random), 16, 235));
            pair[1] = static_cast<uint8_t>(face ? 110 : 128 + 40 * col / width - 20);
            pair[2] = static_cast<uint8_t>(std::clamp(luma + noise(random), 16, 235));
            pair[3] = static_cast<uint8_t>(face ? 150 : 128 - 30 * row / height + 10);
        }
    }
    return raw;
}

std::vector<uint8_t> NoiseFrame(int width, int height) {
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 2);
    std::mt19937 random(7);
    for (auto& b : raw) b = static_cast<uint8_t>(random());
    return raw;
}

// The program's geometry: a readout of readoutWidth x readoutHeight turned into portrait.
camlink::FrameGeometry PortraitGeometry(int readoutWidth, int readoutHeight) {
    camlink::FrameGeometry g;
    g.pixelFormat = camlink::kFormatBgr24;
    g.effectiveRotation = 270;
    g.sensorModeWidth = readoutWidth;
    g.sensorModeHeight = readoutHeight;
    g.width = g.windowWidth = static_cast<uint16_t>(readoutHeight);
    g.height = g.windowHeight = static_cast<uint16_t>(readoutWidth);
    g.outputFrameBytes = readoutWidth * readoutHeight * 3;
    return g;
}

enum class Kernel { Chosen, Portable };

// Runs both pipelines alternately on the same frame; reports our time per frame, libyuv's, and
// their ratio. Kernel::Portable measures the kernel that processors without AVX2 run.
void ConvertPortrait(benchmark::State& state, bool noisy, Kernel kernel) {
    const int readoutWidth = static_cast<int>(state.range(0)), readoutHeight = static_cast<int>(state.range(1));
    const std::vector<uint8_t> raw =
        noisy ? NoiseFrame(readoutWidth, readoutHeight) : SceneFrame(readoutWidth, readoutHeight);
    const camlink::FrameGeometry geometry = PortraitGeometry(readoutWidth, readoutHeight);
    std::vector<uint8_t> ours(geometry.outputFrameBytes), theirs(geometry.outputFrameBytes);
    std::vector<uint8_t> argb(static_cast<size_t>(readoutWidth) * readoutHeight * 4), turned(argb.size());
    camlink::WorkBuffers work;
    int32_t reported = 0;
    // The program's quarter turn without flags: raw row k, pixel p becomes output row p, column k.
    const camlink::RectSource source{raw.data(), raw.data() + raw.size(), static_cast<size_t>(readoutWidth) * 2,
                                     static_cast<uint32_t>(readoutWidth), static_cast<uint32_t>(readoutHeight)};
    const camlink::PixelMap transpose{0, 1, readoutHeight};

    Clock::duration oursTotal{}, theirsTotal{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (kernel == Kernel::Chosen)
            camlink::ConvertFrame(geometry, raw.data(), static_cast<uint32_t>(raw.size()), ours.data(),
                                  static_cast<uint32_t>(ours.size()), work, &reported);
        else
            camlink::detail::ConvertAcrossRows(camlink::ExactBgrWide{}, source, ours.data(), transpose);
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        libyuv::YUY2ToARGB(raw.data(), readoutWidth * 2, argb.data(), readoutWidth * 4, readoutWidth, readoutHeight);
        libyuv::ARGBRotate(argb.data(), readoutWidth * 4, turned.data(), readoutHeight * 4, readoutWidth,
                           readoutHeight, libyuv::kRotate270);
        libyuv::ARGBToRGB24(turned.data(), readoutHeight * 4, theirs.data(), readoutHeight * 3, readoutHeight,
                            readoutWidth);
        benchmark::DoNotOptimize(theirs.data());
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        oursTotal += middle - start;
        theirsTotal += end - middle;
    }
    const double oursMs = std::chrono::duration<double, std::milli>(oursTotal).count() / state.iterations();
    const double theirsMs = std::chrono::duration<double, std::milli>(theirsTotal).count() / state.iterations();
    state.counters["ours_ms"] = oursMs;
    state.counters["libyuv_ms"] = theirsMs;
    state.counters["ratio_to_libyuv"] = oursMs / theirsMs;
}

void CapturePortrait(benchmark::State& state) { ConvertPortrait(state, false, Kernel::Chosen); }
void PreviewPortrait(benchmark::State& state) { ConvertPortrait(state, false, Kernel::Chosen); }
void CapturePortraitNoise(benchmark::State& state) { ConvertPortrait(state, true, Kernel::Chosen); }
void CapturePortraitPortable(benchmark::State& state) { ConvertPortrait(state, false, Kernel::Portable); }
void PreviewPortraitPortable(benchmark::State& state) { ConvertPortrait(state, false, Kernel::Portable); }

}  // namespace

BENCHMARK(CapturePortrait)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PreviewPortrait)->Args({960, 540})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CapturePortraitNoise)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CapturePortraitPortable)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PreviewPortraitPortable)->Args({960, 540})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
