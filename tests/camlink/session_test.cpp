// Opening and closing the session, the identifier ranges and the values every control holds
// right after opening, against the emulated camera.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "camlink.h"
#include "test_support.h"

using camlink_test::ReadControl;
using camlink_test::Trace;
using camlink_test::UseSim;

namespace {

// Checks what opening and closing a session do, as seen from the exported calls and, in two tests,
// from the trace of device reads and writes. The fixture selects the emulated camera through
// environment variables before a test body runs, and the body calls CamOpen itself, so a test can
// change those variables first. TearDown closes after each test, also when the body closed already
// or never opened; that relies on CamClose succeeding without a session, which the first test
// checks.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { UseSim(); }
    void TearDown() override { CamClose(); }
};

TEST_F(SessionTest, EveryCallButOpenAndCloseFailsWithoutASession) {
    uint8_t buffer[8] = {};
    int bytes = 0;
    EXPECT_EQ(CamGetControlValue(CAM_CTL_AUTO_EXPOSURE, buffer, 2, &bytes), CAM_ERR_FAILED);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_AUTO_EXPOSURE, 0, 0), CAM_ERR_FAILED);
    EXPECT_EQ(CamSetControlPValue(CAM_CTL_AUTO_EXPOSURE, buffer, 2), CAM_ERR_FAILED);
    EXPECT_EQ(CamGetImage(buffer, sizeof buffer, &bytes), CAM_ERR_FAILED);
    EXPECT_EQ(CamClose(), CAM_OK);
    EXPECT_EQ(CamClose(), CAM_OK);
}

TEST_F(SessionTest, WithoutACameraOpenFailsAndCanBeRetried) {
    unsetenv("CAMLINK_DEVICE");
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
    // The real camera's backend looks for these ids and finds no such device on this machine.
    setenv("CAMLINK_USB_IDS", "ffff:fffe", 1);
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
    unsetenv("CAMLINK_USB_IDS");
    // ReadControl turns a failed call into -1, so this shows that the failed opens left no session
    // behind.
    EXPECT_EQ(ReadControl(CAM_CTL_AUTO_EXPOSURE), -1);
    // UseSim also sets CAMLINK_DEVICE again, which was removed above; with the knob "absent" the
    // emulated bus has no camera. Calling it without knobs afterwards replaces that string, and
    // the same process can then open.
    UseSim("absent");
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
    UseSim();
    EXPECT_EQ(CamOpen(), CAM_OK);
}

TEST_F(SessionTest, DefaultsAfterOpen) {
    ASSERT_EQ(CamOpen(), CAM_OK);
    const struct {
        unsigned id;
        int value;
    } expected[] = {
        {CAM_CTL_AUTO_EXPOSURE, 1},
        {CAM_CTL_OFFSET_X, 0},
        {CAM_CTL_OFFSET_Y, 0},
        {CAM_CTL_TONE_STRENGTH, 0},
        {CAM_CTL_REGISTER_48, 0},
        {CAM_CTL_REGISTER_5, 125},
        {CAM_CTL_STREAM_MODE, 0},
        {CAM_CTL_COMMAND, 125},
        {CAM_CTL_FRAME_TIMING, 1},
        {CAM_CTL_PIXEL_FORMAT, 4},
        {CAM_CTL_TONE_LEVEL, 70},
        {CAM_CTL_FRAME_LENGTH, 1200},
        {CAM_CTL_REGISTER_15, 0},
        {CAM_CTL_FLIP_ROWS, 0},
        {CAM_CTL_MIRROR_ROWS, 0},
        {CAM_CTL_REGISTER_20, 0},
        {CAM_CTL_RESOLUTION, 1},
        {CAM_CTL_OUTPUT_WIDTH, 0},
        {CAM_CTL_OUTPUT_HEIGHT, 0},
        {CAM_CTL_WINDOW_WIDTH, 0},
        {CAM_CTL_WINDOW_HEIGHT, 0},
        {CAM_CTL_CONSTANT_255, 255},
        {CAM_CTL_MAX_WIDTH, 1920},
        {CAM_CTL_MAX_HEIGHT, 1920},
        {CAM_CTL_REGISTER_35, 125},
        {CAM_CTL_REGISTER_36, 125},
        {CAM_CTL_TRANSPORT_INFO, 1},
        {CAM_CTL_REGISTER_2, 1},
        {CAM_CTL_BINNING, 1},
        {CAM_CTL_SETTINGS_BLOCK, 0},
        {CAM_CTL_CONSTANT_1, 1},
        {CAM_CTL_ROTATION, 0},
        {CAM_CTL_FLASH_SETTING, 0},
        {CAM_CTL_FLASH_MODE, 2},
    };
    // A read that fails gives -1, which matches no entry here. EXPECT lets the loop go on after a
    // mismatch, so one run names each control that differs.
    for (const auto& [id, value] : expected) EXPECT_EQ(ReadControl(id), value) << "control " << id;
}

TEST_F(SessionTest, SecondOpenStartsAgainFromDefaults) {
    ASSERT_EQ(CamOpen(), CAM_OK);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_TONE_LEVEL, 200, 0), CAM_OK);
    ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, 180, 0), CAM_OK);
    // No CamClose comes between the two opens. Both values set above differ from the defaults, 200
    // against 70 and 180 against 0, so a value kept from the first session would show.
    ASSERT_EQ(CamOpen(), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_TONE_LEVEL), 70);
    EXPECT_EQ(ReadControl(CAM_CTL_ROTATION), 0);
}

TEST_F(SessionTest, IdentifierRanges) {
    ASSERT_EQ(CamOpen(), CAM_OK);
    uint8_t buffer[6];
    int bytes = -1;

    // Refused ranges touch nothing.
    for (unsigned id : {256u, 300u, 65536u, 0xFFFFFFFFu}) {
        // 0xAA and -1 are marks that neither clearing nor a reported size would leave, so an
        // untouched buffer can be told from a cleared one. 65536 is the telling case: cut to 16
        // bits it would be 0, an identifier from the next list, and the buffer would come back
        // cleared.
        std::memset(buffer, 0xAA, sizeof buffer);
        bytes = -1;
        EXPECT_EQ(CamGetControlValue(id, buffer, sizeof buffer, &bytes), CAM_ERR_UNSUPPORTED) << id;
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_EQ(bytes, -1);
        EXPECT_EQ(CamSetControlValue(id, 1, 0), CAM_ERR_UNSUPPORTED) << id;
        EXPECT_EQ(CamSetControlPValue(id, buffer, 2), CAM_ERR_UNSUPPORTED) << id;
    }
    // Unknown identifiers below 256 clear the buffer and report its size.
    for (unsigned id : {0u, 9u, 10u, 19u, 53u, 124u, 128u, 200u, 255u}) {
        std::memset(buffer, 0xAA, sizeof buffer);
        bytes = -1;
        EXPECT_EQ(CamGetControlValue(id, buffer, sizeof buffer, &bytes), CAM_ERR_UNSUPPORTED) << id;
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[5], 0);
        EXPECT_EQ(bytes, 6);
        EXPECT_EQ(CamSetControlValue(id, 1, 0), CAM_ERR_UNSUPPORTED) << id;
    }
    // Read-only and write-only controls.
    for (unsigned id : {CAM_CTL_FRAME_LENGTH,   CAM_CTL_VENDOR_ID,    CAM_CTL_MANUFACTURER, CAM_CTL_MANUFACTURER_W,
                        CAM_CTL_PRODUCT_ID,     CAM_CTL_PRODUCT,      CAM_CTL_PRODUCT_W,    CAM_CTL_CONSTANT_255,
                        CAM_CTL_MAX_WIDTH,      CAM_CTL_MAX_HEIGHT,   CAM_CTL_SERIAL,       CAM_CTL_SERIAL_W,
                        CAM_CTL_TRANSPORT_INFO, CAM_CTL_STATUS_FLAGS, CAM_CTL_VERSION,      CAM_CTL_RAW_FRAME_BYTES,
                        CAM_CTL_LENS_READY,     CAM_CTL_CONSTANT_1,   CAM_CTL_INFO,         CAM_CTL_FLASH_READY}) {
        EXPECT_EQ(CamSetControlValue(id, 1, 0), CAM_ERR_UNSUPPORTED) << id;
    }
    EXPECT_EQ(CamGetControlValue(CAM_CTL_REGISTER_64, buffer, 2, &bytes), CAM_ERR_UNSUPPORTED);
    // Library controls answer from what they keep.
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FLASH_SETTING, 7, 0), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_FLASH_SETTING), 7);
}

TEST_F(SessionTest, WritesTakeTheLow16Bits) {
    ASSERT_EQ(CamOpen(), CAM_OK);
    // 0x10002 is 65538; its low 16 bits are 2, and the bits above are dropped without an error.
    // The result differs from the 4 held after opening, so an ignored write would fail the next
    // check.
    EXPECT_EQ(CamSetControlValue(CAM_CTL_PIXEL_FORMAT, 0x10002, 0), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_PIXEL_FORMAT), 2);
    const uint16_t value = 6;
    EXPECT_EQ(CamSetControlPValue(CAM_CTL_PIXEL_FORMAT, &value, 2), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_PIXEL_FORMAT), 6);
}

// Registers 16 and 8 first, then settings block 0 with every kept value sent again.
TEST_F(SessionTest, DeviceTrafficOfOpening) {
    // The trace has to exist before CamOpen, because its constructor sets CAMLINK_TRACE and
    // CamOpen reads the environment.
    Trace trace;
    ASSERT_EQ(CamOpen(), CAM_OK);
    const std::vector<std::string> expected = {
        "read 16 0",       "read 8 0",       "write 38 0",      "read 33 1920",    "read 34 1920",
        "write 1 1",       "write 5 125",    "write 48 0",      "write 4 125",     "write 7 125",
        "write 9 1",       "read 14 1200",   "write 37 20",     "write 15 0",      "block-write 13 256",
        "write 17 0",      "write 19 0",     "write 20 0",      "write 26 125",    "write 35 125",
        "write 36 125",    "write 2 1",      "write 21 0",      "write 46 0",      "read 14 1200",
        "write 37 20",     "write 53 2",     "write 54 0",
    };
    std::vector<std::string> lines = trace.Lines();
    // Registers 16 and 8 belong to the camera: only their order is fixed here.
    ASSERT_GE(lines.size(), 2u);
    // With position 0, rfind matches only at the start of the line, and the space after the number
    // keeps register 16 apart from one such as 160.
    EXPECT_EQ(lines[0].rfind("read 16 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("read 8 ", 0), 0u);
    // The camera's own values are replaced by the 0 in the expected list, so one comparison can
    // check the order and number of all lines.
    lines[0] = "read 16 0";
    lines[1] = "read 8 0";
    EXPECT_EQ(lines, expected);

    // Closing writes 0 to control 8 and then to control 25: each stops the stream (register 6).
    trace.Clear();
    CamClose();
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"write 6 0", "write 6 0", "write 23 0"}));
}

#ifdef _WIN32
// A Windows program sets the library's variables through the system (SetEnvironmentVariable), not
// the C runtime, and may do so after the library loaded: CamOpen reads the process environment.
TEST_F(SessionTest, VariablesSetThroughTheSystemAreHeardAtOpen) {
    unsetenv("CAMLINK_DEVICE");  // from the C runtime's copy and from the process
    unsetenv("CAMLINK_SIM");
    // Trace does not fit here: it sets its variable through the C runtime, and this test needs the
    // variables set through the system alone.
    const std::string folder = camlink_test::MakeTempFolder("camlink-variables-");
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path trace = std::filesystem::path(folder) / "trace.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"CAMLINK_DEVICE", L"sim"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"CAMLINK_SIM", L"absent"));
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);  // the knob was heard: no camera on the emulated bus
    ASSERT_TRUE(SetEnvironmentVariableW(L"CAMLINK_SIM", L"fps=0"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"CAMLINK_TRACE", trace.wstring().c_str()));
    EXPECT_EQ(CamOpen(), CAM_OK);
    CamClose();
    // A null value removes the variable, so later opens in this process do not trace into the
    // folder deleted below.
    SetEnvironmentVariableW(L"CAMLINK_TRACE", nullptr);
    std::ifstream lines(trace);
    std::string first;
    EXPECT_TRUE(std::getline(lines, first));
    EXPECT_EQ(first.rfind("read 16 ", 0), 0u) << first;
    // Windows does not normally delete a file that is still open, so the stream is closed before
    // its folder is removed.
    lines.close();
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
