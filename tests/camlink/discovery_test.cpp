// Finding and opening the emulated camera through the exports: which interface class and device
// are tried, and the faults of a held camera or a missing bulk IN endpoint.
#include <gtest/gtest.h>

#include "camlink.h"
#include "test_support.h"

using camlink_test::ReadControl;
using camlink_test::Trace;
using camlink_test::UseSim;

namespace {

class DiscoveryTest : public ::testing::Test {
protected:
    void TearDown() override { CamClose(); }
};

TEST_F(DiscoveryTest, OpenOutcomes) {
    const struct {
        const char* knobs;
        int expected;
    } cases[] = {
        {"guid=1", CAM_OK},
        {"guid=2", CAM_OK},  // the first class absent, the second present
        {"devices=0", CAM_ERR_FAILED},
        {"devices=2", CAM_OK},
        {"busy", CAM_ERR_FAILED},
        {"devices=2,busy", CAM_ERR_FAILED},  // only the first device of the class is tried
        {"no-bulk-in", CAM_OK},
    };
    for (const auto& c : cases) {
        UseSim(c.knobs);
        EXPECT_EQ(CamOpen(), c.expected) << c.knobs;
        EXPECT_EQ(ReadControl(CAM_CTL_CONSTANT_1), c.expected == CAM_OK ? 1 : -1) << c.knobs;
        CamClose();
    }
}

TEST_F(DiscoveryTest, WithoutABulkInEndpointEveryFrameReadFails) {
    UseSim("no-bulk-in");
    Trace trace;
    ASSERT_EQ(CamOpen(), CAM_OK);
    for (auto [id, value] : {std::pair{CAM_CTL_OUTPUT_WIDTH, 1080},
                             {CAM_CTL_OUTPUT_HEIGHT, 1920},
                             {CAM_CTL_WINDOW_WIDTH, 1080},
                             {CAM_CTL_WINDOW_HEIGHT, 1920},
                             {CAM_CTL_ROTATION, 180},
                             {CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24}}) {
        ASSERT_EQ(CamSetControlValue(id, value, 0), CAM_OK);
    }
    ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND, 0), CAM_OK);
    std::vector<uint8_t> frame(1080 * 1920 * 3);
    int bytes = 0;
    EXPECT_EQ(CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytes), CAM_ERR_FAILED);
    EXPECT_EQ(trace.Lines().back(), "bulk-read 4147200 fail");
}

TEST_F(DiscoveryTest, MissingStringsLeaveEmptyText) {
    UseSim("no-strings");
    ASSERT_EQ(CamOpen(), CAM_OK);
    int bytes = 0;
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER_W, nullptr, 0, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(ReadControl(CAM_CTL_VENDOR_ID), 0x1209);  // the descriptor still gives the ids
}

}  // namespace
