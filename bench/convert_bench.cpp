// Converting one camera frame into the program's portrait BGR output (effective rotation 270),
// beside its yardsticks on the same frame in the same loop:
//   - libyuv's fastest route: bands of 64 source rows, each through YUY2ToARGB, ARGBRotate by 270
//     degrees and ARGBToRGB24 written straight into its place in the output;
//   - libyuv's whole-frame route (the same three calls, each over the whole frame);
//   - the memory floor: a memcpy of the raw frame's bytes plus a memset of the rest of the output,
//     so exactly the bytes a conversion must read and write.
// Counters per frame: ours_ms, banded_ms, frame_ms, floor_ms; ratio_to_banded (the goal is at most
// 1.0 for every vector kernel, 1.5 for the portable one) and ratio_to_floor.
//
// Every kernel this processor runs has its own rows, named by the kernel (CapturePortrait/avx2 and
// so on). libyuv runs at the matching level: for the SSE kernel with its AVX, AVX2 and AVX-512
// paths switched off (MaskCpuFlags), for the AVX2 kernel with its AVX-512 paths switched off, for
// the AVX-512 and the portable kernels with everything it has. The portable kernel's rows also time
// libyuv's banded route in its plain C (every processor-specific path switched off): banded_c_ms
// and ratio_to_banded_c.
// `Chosen` rows run ConvertFrame itself, with the kernel it picks (CAMLINK_KERNEL applies).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>
#include <libyuv/cpu_id.h>

#include "src/convert.h"
#include "src/convert_kernels.h"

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

// Limited-range YUV of an RGB colour (0..255 each), as a test-picture generator makes it.
struct Yuv {
    uint8_t y, u, v;
};
Yuv YuvOf(int r, int g, int b) {
    auto byte = [](double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); };
    return {byte(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            byte(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            byte(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

void PutPair(std::vector<uint8_t>& raw, int width, int row, int col, Yuv left, Yuv right) {
    uint8_t* pair = &raw[(static_cast<size_t>(row) * width + col) * 2];
    pair[0] = left.y;
    pair[1] = static_cast<uint8_t>((left.u + right.u + 1) / 2);
    pair[2] = right.y;
    pair[3] = static_cast<uint8_t>((left.v + right.v + 1) / 2);
}

// Flat colours only, like a test-picture source's colour bars: seven 75 % bars over two thirds of
// the height, a strip of blue, black, magenta, black, cyan, black, white, and a bottom band of
// dark blue, full white, violet, black and three near-black steps. Black is Y 16, U and V 128.
std::vector<uint8_t> BarsFrame(int width, int height) {
    constexpr int k75 = 191;
    const Yuv top[7] = {YuvOf(k75, k75, k75), YuvOf(k75, k75, 0), YuvOf(0, k75, k75), YuvOf(0, k75, 0),
                        YuvOf(k75, 0, k75),   YuvOf(k75, 0, 0),   YuvOf(0, 0, k75)};
    const Yuv black = YuvOf(0, 0, 0);
    const Yuv strip[7] = {top[6], black, top[4], black, top[2], black, top[0]};
    const Yuv bottom[7] = {YuvOf(0, 33, 76), YuvOf(255, 255, 255), YuvOf(50, 0, 106), black,
                           {7, 128, 128},    black,                {26, 128, 128}};
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 2);
    for (int row = 0; row < height; ++row) {
        const Yuv* bars = row < height * 2 / 3 ? top : row < height * 3 / 4 ? strip : bottom;
        for (int col = 0; col < width; col += 2) {
            const Yuv left = bars[std::min(6, col * 7 / width)], right = bars[std::min(6, (col + 1) * 7 / width)];
            PutPair(raw, width, row, col, left, right);
        }
    }
    return raw;
}

// A front-desk portrait with flat areas: a plain backdrop, a face with mild noise and a clipped
// white highlight, and dark clothes that reach black (Y 16, U and V 128) over the lower third.
std::vector<uint8_t> FlatPortraitFrame(int width, int height) {
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 2);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-3, 3);
    const Yuv backdrop{168, 138, 121}, white{235, 128, 128}, black{16, 128, 128};
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; col += 2) {
            const double dx = col - width / 2.0, dy = row - height * 0.4;
            const double radius = height / 4.0;
            Yuv pixel = backdrop;
            if (row > height * 2 / 3 && std::abs(dx) < width / 3.0) {
                pixel = black;
            } else if (dx * dx + dy * dy < radius * radius) {
                const bool highlight = dx * dx + (dy + radius / 2) * (dy + radius / 2) < radius * radius / 16;
                pixel = highlight ? white : Yuv{static_cast<uint8_t>(150 + noise(random)), 112, 152};
            }
            PutPair(raw, width, row, col, pixel, pixel);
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

enum class Scene { Textured, Noise, Bars, FlatPortrait };

std::vector<uint8_t> SceneOf(Scene scene, int width, int height) {
    switch (scene) {
        case Scene::Noise: return NoiseFrame(width, height);
        case Scene::Bars: return BarsFrame(width, height);
        case Scene::FlatPortrait: return FlatPortraitFrame(width, height);
        default: return SceneFrame(width, height);
    }
}

// How often the vector kernels' rare path runs on a frame, from the colour formula's sums in
// thousandths (a channel lands on a whole number where N % 1000 == 0): whole_px counts pixels with
// such a channel, whole_from1_px those with one from 1 up (the only ones the tables can change:
// clamping decides the rest). For the tiled kernels (AVX2 8 x 8, AVX-512 16 x 16 source rows x
// pixels) the same as tiles: tiles_whole, tiles_whole_from1, out of tiles. The AVX2 kernel checks
// every tile_whole again and rewrites only in tiles_whole_from1; the AVX-512 kernel looks at
// tiles_whole_from1 only. The lane conversion (SSE, portable) rewrites every whole_px.
void CountWholeNumbers(benchmark::State& state, const std::vector<uint8_t>& raw, int width, int height,
                       camlink::QuarterTurnKernel kernel) {
    const int tile = kernel == camlink::QuarterTurnKernel::Avx2 ? 8 : kernel == camlink::QuarterTurnKernel::Avx512 ? 16 : 0;
    const int tileColumns = tile ? width / tile : 0, tileRows = tile ? (height + tile - 1) / tile : 0;
    std::vector<uint8_t> tileFlags(static_cast<size_t>(tileColumns) * tileRows);
    double wholePixels = 0, wholeFromOnePixels = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const uint8_t* pair = &raw[(static_cast<size_t>(row) * width + (col & ~1)) * 2];
            const int y = pair[2 * (col & 1)] - 16, u = pair[1] - 128, v = pair[3] - 128;
            const int sums[3] = {1164 * y + 1596 * v, 1164 * y - 813 * v - 391 * u, 1164 * y + 2018 * u};
            uint8_t flags = 0;
            for (const int n : sums)
                if (n % 1000 == 0) flags |= n >= 1000 ? 3 : 1;
            wholePixels += flags & 1;
            wholeFromOnePixels += flags >> 1;
            // Rows come in bands of 64, a multiple of both tile sizes: tiles follow row / tile.
            if (tile && col < tileColumns * tile) tileFlags[static_cast<size_t>(row / tile) * tileColumns + col / tile] |= flags;
        }
    }
    state.counters["whole_px"] = wholePixels;
    state.counters["whole_from1_px"] = wholeFromOnePixels;
    if (!tile) return;
    state.counters["tiles"] = static_cast<double>(tileFlags.size());
    state.counters["tiles_whole"] = static_cast<double>(std::count_if(tileFlags.begin(), tileFlags.end(), [](uint8_t f) { return f & 1; }));
    state.counters["tiles_whole_from1"] = static_cast<double>(std::count_if(tileFlags.begin(), tileFlags.end(), [](uint8_t f) { return f & 2; }));
}

// The program's geometry: a readout of readoutWidth x readoutHeight turned into portrait.
camlink::FrameGeometry PortraitGeometry(int readoutWidth, int readoutHeight) {
    camlink::FrameGeometry g;
    g.pixelFormat = CAM_FORMAT_BGR24;
    g.effectiveRotation = 270;
    g.sensorModeWidth = readoutWidth;
    g.sensorModeHeight = readoutHeight;
    g.width = g.windowWidth = static_cast<uint16_t>(readoutHeight);
    g.height = g.windowHeight = static_cast<uint16_t>(readoutWidth);
    g.outputFrameBytes = readoutWidth * readoutHeight * 3;
    return g;
}

// libyuv's two routes from the same raw frame to the same portrait BGR frame.
class Libyuv {
public:
    static constexpr int kBandRows = 64;

    Libyuv(int width, int height)
        : width_(width), height_(height), frameArgb_(size_t(width) * height * 4), frameTurned_(frameArgb_.size()),
          bandArgb_(size_t(width) * kBandRows * 4), bandTurned_(bandArgb_.size()) {}

    void WholeFrame(const uint8_t* raw, uint8_t* out) {
        libyuv::YUY2ToARGB(raw, width_ * 2, frameArgb_.data(), width_ * 4, width_, height_);
        libyuv::ARGBRotate(frameArgb_.data(), width_ * 4, frameTurned_.data(), height_ * 4, width_, height_,
                           libyuv::kRotate270);
        libyuv::ARGBToRGB24(frameTurned_.data(), height_ * 4, out, height_ * 3, height_, width_);
    }

    // Source rows r0 .. r0 + rows - 1 turn into output columns r0 .. r0 + rows - 1 of every
    // output row: the turned band (width rows of `rows` pixels) is written there directly.
    void Banded(const uint8_t* raw, uint8_t* out) {
        for (int r0 = 0; r0 < height_; r0 += kBandRows) {
            const int rows = std::min(kBandRows, height_ - r0);
            libyuv::YUY2ToARGB(raw + size_t(r0) * width_ * 2, width_ * 2, bandArgb_.data(), width_ * 4, width_, rows);
            libyuv::ARGBRotate(bandArgb_.data(), width_ * 4, bandTurned_.data(), rows * 4, width_, rows,
                               libyuv::kRotate270);
            libyuv::ARGBToRGB24(bandTurned_.data(), rows * 4, out + size_t(r0) * 3, height_ * 3, rows, width_);
        }
    }

private:
    int width_, height_;
    std::vector<uint8_t> frameArgb_, frameTurned_, bandArgb_, bandTurned_;
};

// Reads the raw frame once and writes the whole output once: what no conversion can beat.
void MemoryFloor(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    std::memcpy(out.data(), raw.data(), raw.size());
    std::memset(out.data() + raw.size(), 0, out.size() - raw.size());
}

// The libyuv paths to leave on beside one of our kernels.
int LibyuvFlagsFor(camlink::QuarterTurnKernel kernel) {
    constexpr int kAvx512 = libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
                            libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                            libyuv::kCpuHasAVX512VPOPCNTDQ;
    constexpr int kAvx = libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C |
                         libyuv::kCpuHasGFNI | kAvx512;
    switch (kernel) {
        case camlink::QuarterTurnKernel::Sse: return ~kAvx;
        case camlink::QuarterTurnKernel::Avx2: return ~kAvx512;
        default: return -1;
    }
}

// The machine is shared: time spent descheduled is not the conversion's, so each step is timed by
// this thread's CPU clock (which still counts every stall on memory).
Clock::duration ThreadCpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

template <class F>
Clock::duration Timed(F&& work, const std::vector<uint8_t>& out) {
    const auto start = ThreadCpuNow();
    work();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return ThreadCpuNow() - start;
}

// Runs ours and the three yardsticks one after the other on the same frame, every iteration.
// `kernel` empty: ConvertFrame with the kernel it picks.
void ConvertPortrait(benchmark::State& state, Scene scene, std::optional<camlink::QuarterTurnKernel> kernel) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<uint8_t> raw = SceneOf(scene, width, height);
    const camlink::FrameGeometry geometry = PortraitGeometry(width, height);
    std::vector<uint8_t> ours(geometry.outputFrameBytes), banded(ours.size()), frame(ours.size()), floor(ours.size()),
        bandedC(ours.size());
    camlink::WorkBuffers work;
    Libyuv libyuv(width, height);
    libyuv::MaskCpuFlags(LibyuvFlagsFor(kernel.value_or(camlink::ActiveQuarterTurnKernel())));
    // The program's quarter turn without flags: raw row k, pixel p becomes output row p, column k.
    const camlink::RectSource source{raw.data(), raw.data() + raw.size(), static_cast<size_t>(width) * 2,
                                     static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    const camlink::PixelMap transpose{0, 1, height};
    auto convert = [&] {
        if (!kernel)
            camlink::ConvertFrame(geometry, raw.data(), static_cast<uint32_t>(raw.size()), ours.data(),
                                  static_cast<uint32_t>(ours.size()), work);
        else
            camlink::ConvertBgrAcrossRows(*kernel, source, ours.data(), transpose);
    };

    const bool portable = kernel == camlink::QuarterTurnKernel::Portable;
    Clock::duration oursTotal{}, bandedTotal{}, frameTotal{}, floorTotal{}, bandedCTotal{};
    for (auto _ : state) {
        oursTotal += Timed(convert, ours);
        bandedTotal += Timed([&] { libyuv.Banded(raw.data(), banded.data()); }, banded);
        frameTotal += Timed([&] { libyuv.WholeFrame(raw.data(), frame.data()); }, frame);
        floorTotal += Timed([&] { MemoryFloor(raw, floor); }, floor);
        if (portable) {
            libyuv::MaskCpuFlags(libyuv::kCpuInitialized);
            bandedCTotal += Timed([&] { libyuv.Banded(raw.data(), bandedC.data()); }, bandedC);
            libyuv::MaskCpuFlags(-1);
        }
    }
    libyuv::MaskCpuFlags(-1);
    auto perFrameMs = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["ours_ms"] = perFrameMs(oursTotal);
    state.counters["banded_ms"] = perFrameMs(bandedTotal);
    state.counters["frame_ms"] = perFrameMs(frameTotal);
    state.counters["floor_ms"] = perFrameMs(floorTotal);
    state.counters["ratio_to_banded"] = perFrameMs(oursTotal) / perFrameMs(bandedTotal);
    state.counters["ratio_to_floor"] = perFrameMs(oursTotal) / perFrameMs(floorTotal);
    if (portable) {
        state.counters["banded_c_ms"] = perFrameMs(bandedCTotal);
        state.counters["ratio_to_banded_c"] = perFrameMs(oursTotal) / perFrameMs(bandedCTotal);
    }
    CountWholeNumbers(state, raw, width, height, kernel.value_or(camlink::ActiveQuarterTurnKernel()));
    // The two libyuv routes must agree byte for byte, or the yardstick measures something else.
    if (banded != frame) state.SkipWithError("libyuv's banded route differs from its whole-frame route");
}

void Register(const std::string& name, Scene scene, std::optional<camlink::QuarterTurnKernel> kernel, int width,
              int height) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { ConvertPortrait(state, scene, kernel); })
        ->Args({width, height})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    Register("CapturePortrait/chosen", Scene::Textured, std::nullopt, 1920, 1080);
    Register("PreviewPortrait/chosen", Scene::Textured, std::nullopt, 960, 540);
    Register("CapturePortraitNoise/chosen", Scene::Noise, std::nullopt, 1920, 1080);
    for (const camlink::QuarterTurnKernel kernel : camlink::kQuarterTurnKernels) {
        if (!camlink::QuarterTurnKernelAvailable(kernel)) continue;
        const std::string name(camlink::QuarterTurnKernelName(kernel));
        Register("CapturePortrait/" + name, Scene::Textured, kernel, 1920, 1080);
        Register("PreviewPortrait/" + name, Scene::Textured, kernel, 960, 540);
        Register("CaptureBars/" + name, Scene::Bars, kernel, 1920, 1080);
        Register("CaptureFlatPortrait/" + name, Scene::FlatPortrait, kernel, 1920, 1080);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
