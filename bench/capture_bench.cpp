// The capture path's pixel work on the default photograph (1080 x 1440 from the 1080 x 1920
// capture frame), each beside a plain reference timed in the same loop on the same bytes:
//   PrepareAndCorrect  frame in the capture bitmap -> photograph cut, copied and corrected for a
//                      review; reference: memcpy of the photograph's bytes
//   DeliveryPixels/N   frame -> photograph ready for the encoder, delivered without a review, with
//                      no correction (0) or one (1); reference: memcpy of the photograph's bytes
//   SliderToReview     a slider move: correction from the copy + half-size review painting;
//                      reference: memcpy of the photograph's bytes
//   JpegFile           encoding and writing the fixed-name JPG at the default factor (quality 97,
//                      4:2:2) through the atomic replace; reference: libjpeg-turbo's tjCompress2
//                      of the same pixels into memory
//   BmpFile            the photograph's BMP through the atomic replace (temporary file, fsync,
//                      rename); reference: the floor, one write of the file's bytes into a new
//                      file and fsync
//   CamSaveBmp         the library's CamSaveBmpA with the same pixels (it does not sync);
//                      reference: one write of the file's bytes into a new file, no fsync
//   HundredCaptures    resident memory growth over 100 captures after the first (kB)
#include "camlink.h"
#include "capture/PhotoCapture.h"
#include "platform/PhotoFiles.h"
#include "platform/PhotoPainting.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using pictavo::PhotoCapture;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A camera-like scene: broad gradients, a disc for a face and mild noise.
void PaintScene(PhotoCapture& capture) {
    uint8_t* p = capture.CapturePixels();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int row = 0; row < pictavo::kCaptureFrameHeight; ++row)
        for (int x = 0; x < pictavo::kCaptureFrameWidth; ++x, p += 3) {
            const double dx = x - 540.0, dy = row - 960.0;
            const bool face = dx * dx + dy * dy < 360.0 * 360.0;
            const int base = face ? 170 : 60 + 120 * row / 1920;
            p[0] = static_cast<uint8_t>(std::clamp(base - 30 + noise(random), 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(base + noise(random), 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(base + (face ? 40 : 10) + noise(random), 0, 255));
        }
}

struct Station {
    Station() {
        capture.MakeCaptureBitmap(96, 96);
        PaintScene(capture);
        capture.SetPhotoSize(1080, 1440);
        capture.PreparePhoto(true);
        capture.ApplyCorrection(-3, 5);
    }
    PhotoCapture capture;
};

constexpr size_t kPhotoBytes = 1080 * 1440 * 3;

void SetCounters(benchmark::State& state, double ours, double reference, const char* referenceName) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters[referenceName] = reference / n;
    state.counters["ratio"] = ours / reference;
}

// The photograph cut from the frame and corrected, beside a memcpy of its bytes.
void PrepareLoop(benchmark::State& state, bool forReview, int8_t red, int8_t blue) {
    Station station;
    std::vector<uint8_t> copy(kPhotoBytes);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        station.capture.PreparePhoto(forReview);
        station.capture.ApplyCorrection(red, blue);
        ours += Ms(Clock::now() - start);
        start = Clock::now();
        std::memcpy(copy.data(), station.capture.CapturePixels() + 240 * 3240, kPhotoBytes);
        benchmark::ClobberMemory();
        reference += Ms(Clock::now() - start);
    }
    SetCounters(state, ours, reference, "memcpy_ms");
}

void PrepareAndCorrect(benchmark::State& state) { PrepareLoop(state, true, -3, 5); }
BENCHMARK(PrepareAndCorrect)->Unit(benchmark::kMillisecond)->UseRealTime();

// A capture delivered without its review: the photograph cut from the frame and made ready for the
// encoder, without a correction (argument 0) and with one (1).
void DeliveryPixels(benchmark::State& state) {
    const bool corrected = state.range(0) != 0;
    PrepareLoop(state, false, corrected ? -3 : 0, corrected ? 5 : 0);
}
BENCHMARK(DeliveryPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SliderToReview(benchmark::State& state) {
    Station station;
    QImage review(540, 720, QImage::Format_RGB32);
    std::vector<uint8_t> copy(kPhotoBytes);
    double ours = 0, reference = 0;
    int8_t red = -50;
    for (auto _ : state) {
        auto start = Clock::now();
        station.capture.ApplyCorrection(red, static_cast<int8_t>(-red));
        pictavo::PaintBitmap(review, station.capture.m_photoBitmap, &station.capture.m_photoRect,
                             station.capture.m_reviewRect);
        ours += Ms(Clock::now() - start);
        red = static_cast<int8_t>(red == 50 ? -50 : red + 1);
        start = Clock::now();
        std::memcpy(copy.data(), station.capture.m_photoBitmap.Row(0), kPhotoBytes);
        benchmark::ClobberMemory();
        reference += Ms(Clock::now() - start);
    }
    SetCounters(state, ours, reference, "memcpy_ms");
}
BENCHMARK(SliderToReview)->Unit(benchmark::kMillisecond)->UseRealTime();

void JpegFile(benchmark::State& state) {
    Station station;
    const auto folder = std::filesystem::temp_directory_path() / ("capture_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "Tresno USB.JPG";
    tjhandle compressor = tjInitCompress();
    unsigned long capacity = tjBufSize(1080, 1440, TJSAMP_422);
    std::vector<unsigned char> buffer(capacity);
    const auto& photo = station.capture.m_photoBitmap;
    std::FILE* nowhere = std::fopen("/dev/null", "wb");
    double ours = 0, reference = 0, encodeOnly = 0;
    long failures = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (pictavo::SaveBitmapFile(file, photo, pictavo::kFormatJpegFixedName, 24, 10) < 1) ++failures;
        ours += Ms(Clock::now() - start);
        start = Clock::now();
        if (!pictavo::WriteJpeg(nowhere, photo, pictavo::JpegQualityForFactor(10), false, 96, 96)) ++failures;
        encodeOnly += Ms(Clock::now() - start);
        start = Clock::now();
        unsigned char* out = buffer.data();
        unsigned long size = capacity;
        if (tjCompress2(compressor, photo.Row(0), 1080, 1080 * 3, 1440, TJPF_BGR, &out, &size, TJSAMP_422,
                        pictavo::JpegQualityForFactor(10), TJFLAG_NOREALLOC) != 0)
            ++failures;
        reference += Ms(Clock::now() - start);
    }
    tjDestroy(compressor);
    std::fclose(nowhere);
    SetCounters(state, ours, reference, "tjCompress2_ms");
    state.counters["encode_only_ms"] = encodeOnly / static_cast<double>(state.iterations());
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    std::filesystem::remove_all(folder);
}
BENCHMARK(JpegFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under writing a file of these bytes: create it, one write, fsync when asked, close.
bool WriteOnce(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, bool sync) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (sync) ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

std::filesystem::path BenchFolder() {
    // Beside the build, not in /tmp, which may be a memory file system where fsync costs nothing.
    const auto folder = std::filesystem::current_path() / ("capture_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void BmpFile(benchmark::State& state) {
    Station station;
    const auto folder = BenchFolder();
    const auto file = folder / "Tresno USB.BMP";
    const auto& photo = station.capture.m_photoBitmap;
    if (pictavo::SaveBitmapFile(file, photo, pictavo::kFormatBmp, 24, 0) < 1) state.SkipWithError("save failed");
    std::vector<uint8_t> bytes(std::filesystem::file_size(file), 0x5A);
    double ours = 0, reference = 0;
    long failures = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (pictavo::SaveBitmapFile(file, photo, pictavo::kFormatBmp, 24, 0) < 1) ++failures;
        ours += Ms(Clock::now() - start);
        start = Clock::now();
        if (!WriteOnce(folder / "floor.bmp", bytes, true)) ++failures;
        reference += Ms(Clock::now() - start);
    }
    SetCounters(state, ours, reference, "write_fsync_ms");
    state.counters["failures"] = static_cast<double>(failures);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BmpFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void CamSaveBmp(benchmark::State& state) {
    Station station;
    const auto folder = BenchFolder();
    const std::string file = (folder / "photo.bmp").string();
    const auto& photo = station.capture.m_photoBitmap;
    const size_t pixelBytes = static_cast<size_t>(photo.Width()) * 3 * photo.Height();
    std::array<uint8_t, 40> info{};
    info[0] = 40;
    std::vector<uint8_t> bytes(14 + info.size() + pixelBytes, 0x5A);
    double ours = 0, reference = 0;
    long failures = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (CamSaveBmpA(file.c_str(), photo.Row(0), static_cast<int>(pixelBytes), info.data(), 40) != 0) ++failures;
        ours += Ms(Clock::now() - start);
        start = Clock::now();
        if (!WriteOnce(folder / "floor.bmp", bytes, false)) ++failures;
        reference += Ms(Clock::now() - start);
    }
    SetCounters(state, ours, reference, "write_ms");
    state.counters["failures"] = static_cast<double>(failures);
    std::filesystem::remove_all(folder);
}
BENCHMARK(CamSaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void HundredCaptures(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("capture_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "Tresno USB.JPG";
    for (auto _ : state) {
        PhotoCapture capture;
        capture.MakeCaptureBitmap(96, 96);
        PaintScene(capture);
        capture.SetPhotoSize(1080, 1440);
        QImage review(540, 720, QImage::Format_RGB32);
        const auto once = [&](int i) {
            capture.PreparePhoto(true);
            capture.ApplyCorrection(static_cast<int8_t>(i % 7), static_cast<int8_t>(-(i % 5)));
            pictavo::PaintBitmap(review, capture.m_photoBitmap, &capture.m_photoRect, capture.m_reviewRect);
            pictavo::SaveBitmapFile(file, capture.m_photoBitmap, pictavo::kFormatJpegFixedName, 24, 10);
            capture.ReleaseCorrectionSource();
            capture.m_photoBitmap.Free();
        };
        once(0);
        const long afterFirst = ResidentKb();
        for (int i = 1; i <= 100; ++i) once(i);
        state.counters["rss_after_first_kB"] = static_cast<double>(afterFirst);
        state.counters["rss_growth_kB"] = static_cast<double>(ResidentKb() - afterFirst);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(HundredCaptures)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
