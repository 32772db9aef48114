// The emulated camera published under an interface table entry of the vendor driver's kind, driven
// through the exports: the identity its record gives, register and block requests, frames in both
// stream modes, and a stop that cancels the pending read. (The driver's own records and file reads
// are pinned against a recording device file in internal_transport_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "camlink.h"
#include "internal_sim_support.h"
#include "src/session.h"
#include "src/session_lifecycle.h"
#include "src/transport.h"
#include "test_support.h"

using namespace camlink;
using camlink_test::ReadControl;
using Lines = std::vector<std::string>;

namespace {

constexpr uint32_t kDriverKind = 1;
constexpr int kWidth = 540, kHeight = 960;
const std::array<InterfaceTableEntry, 1> kDriverTable = {{{sim::InterfaceClass(1), kDriverKind}}};

std::u16string WideControl(unsigned id) {
    char16_t text[64] = {};
    int bytes = 0;
    if (CamGetControlValue(id, text, sizeof text, &bytes) != CAM_OK) return u"<failed>";
    return text;
}

class DriverPath : public ::testing::Test {
protected:
    void Open(const std::string& knobs) {
        ASSERT_EQ(OpenSession(sim_test::MakeBus(knobs), kDriverTable), CAM_OK);
        ASSERT_EQ(Session().transport.link->Kind(), usb::LinkKind::VendorDriver);
        // The program's preview geometry: a portrait picture from the landscape sensor.
        ASSERT_EQ(CamSetControlValue(52, 180, 0), CAM_OK);
        ASSERT_EQ(camlink_test::SetSizes(kWidth, kHeight, kWidth, kHeight), CAM_OK);
        ASSERT_EQ(CamSetControlValue(13, 2, 0), CAM_OK);  // 24-bit BGR
        trace_.Clear();
    }
    void TearDown() override { CamClose(); }
    camlink_test::Trace trace_;  // set before the session opens: the trace file is read at open
};

TEST_F(DriverPath, IdentityRecordAndRequests) {
    Open("vid=0x04b4,pid=4660,manufacturer=Acme,product=Cam 7,serial=S-9");
    EXPECT_EQ(ReadControl(20), 0x04b4);
    EXPECT_EQ(ReadControl(26), 4660);
    EXPECT_EQ(ReadControl(43), 2);  // the record's transport information
    EXPECT_EQ(WideControl(22), u"Acme");
    EXPECT_EQ(WideControl(28), u"Cam 7");
    EXPECT_EQ(WideControl(40), u"S-9");

    // A register written and read back through the camera's register file.
    ASSERT_EQ(CamSetControlValue(15, 0x1234, 0), CAM_OK);
    EXPECT_EQ(ReadControl(15), 0x1234);
    // Blocks: control 127 out and in (register 65), the tone curve (register 13).
    const uint8_t block[3] = {7, 8, 9};
    ASSERT_EQ(CamSetControlPValue(127, block, 3), CAM_OK);
    uint8_t in[8] = {};
    ASSERT_EQ(CamGetControlValue(127, in, sizeof in, nullptr), CAM_OK);
    ASSERT_EQ(CamSetControlValue(14, 200, 0), CAM_OK);
    EXPECT_EQ(trace_.Lines(), (Lines{"write 42 4660", "read 42 4660", "block-write 65 3", "block-read 65 8",
                                     "block-write 13 256"}));
}

TEST_F(DriverPath, FramesInBothModesAndAStopCancelsThePendingRead) {
    Open("fps=0,pattern=bars");
    std::vector<uint8_t> image(kWidth * kHeight * 3);
    int bytes = 0;
    for (int mode : {1, 2}) {
        ASSERT_EQ(CamSetControlValue(8, mode, 0), CAM_OK) << mode;
        ASSERT_EQ(CamGetImage(image.data(), static_cast<int>(image.size()), &bytes), CAM_OK) << mode;
        EXPECT_EQ(bytes, kWidth * kHeight * 3) << mode;
        EXPECT_GT(*std::max_element(image.begin(), image.end()), 100) << mode << ": the colour bars";
        std::fill(image.begin(), image.end(), 0);
        ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK) << mode;
    }
    CamClose();

    // A camera that sends nothing: the reader waits in its read until the stop cancels it.
    Open("frames=none");
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    EXPECT_EQ(CamGetImage(image.data(), static_cast<int>(image.size()), &bytes), CAM_ERR_FAILED);
    trace_.Clear();
    ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK);
    const Lines lines = trace_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("bulk-read ", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), " fail");
    EXPECT_EQ(lines[1], "write 6 0");
}

}  // namespace
