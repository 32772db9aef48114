// The live picture's face search off the user-interface thread: what it takes, what it hands
// back, what it drops, and how it stops.
#include "shell/FramingWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace pictavo::framing {
namespace {

using namespace std::chrono_literals;

// A bottom-up blue-green-red picture, every pixel (b, g, r).
std::vector<uint8_t> Picture(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
    }
    return pixels;
}

// Polls up to 500 times, 10 ms apart, so a search that delivers nothing ends in an empty optional
// after about 5 s rather than a hang. Taking a result consumes it, so the caller holds the one
// copy.
std::optional<FramingWorker::Result> WaitForResult(FramingWorker& worker, uint64_t epoch) {
    for (int i = 0; i < 500; ++i) {
        if (auto result = worker.TakeResult(epoch)) return result;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// A finder that reports what it was given: the frame, and the picture's first pixel as the face
// count.
FramingWorker::MakeFinder Echo(std::atomic<int>* calls = nullptr) {
    // The counter is captured as a pointer and raised inside the search, so a test has to declare
    // it before the worker for it to outlive the worker.
    return [calls](std::string*) -> FramingWorker::Finder {
        return [calls](const GreyView& picture, const FrameRect& frame) {
            if (calls) ++*calls;
            FaceFinding f;
            f.frameWidth = frame.width;
            f.frameHeight = frame.height;
            // The frame's corner and the picture's size travel in the face fields, which lets a
            // test read back the geometry the finder saw after halving.
            f.faceLeft = frame.x;
            f.faceTop = frame.y;
            f.faceCount = picture.pixels[0];
            f.faceWidth = picture.width;
            f.faceHeight = picture.height;
            return f;
        };
    };
}

TEST(FramingWorker, SearchesAHalfSizeGreyCopyAndHandsBackTheResult) {
    FramingWorker worker(Echo(), 0ms);
    const auto picture = Picture(540, 960, 200, 100, 50);  // grey (29*200 + 150*100 + 77*50) / 256
    while (!worker.Offer(picture.data(), 540, 960, FrameRect{0, 120, 540, 720}, 7)) std::this_thread::sleep_for(1ms);
    const auto result = WaitForResult(worker, 7);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->epoch, 7u);
    // Blue is the first byte, so it takes the weight 29: 24650 / 256 gives 96. With blue and red
    // swapped the sum would be 31850 and the grey 124.
    EXPECT_EQ(result->finding.faceCount, (29 * 200 + 150 * 100 + 77 * 50) / 256);
    EXPECT_EQ(result->finding.faceWidth, 270);
    EXPECT_EQ(result->finding.faceHeight, 480);
    // The frame is halved along with the picture: its top goes from 120 to 60, its size from 540 x
    // 720 to 270 x 360.
    EXPECT_EQ(result->finding.faceTop, 60);
    EXPECT_EQ(result->finding.frameWidth, 270);
    EXPECT_EQ(result->finding.frameHeight, 360);
    EXPECT_FALSE(worker.TakeResult(7).has_value()) << "a result is handed back once";
}

TEST(HalfSizeGrey, AveragesBlocksAndTurnsTheRowsUpright) {
    // 4 x 4, bottom-up: the bottom two rows white, the top two black except one pixel.
    auto picture = Picture(4, 4, 255, 255, 255);
    // Storage is bottom-up, so rows 2 and 3 are the upper half of the upright picture. A row is 12
    // bytes, 4 pixels of 3.
    for (int row = 2; row < 4; ++row)
        for (int i = 0; i < 12; ++i) picture[row * 12 + i] = 0;
    std::fill_n(picture.begin() + 3 * 12 + 6, 3, 255);  // top row, third pixel
    std::vector<uint8_t> grey;
    HalfSizeGrey(picture.data(), 4, 4, grey);
    ASSERT_EQ(grey.size(), 4u);
    EXPECT_EQ(grey[0], 0);
    // 255 / 4 is 63.75, cut down to 63. It lands in the top right cell because the third pixel of
    // the top row falls in the second 2 x 2 block.
    EXPECT_EQ(grey[1], 63);  // one white pixel of four
    EXPECT_EQ(grey[2], 255);
    EXPECT_EQ(grey[3], 255);
}

TEST(FramingWorker, ABusyWorkerTakesNoFrameAndStopWaitsOnlyForTheSearchInProgress) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    auto makeFinder = [&](std::string*) -> FramingWorker::Finder {
        return [&](const GreyView&, const FrameRect&) {
            // Just the first call signals and waits; setting the promise a second time would
            // throw.
            if (calls++ == 0) {
                entered.set_value();
                released.wait();
            }
            return FaceFinding{};
        };
    };
    auto worker = std::make_unique<FramingWorker>(makeFinder, 0ms);
    const auto picture = Picture(8, 8, 0, 0, 0);
    while (!worker->Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1)) std::this_thread::sleep_for(1ms);
    entered.get_future().wait();
    EXPECT_FALSE(worker->Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1)) << "busy: the frame is not taken";
    // Stop blocks until the search ends, and this thread is the one that lets it end, so calling
    // Stop here directly would deadlock.
    auto stopped = std::async(std::launch::async, [&] { worker->Stop(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "stop waits for the search in progress";
    release.set_value();
    stopped.get();
    EXPECT_EQ(calls.load(), 1) << "no search after the stop";
    EXPECT_FALSE(worker->Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1));
}

TEST(FramingWorker, AResultFromAnEarlierEpochIsDropped) {
    // The second search waits for the test, so that the first one's result stays unread meanwhile.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    auto makeFinder = [&](std::string*) -> FramingWorker::Finder {
        return [&](const GreyView&, const FrameRect& frame) {
            // The count is compared before it is raised, so 1 means the second search; the first
            // returns at once and leaves its result stored.
            if (calls++ == 1) released.wait();
            FaceFinding f;
            f.frameWidth = frame.width;
            return f;
        };
    };
    FramingWorker worker(makeFinder, 0ms);
    const auto picture = Picture(8, 8, 10, 10, 10);
    while (!worker.Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1)) std::this_thread::sleep_for(1ms);
    // Taken again only once the first search's result is stored; the geometry has changed (epoch 2).
    while (!worker.Offer(picture.data(), 8, 8, FrameRect{0, 0, 4, 4}, 2)) std::this_thread::sleep_for(1ms);
    // The second search is still held, so the result of epoch 1 is the one at stake here. As this
    // is an EXPECT, a failure still goes on to the release below, without which the search would
    // stay blocked.
    EXPECT_FALSE(worker.TakeResult(2).has_value()) << "the result of epoch 1 is not shown under epoch 2";
    release.set_value();
    const auto result = WaitForResult(worker, 2);
    ASSERT_TRUE(result.has_value());
    // Half of the second frame's width of 4; the first search would have reported 4.
    EXPECT_EQ(result->finding.frameWidth, 2);
}

TEST(FramingWorker, TakesAtMostOneFramePerPeriod) {
    std::atomic<int> calls{0};
    // The period outlasts the roughly 5 s that WaitForResult can spend, and the result is
    // collected before the second offer, so the refusal comes from the period and not from a
    // search in progress.
    FramingWorker worker(Echo(&calls), 10s);
    const auto picture = Picture(8, 8, 10, 10, 10);
    while (!worker.Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1)) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WaitForResult(worker, 1).has_value());
    EXPECT_FALSE(worker.Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1));
    EXPECT_EQ(calls.load(), 1);
}

TEST(FramingWorker, UnavailableDetectionIsReportedAndTakesNothing) {
    // A factory reports failure by returning an empty finder and writing the reason to the string.
    // The worker may learn of it after construction, hence the polling below before the reason is
    // read.
    FramingWorker worker([](std::string* error) -> FramingWorker::Finder {
        *error = "no face cascades found";
        return {};
    }, 0ms);
    for (int i = 0; i < 500 && !worker.Unavailable(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker.Unavailable());
    EXPECT_EQ(worker.UnavailableReason(), "no face cascades found");
    const auto picture = Picture(8, 8, 10, 10, 10);
    EXPECT_FALSE(worker.Offer(picture.data(), 8, 8, FrameRect{0, 0, 8, 8}, 1));
}

}  // namespace
}  // namespace pictavo::framing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
