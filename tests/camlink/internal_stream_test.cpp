// The streaming engine over a fake device that numbers its frames: the slot rings under load, and
// stops and closes while the reader waits for a frame that never comes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "camlink.h"
#include "fake_platform.h"
#include "src/session_lifecycle.h"
#include "src/session.h"
#include "src/stream_engine.h"
#include "src/stream_geometry.h"
#include "src/transport.h"

using namespace camlink;
using camlink_test::FakeCamera;
using camlink_test::FakePlatform;

namespace {

constexpr int kFrameBytes = 960 * 540 * 2;

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

class StreamEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass),
                              kInterfaceTable),
                  CAM_OK);
        // Raw frames copied unchanged, portrait 540 x 960 from the 960 x 540 readout.
        for (auto [id, value] : {std::pair{CAM_CTL_OUTPUT_WIDTH, 540},
                                 {CAM_CTL_OUTPUT_HEIGHT, 960},
                                 {CAM_CTL_WINDOW_WIDTH, 540},
                                 {CAM_CTL_WINDOW_HEIGHT, 960},
                                 {CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_RAW}}) {
            ASSERT_EQ(CamSetControlValue(id, value, 0), CAM_OK);
        }
    }
    void TearDown() override { CamClose(); }
    int ReadsInProgress() {
        std::lock_guard lock(camera_->mutex);
        return camera_->readsInProgress;
    }

    std::shared_ptr<FakeCamera> camera_ = std::make_shared<FakeCamera>();
};

// Every frame the device sends is its number throughout: a frame copied out while a thread still
// wrote into its slot would mix two numbers.
TEST_F(StreamEngineTest, ContinuousFramesAreWholeAndNewer) {
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    std::vector<uint8_t> frame(kFrameBytes);
    uint32_t previous = 0;
    for (int n = 0; n < 150; ++n) {
        int bytes = 0;
        ASSERT_EQ(CamGetImage(frame.data(), kFrameBytes, &bytes), CAM_OK);
        ASSERT_EQ(bytes, kFrameBytes);
        const uint32_t number = WordAt(frame, 0);
        for (size_t i = 0; i < frame.size(); i += 4 * 1021) ASSERT_EQ(WordAt(frame, i), number) << "torn frame " << n;
        ASSERT_EQ(WordAt(frame, frame.size() - 4), number) << "torn frame " << n;
        ASSERT_GT(number, previous) << "an older or the same frame";
        previous = number;
    }
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    EXPECT_EQ(ReadsInProgress(), 0);
}

// Several threads asking at once: each call gets a whole frame of its own, newer than the one its
// thread had before. (Calls take turns in no fixed order, so a thread may wait for all the others'
// calls within its own 1000 ms: few calls each, for the slow sanitizer builds.)
TEST_F(StreamEngineTest, CallsFromSeveralThreadsEachGetWholeNewerFrames) {
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    auto takeFrames = [] {
        std::vector<uint8_t> frame(kFrameBytes);
        uint32_t previous = 0;
        for (int n = 0; n < 10; ++n) {
            int bytes = 0;
            if (CamGetImage(frame.data(), kFrameBytes, &bytes) != CAM_OK || bytes != kFrameBytes) return false;
            const uint32_t number = WordAt(frame, 0);
            if (number <= previous || WordAt(frame, frame.size() - 4) != number) return false;
            previous = number;
        }
        return true;
    };
    std::vector<std::future<bool>> callers;
    for (int i = 0; i < 3; ++i) callers.push_back(std::async(std::launch::async, takeFrames));
    for (auto& caller : callers) EXPECT_TRUE(caller.get());
}

// A call that gave up waiting is not written into later, when frames come.
TEST_F(StreamEngineTest, ACallThatGaveUpIsNeverWrittenInto) {
    camera_->framesFlow = false;
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    std::vector<uint8_t> abandoned(kFrameBytes, 0xEE), frame(kFrameBytes);
    int bytes = 0;
    EXPECT_EQ(CamGetImage(abandoned.data(), kFrameBytes, &bytes), CAM_ERR_FAILED);
    {
        std::lock_guard lock(camera_->mutex);
        camera_->framesFlow = true;
        camera_->wake.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(CamGetImage(frame.data(), kFrameBytes, &bytes), CAM_OK);
    EXPECT_EQ(abandoned, std::vector<uint8_t>(kFrameBytes, 0xEE));
}

TEST_F(StreamEngineTest, StopAndCloseAbortTheWaitingRead) {
    camera_->framesFlow = false;
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    int bytes = 0;
    uint8_t small[16];
    EXPECT_EQ(CamGetImage(small, sizeof small, &bytes), CAM_ERR_FAILED);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    EXPECT_EQ(ReadsInProgress(), 0);  // the reader acknowledged: its read was aborted
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    CamClose();  // joins both threads; a read left waiting would hang here
    EXPECT_EQ(ReadsInProgress(), 0);
}

TEST_F(StreamEngineTest, RestartWithTheSameGeometryKeepsTheBuffers) {
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    const uint8_t* raw = Session().stream.RawSlots()[2].buffer.data();
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    EXPECT_EQ(Session().stream.RawSlots()[2].buffer.data(), raw);
}

// A camera that delivers as fast as it is read: frames are read only as fast as CamGetImage takes
// them (at most one waiting raw frame ahead), not thousands that are replaced unseen.
TEST_F(StreamEngineTest, FramesNobodyTakesAreNeitherReadNorConverted) {
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    std::vector<uint8_t> frame(kFrameBytes);
    constexpr int kTaken = 20;
    for (int n = 0; n < kTaken; ++n) {
        int bytes = 0;
        ASSERT_EQ(CamGetImage(frame.data(), kFrameBytes, &bytes), CAM_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK);
    std::lock_guard lock(camera_->mutex);
    EXPECT_LE(camera_->framesDelivered, kTaken + 2u);
}

// A capture does not keep the preview's ring, nor a preview the capture's direct buffer.
TEST_F(StreamEngineTest, OnlyTheRunningModesBuffersAreHeld) {
    auto ringBytes = [] {
        size_t bytes = 0;
        for (const FrameSlot& slot : Session().stream.RawSlots()) bytes += slot.buffer.size();
        return bytes + Session().stream.StagingBuffer().size();
    };
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    EXPECT_EQ(ringBytes(), 3u * kFrameBytes);
    EXPECT_EQ(Session().stream.DirectBuffer().size(), 0u);
    ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK);
    ASSERT_EQ(CamSetControlValue(8, 2, 0), CAM_OK);
    EXPECT_EQ(ringBytes(), 0u);
    EXPECT_EQ(Session().stream.DirectBuffer().size(), uint32_t{kFrameBytes});
    ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK);
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    EXPECT_EQ(Session().stream.DirectBuffer().size(), 0u);
}

// The rings are resized between streams: a frame the previous, larger stream left Ready must never
// be converted out of the new, smaller buffers (the address sanitizer build sees any overrun).
TEST_F(StreamEngineTest, SmallerStreamAfterALargerOneTakesOnlyItsOwnFrames) {
    std::vector<uint8_t> frame(1920 * 1080 * 2);
    int bytes = 0;
    for (int round = 0; round < 5; ++round) {
        for (auto [id, value] : {std::pair{CAM_CTL_OUTPUT_WIDTH, 1080},
                                 {CAM_CTL_OUTPUT_HEIGHT, 1920},
                                 {CAM_CTL_WINDOW_WIDTH, 1080},
                                 {CAM_CTL_WINDOW_HEIGHT, 1920}}) {
            ASSERT_EQ(CamSetControlValue(id, value, 0), CAM_OK);
        }
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
        ASSERT_EQ(CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytes), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
        for (auto [id, value] : {std::pair{CAM_CTL_OUTPUT_WIDTH, 540},
                                 {CAM_CTL_OUTPUT_HEIGHT, 960},
                                 {CAM_CTL_WINDOW_WIDTH, 540},
                                 {CAM_CTL_WINDOW_HEIGHT, 960}}) {
            ASSERT_EQ(CamSetControlValue(id, value, 0), CAM_OK);
        }
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
        ASSERT_EQ(CamGetImage(frame.data(), kFrameBytes, &bytes), CAM_OK);
        EXPECT_EQ(WordAt(frame, kFrameBytes - 4), WordAt(frame, 0));
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0), CAM_OK);
    }
}

// Slots are searched 0, 1, 2 and the first match is claimed; publishing leaves exactly one Ready
// slot and never takes a slot another thread holds Busy.
TEST(SlotRingTest, ClaimInOrderAndPublishOneReady) {
    using States = std::array<uint32_t, kSlotCount>;
    constexpr uint32_t F = kSlotFree, B = kSlotBusy, R = kSlotReady;
    auto ring = [](const States& states) {
        auto slots = std::make_unique<std::array<FrameSlot, kSlotCount>>();
        for (size_t i = 0; i < kSlotCount; ++i) (*slots)[i].state.store(states[i]);
        return slots;
    };
    auto statesOf = [](const std::array<FrameSlot, kSlotCount>& slots) {
        States states{};
        for (size_t i = 0; i < kSlotCount; ++i) states[i] = slots[i].state.load();
        return states;
    };
    const struct {
        States before;
        uint32_t from;
        int claimed;  // -1: none
        States after;
    } claims[] = {
        {{R, F, F}, F, 1, {R, B, F}},
        {{F, F, F}, F, 0, {B, F, F}},
        {{F, B, R}, R, 2, {F, B, B}},
        {{B, R, B}, F, -1, {B, R, B}},
    };
    for (const auto& c : claims) {
        auto slots = ring(c.before);
        FrameSlot* slot = ClaimSlot(*slots, c.from);
        EXPECT_EQ(slot ? static_cast<int>(slot - slots->data()) : -1, c.claimed);
        EXPECT_EQ(statesOf(*slots), c.after);
    }
    const struct {
        States before;
        size_t published;
        States after;
    } publishes[] = {
        {{R, B, B}, 2, {F, B, R}},  // the older unconsumed frame is dropped
        {{B, R, B}, 0, {R, F, B}},  // slot 2, held by the consumer, stays Busy
        {{F, B, F}, 1, {F, R, F}},
    };
    for (const auto& p : publishes) {
        auto slots = ring(p.before);
        PublishSlot(*slots, (*slots)[p.published]);
        EXPECT_EQ(statesOf(*slots), p.after);
    }
}

TEST(SensorModeTest, SmallestReadoutThatHoldsTheRequest) {
    const struct {
        uint32_t rw, rh;
        int width;  // 0: none
    } cases[] = {
        {960, 540, 960}, {961, 540, 1920}, {960, 541, 1920}, {1, 1, 960},
        {1920, 1080, 1920}, {1921, 1080, 0}, {1920, 1081, 0}, {0, 540, 0},
    };
    for (const auto& c : cases) {
        const auto mode = ChooseSensorMode(c.rw, c.rh);
        EXPECT_EQ(mode ? mode->width : 0, c.width) << c.rw << " x " << c.rh;
    }
}

}  // namespace
