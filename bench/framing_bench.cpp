// The framing guide's costs, on the astronaut fixture (tests/app/data) enlarged into pictures the
// station sees:
//   PhotoCheck          the photograph check of a 1080 x 1440 photograph (grey copy, face and eye
//                       search, rules), as the review runs it; wall time and the thread's CPU time
//   SceneChangeToResult the live search as the station runs it (a frame every 33 ms offered to the
//                       worker, results taken in the same tick): from the first frame of a changed
//                       scene (face in / face out) to the first result that shows the change
//                       (median and largest of 40 changes; the overlay repaints in that tick)
//   LiveSearch          one search of a half-size live frame (270 x 480), the worker's work per take
//                       before the live search followed the face
//   LiveSearchTracked   the live search of a face that moves a little from frame to frame
//   LiveStill           the live search of a picture that does not change
#include "framing/FaceDetector.h"
#include "platform/BitmapInfoHeader.h"
#include "platform/PhotoBitmap.h"
#include "settings/StationSettings.h"
#include "shell/FramingGuide.h"
#include "shell/FramingWorker.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The fixture drawn into width x height with its eyes 25 % of the width apart, the eye midpoint on
// the centre line, 60 % up from the bottom; or the backdrop alone.
QImage Picture(int width, int height, bool withFace) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(170, 180, 195));
    if (withFace) {
        const QImage face(QStringLiteral(PICTAVO_SOURCE_DIR "/tests/app/data/astronaut_face.png"));
        const double scale = 0.25 * width / 44.0;  // the fixture's eyes are 44 pixels apart
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(width / 2.0 - 105.5 * scale, 0.4 * height - 92.5 * scale, 210 * scale, 280 * scale), face);
    }
    return picture;
}

// Bottom-up blue-green-red rows, as the camera library writes them.
std::vector<uint8_t> BottomUpBgr(const QImage& picture) {
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.width()) * picture.height() * 3);
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* in = picture.constScanLine(y);
        uint8_t* out = pixels.data() + static_cast<size_t>(picture.height() - 1 - y) * picture.width() * 3;
        for (int x = 0; x < picture.width(); ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return pixels;
}

void PhotoCheck(benchmark::State& state) {
    const std::vector<uint8_t> pixels = BottomUpBgr(Picture(1080, 1440, true));
    pictavo::BitmapInfoHeader header;
    header.biWidth = 1080;
    header.biHeight = 1440;
    pictavo::PhotoBitmap photo;
    photo.MakeFromDib(header, pixels.data());
    photo.Trim(0, 0, 1080, 1440);
    const pictavo::StationSettings settings;
    pictavo::FramingGuide guide(settings);
    std::string verdict = guide.CheckPhoto(photo);  // loads the cascades once, as the first review does
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        verdict = guide.CheckPhoto(photo);
        benchmark::DoNotOptimize(verdict.data());
        wall += Ms(Clock::now() - start);
        cpu += ThreadCpuMs() - cpuStart;
    }
    if (verdict != "Framing: OK") state.SkipWithError(("unexpected verdict: " + verdict).c_str());
    state.counters["wall_ms"] = wall / state.iterations();
    state.counters["cpu_ms"] = cpu / state.iterations();
}
BENCHMARK(PhotoCheck)->Unit(benchmark::kMillisecond)->Iterations(20);

void LiveSearch(benchmark::State& state) {
    const QImage grey = Picture(270, 480, true).convertToFormat(QImage::Format_Grayscale8);
    std::string error;
    auto detector = pictavo::framing::FaceDetector::Load(&error);
    if (!detector) {
        state.SkipWithError(error.c_str());
        return;
    }
    const pictavo::framing::GreyView view{grey.constBits(), 270, 480, grey.bytesPerLine()};
    for (auto _ : state) {
        const auto finding = detector->Find(view, {0, 60, 270, 360});
        benchmark::DoNotOptimize(finding.faceCount);
    }
}
BENCHMARK(LiveSearch)->Unit(benchmark::kMillisecond);

// The live worker's search of successive frames where the face moves (two pictures a few pixels
// apart in turn): around the last face, the whole frame now and then. LiveStill: the same picture
// every time, as an emulated camera showing a photograph (or a sitter holding still) gives it.
void LiveSearchMoving(benchmark::State& state, bool moving) {
    const QImage grey = Picture(270, 480, true).convertToFormat(QImage::Format_Grayscale8);
    const QImage shifted = grey.copy(-3, -2, 270, 480);
    std::string error;
    auto detector = pictavo::framing::FaceDetector::Load(&error);
    if (!detector) {
        state.SkipWithError(error.c_str());
        return;
    }
    const pictavo::framing::GreyView views[2] = {{grey.constBits(), 270, 480, grey.bytesPerLine()},
                                                 {shifted.constBits(), 270, 480, shifted.bytesPerLine()}};
    int turn = 0;
    const int searchesBefore = detector->LiveSearches();
    for (auto _ : state) {
        const auto finding = detector->FindLive(views[moving ? turn++ % 2 : 0], {0, 60, 270, 360});
        if (finding.faceCount != 1 || !finding.eyesFound) state.SkipWithError("face or eyes lost");
    }
    state.counters["searched"] = static_cast<double>(detector->LiveSearches() - searchesBefore) / state.iterations();
}
void LiveSearchTracked(benchmark::State& state) { LiveSearchMoving(state, true); }
void LiveStill(benchmark::State& state) { LiveSearchMoving(state, false); }
BENCHMARK(LiveSearchTracked)->Unit(benchmark::kMillisecond);
BENCHMARK(LiveStill)->Unit(benchmark::kMillisecond);

void SceneChangeToResult(benchmark::State& state) {
    const std::vector<uint8_t> face = BottomUpBgr(Picture(540, 960, true));
    const std::vector<uint8_t> empty = BottomUpBgr(Picture(540, 960, false));
    pictavo::framing::FramingWorker worker(
        [](std::string* error) -> pictavo::framing::FramingWorker::Finder {
            std::shared_ptr<pictavo::framing::FaceDetector> detector = pictavo::framing::FaceDetector::Load(error);
            if (!detector) return {};
            return [detector](const auto& picture, const auto& frame) { return detector->FindLive(picture, frame); };
        },
        pictavo::FramingGuide::kSearchPeriod);
    const pictavo::framing::FrameRect frame{0, 120, 540, 720};
    std::vector<double> delays;
    for (auto _ : state) {
        for (int change = 0; change < 40; ++change) {
            const bool faceIn = change % 2 == 0;
            const std::vector<uint8_t>& shown = faceIn ? face : empty;
            // Results from before the change no longer count (they show the old scene).
            const auto changed = Clock::now();
            for (;;) {
                const auto tick = Clock::now();
                worker.Offer(shown.data(), 540, 960, frame, 1);
                const auto result = worker.TakeResult(1);
                if (result && result->offeredAt >= changed && (result->finding.faceCount > 0) == faceIn) {
                    delays.push_back(Ms(Clock::now() - changed));
                    break;
                }
                std::this_thread::sleep_until(tick + 33ms);
            }
        }
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["max_ms"] = delays.back();
}
BENCHMARK(SceneChangeToResult)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
