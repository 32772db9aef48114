// The control table against the emulated camera: checks and refusals, the registers each write
// sends (read from the trace), string controls and bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camlink.h"
#include "test_support.h"

using camlink_test::ReadControl;
using camlink_test::Trace;
using camlink_test::UseSim;
using Lines = std::vector<std::string>;

namespace {

// Drives the emulated camera through the exported calls and compares return codes, stored values
// and the request lines in the trace. A test calls Open with its knobs, writes or reads controls,
// then takes the lines with Traffic, which also empties the trace, so a check sees only what was
// sent since the last clearing. TearDown closes the camera even when an assertion ended the test
// early.
class ControlsTest : public ::testing::Test {
protected:
    // The knobs have to be in place before CamOpen. Clearing the trace last drops the requests
    // sent while opening. A failed assertion here leaves only this helper, and the test body runs
    // on.
    void Open(const std::string& knobs = "") {
        UseSim(knobs);
        ASSERT_EQ(CamOpen(), CAM_OK);
        trace_.Clear();
    }
    void TearDown() override { CamClose(); }
    Lines Traffic() {
        Lines lines = trace_.Lines();
        trace_.Clear();
        return lines;
    }
    // Drops the size writes from the trace, and with them anything sent earlier and not yet taken
    // by Traffic.
    void SetSizes(int width, int height, int windowWidth, int windowHeight) {
        ASSERT_EQ(camlink_test::SetSizes(width, height, windowWidth, windowHeight), CAM_OK);
        trace_.Clear();
    }

    Trace trace_;
};

struct Refusal {
    const char* what;
    std::function<void()> setUp;
    std::function<int()> write;
    int expected;
    unsigned watched;  // a control whose value must not change
};

// Each row gets its own session, so a rotation or width set for one row cannot decide another. The
// watched control must be one the session answers by itself: it is read again between the write
// and the Traffic check, where a request to the device would show as an extra line.
TEST_F(ControlsTest, RefusalsChangeNothingAndSendNothing) {
    // The size rows use 1921, one above the sensor's 1920. Binning 2 on an output width of 1000
    // would need a window of 2 x 1000 = 2000, again too wide. Rotation 90 moves the multiple-of-16
    // rule from offset x to offset y. The exposure row needs no setup because auto exposure is 1
    // after opening.
    const std::vector<Refusal> refusals = {
        {"offset x not a multiple of 16", [] {}, [] { return CamSetControlValue(CAM_CTL_OFFSET_X, 8, 0); },
         CAM_ERR_PARAM, CAM_CTL_OFFSET_X},
        {"rotated offset y not a multiple of 16", [] { CamSetControlValue(CAM_CTL_ROTATION, 90, 0); },
         [] { return CamSetControlValue(CAM_CTL_OFFSET_Y, 8, 0); }, CAM_ERR_PARAM, CAM_CTL_OFFSET_Y},
        {"unknown format", [] {}, [] { return CamSetControlValue(CAM_CTL_PIXEL_FORMAT, 3, 0); }, CAM_ERR_RANGE,
         CAM_CTL_PIXEL_FORMAT},
        {"rotation 45", [] {}, [] { return CamSetControlValue(CAM_CTL_ROTATION, 45, 0); }, CAM_ERR_RANGE,
         CAM_CTL_ROTATION},
        {"width above the sensor", [] {}, [] { return CamSetControlValue(CAM_CTL_OUTPUT_WIDTH, 1921, 0); },
         CAM_ERR_RANGE, CAM_CTL_OUTPUT_WIDTH},
        {"height above the sensor", [] {}, [] { return CamSetControlValue(CAM_CTL_OUTPUT_HEIGHT, 1921, 0); },
         CAM_ERR_RANGE, CAM_CTL_OUTPUT_HEIGHT},
        {"window width above the sensor", [] {}, [] { return CamSetControlValue(CAM_CTL_WINDOW_WIDTH, 1921, 0); },
         CAM_ERR_RANGE, CAM_CTL_WINDOW_WIDTH},
        {"window height above the sensor", [] {}, [] { return CamSetControlValue(CAM_CTL_WINDOW_HEIGHT, 1921, 0); },
         CAM_ERR_RANGE, CAM_CTL_WINDOW_HEIGHT},
        {"resolution id 13", [] {}, [] { return CamSetControlValue(CAM_CTL_RESOLUTION, 13, 0); }, CAM_ERR_RANGE,
         CAM_CTL_OUTPUT_WIDTH},
        {"resolution id 14 above the sensor", [] {}, [] { return CamSetControlValue(CAM_CTL_RESOLUTION, 14, 0); },
         CAM_ERR_RANGE, CAM_CTL_OUTPUT_WIDTH},
        {"binning 0", [] {}, [] { return CamSetControlValue(CAM_CTL_BINNING, 0, 0); }, CAM_ERR_PARAM, CAM_CTL_BINNING},
        {"binning beyond the sensor", [] { CamSetControlValue(CAM_CTL_OUTPUT_WIDTH, 1000, 0); },
         [] { return CamSetControlValue(CAM_CTL_BINNING, 2, 0); }, CAM_ERR_PARAM, CAM_CTL_WINDOW_WIDTH},
        {"control 42 while control 1 is set", [] {}, [] { return CamSetControlValue(CAM_CTL_EXPOSURE, 5, 0); },
         CAM_ERR_STATE, CAM_CTL_AUTO_EXPOSURE},
        {"settings block 1", [] {}, [] { return CamSetControlValue(CAM_CTL_SETTINGS_BLOCK, 1, 0); }, CAM_ERR_PARAM,
         CAM_CTL_SETTINGS_BLOCK},
        {"block of 5 bytes from an int", [] {}, [] { return CamSetControlValue(CAM_CTL_BLOCK, 1, 5); }, CAM_ERR_PARAM,
         CAM_CTL_AUTO_EXPOSURE},
        {"negative block length", [] {},
         [] {
             const uint8_t block[4] = {};
             return CamSetControlPValue(CAM_CTL_BLOCK, block, -1);
         },
         CAM_ERR_PARAM, CAM_CTL_AUTO_EXPOSURE},
        {"null value pointer", [] {}, [] { return CamSetControlPValue(CAM_CTL_AUTO_EXPOSURE, nullptr, 2); },
         CAM_ERR_PARAM, CAM_CTL_AUTO_EXPOSURE},
    };
    for (const Refusal& refusal : refusals) {
        Open();
        refusal.setUp();
        const int before = ReadControl(refusal.watched);
        trace_.Clear();
        EXPECT_EQ(refusal.write(), refusal.expected) << refusal.what;
        EXPECT_EQ(ReadControl(refusal.watched), before) << refusal.what;
        EXPECT_EQ(Traffic(), Lines{}) << refusal.what;
        CamClose();
    }
}

// The plain writes: the value is kept (where the control keeps one) and sent to its register.
TEST_F(ControlsTest, EachWriteSendsItsRegister) {
    Open();
    const struct {
        unsigned id;
        int value;
        const char* line;
        bool kept;  // read back from the session, not from the device
    } writes[] = {
        {CAM_CTL_AUTO_EXPOSURE, 3, "write 1 3", true},    {CAM_CTL_REGISTER_48, 4, "write 48 4", true},
        {CAM_CTL_SECOND_ANSWER, 5, "write 4 5", false},   {CAM_CTL_REGISTER_5, 6, "write 5 6", true},
        {CAM_CTL_COMMAND, 7, "write 7 7", true},          {CAM_CTL_REGISTER_42, 8, "write 42 8", false},
        {CAM_CTL_REGISTER_15, 9, "write 15 9", true},     {CAM_CTL_REGISTER_20, 10, "write 20 10", true},
        {CAM_CTL_CAMERA_ENABLE, 1, "write 23 1", true},   {CAM_CTL_PARAMETER, 11, "write 26 11", false},
        {CAM_CTL_REGISTER_35, 12, "write 35 12", true},   {CAM_CTL_REGISTER_36, 13, "write 36 13", true},
        {CAM_CTL_REGISTER_2, 14, "write 2 14", true},     {CAM_CTL_REGISTER_64, 15, "write 64 15", false},
        {CAM_CTL_FLASH_SETTING, 16, "write 54 16", true}, {CAM_CTL_FLASH_MODE, 17, "write 53 17", true},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(CamSetControlValue(w.id, w.value, 0), CAM_OK) << w.id;
        EXPECT_EQ(Traffic(), Lines{w.line}) << w.id;
        // The trace is not emptied after this read, so a kept control that asked the device would
        // leave a line for the next row's Traffic to trip over.
        if (w.kept) {
            EXPECT_EQ(ReadControl(w.id), w.value) << w.id;
        }
    }
}

// Without rotation x goes to register 31 and y to 32, and only x must be a multiple of 16. Turned
// by 270, the offset registers change places, and so do the flag registers 17 and 19.
TEST_F(ControlsTest, OffsetsAndFlagsFollowTheRotation) {
    Open();
    EXPECT_EQ(CamSetControlValue(CAM_CTL_OFFSET_X, 16, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_OFFSET_Y, 5, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FLIP_ROWS, 1, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_MIRROR_ROWS, 1, 0), CAM_OK);
    EXPECT_EQ(Traffic(), (Lines{"write 31 16", "write 32 5", "write 17 1", "write 19 1"}));

    ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, 270, 0), CAM_OK);
    SetSizes(500, 600, 540, 960);
    // After the turn x is free of the multiple-of-16 rule. Its register gets the distance from the
    // other side: window width 540 - output width 500 - offset 8 = 32.
    EXPECT_EQ(CamSetControlValue(CAM_CTL_OFFSET_X, 8, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_OFFSET_Y, 32, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FLIP_ROWS, 0, 0), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_MIRROR_ROWS, 0, 0), CAM_OK);
    EXPECT_EQ(Traffic(), (Lines{"write 32 32", "write 31 32", "write 19 0", "write 17 0"}));
    // The session keeps the offset as the caller gave it, not the 32 that was sent.
    EXPECT_EQ(ReadControl(CAM_CTL_OFFSET_X), 8);
    EXPECT_EQ(ReadControl(CAM_CTL_OFFSET_Y), 32);
}

// The wider sensor is what lets resolution id 14 through: it sets a width of 2560, which the
// default limit of 1920 refuses.
TEST_F(ControlsTest, SizesResolutionIdsAndBinning) {
    Open("max-width=2560");
    EXPECT_EQ(ReadControl(CAM_CTL_RESOLUTION), 1);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_RESOLUTION, 6, 0), CAM_OK);
    // A resolution id changes the sizes held in the session but sends nothing, unlike the binning
    // control below.
    EXPECT_EQ(Traffic(), Lines{});
    for (auto [id, value] : {std::pair{CAM_CTL_OUTPUT_WIDTH, 640},
                             {CAM_CTL_OUTPUT_HEIGHT, 480},
                             {CAM_CTL_WINDOW_WIDTH, 640},
                             {CAM_CTL_WINDOW_HEIGHT, 480},
                             {CAM_CTL_BINNING, 1},
                             {CAM_CTL_OFFSET_X, 0},
                             {CAM_CTL_OFFSET_Y, 0}}) {
        EXPECT_EQ(ReadControl(id), value) << id;
    }
    EXPECT_EQ(ReadControl(CAM_CTL_RESOLUTION), 1);  // only the size controls mark their own sizes
    EXPECT_EQ(CamSetControlValue(CAM_CTL_RESOLUTION, 14, 0), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_OUTPUT_WIDTH), 2560);

    SetSizes(960, 540, 960, 540);
    EXPECT_EQ(ReadControl(CAM_CTL_RESOLUTION), 255);
    // Binning multiplies the output size into the window, 2 x 960 = 1920 and 2 x 540 = 1080, then
    // sends output size, window size and zero offsets in that order.
    EXPECT_EQ(CamSetControlValue(CAM_CTL_BINNING, 2, 0), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_WINDOW_WIDTH), 1920);
    EXPECT_EQ(ReadControl(CAM_CTL_WINDOW_HEIGHT), 1080);
    EXPECT_EQ(Traffic(), (Lines{"write 29 960", "write 30 540", "write 27 1920", "write 28 1080", "write 31 0",
                                "write 32 0"}));
}

// The session remembers the divisor behind register 37. When the frame timing changes, register 14
// is read afresh and 37 is sent again from the same divisor: 1200 / 40 = 30, unchanged here
// because the camera still answers 1200.
TEST_F(ControlsTest, Register37KeepsItsQuotientWithRegister14) {
    Open("reg14=1200");
    // Exposure is refused with CAM_ERR_STATE while auto exposure is on, so it has to be turned off
    // first.
    ASSERT_EQ(CamSetControlValue(CAM_CTL_AUTO_EXPOSURE, 0, 0), CAM_OK);
    trace_.Clear();
    EXPECT_EQ(CamSetControlValue(CAM_CTL_EXPOSURE, 30, 0), CAM_OK);  // divisor 1200 / 30 = 40
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FRAME_TIMING, 3, 0), CAM_OK);
    EXPECT_EQ(Traffic(), (Lines{"write 37 30", "write 9 3", "read 14 1200", "write 37 30"}));
    EXPECT_EQ(CamSetControlValue(CAM_CTL_EXPOSURE, 0, 0), CAM_OK);  // 0 is taken as 1
    EXPECT_EQ(Traffic(), Lines{"write 37 1"});
}

// Opening succeeds even though every request stalls. A failed write still stores its new value in
// the session, so CAM_ERR_FAILED does not mean that nothing changed.
TEST_F(ControlsTest, FailedRequestKeepsTheValueAndReports1) {
    Open("stall=all");
    EXPECT_EQ(CamSetControlValue(CAM_CTL_REGISTER_5, 99, 0), CAM_ERR_FAILED);
    EXPECT_EQ(ReadControl(CAM_CTL_REGISTER_5), 99);
    // The flash controls answer 0 whether or not the camera does.
    EXPECT_EQ(CamSetControlValue(CAM_CTL_FLASH_MODE, 0, 0), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_FLASH_MODE), 0);
    // Filled with 0xAA so that the zero checked below must come from the call, which clears the
    // result although the read failed.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(CamGetControlValue(CAM_CTL_SECOND_ANSWER, out, 4, nullptr), CAM_ERR_FAILED);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_FLASH_READY, out, 2, nullptr), CAM_ERR_FAILED);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_TONE_LEVEL, 10, 0), CAM_ERR_FAILED);
    EXPECT_EQ(Traffic(), (Lines{"write 5 99 fail", "write 53 0 fail", "read 4 fail", "read 68 fail",
                                "block-write 13 256 fail"}));
}

// The byte count chooses the kind of transfer on register 65. Two bytes travel as a plain register
// value, 0x1234 = 4660; 4, 8 and 10 bytes go as a block, traced by length. The last two-byte read
// still gives 4660, so the blocks did not replace the register's value.
TEST_F(ControlsTest, Control127RegisterAndBlockTransfers) {
    Open();
    EXPECT_EQ(CamSetControlValue(CAM_CTL_BLOCK, 0x1234, 2), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_BLOCK, 0x01020304, 4), CAM_OK);
    const uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(CamSetControlPValue(CAM_CTL_BLOCK, block, sizeof block), CAM_OK);
    uint8_t out[8] = {};
    EXPECT_EQ(CamGetControlValue(CAM_CTL_BLOCK, out, 2, nullptr), CAM_OK);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_BLOCK, out, 8, nullptr), CAM_OK);
    EXPECT_EQ(Traffic(), (Lines{"write 65 4660", "block-write 65 4", "block-write 65 10", "read 65 4660",
                                "block-read 65 8"}));
}

// CamSetControlPValue reads only the bytes it is given: one byte is the value itself, and a byte
// count of 0 or less is refused before anything is read or sent.
TEST_F(ControlsTest, PointerValuesReadOnlyTheGivenBytes) {
    Open();
    // Low byte first: one byte gives 0x34 = 52, both give 0x1234 = 4660.
    const uint8_t value[2] = {0x34, 0x12};
    const struct {
        unsigned id;
        int bytes;
        int expected;
        Lines traffic;
    } cases[] = {
        {CAM_CTL_REGISTER_5, 1, CAM_OK, {"write 5 52"}},
        {CAM_CTL_REGISTER_5, 2, CAM_OK, {"write 5 4660"}},
        {CAM_CTL_BLOCK, 1, CAM_OK, {"write 65 52"}},
        {CAM_CTL_BLOCK, 2, CAM_OK, {"write 65 4660"}},
        {CAM_CTL_REGISTER_5, 0, CAM_ERR_PARAM, {}},
        {CAM_CTL_BLOCK, 0, CAM_ERR_PARAM, {}},
        {CAM_CTL_FLASH_MODE, -2, CAM_ERR_PARAM, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CamSetControlPValue(c.id, value, c.bytes), c.expected) << c.id << " with " << c.bytes;
        EXPECT_EQ(Traffic(), c.traffic) << c.id << " with " << c.bytes;
    }
    // A value of exactly one byte on the heap: reading a second byte is an overflow the address
    // sanitizer build reports.
    const auto one = std::make_unique<uint8_t[]>(1);
    one[0] = 7;
    EXPECT_EQ(CamSetControlPValue(CAM_CTL_REGISTER_5, one.get(), 1), CAM_OK);
    EXPECT_EQ(ReadControl(CAM_CTL_REGISTER_5), 7);
}

// The length is a 32-bit number, so two bytes are refused and the byte count keeps its preset -1.
// No frame has been read yet, so the length is 0, written over the 0xAA bytes.
TEST_F(ControlsTest, RawFrameLengthNeedsFourBytes) {
    Open();
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int bytes = -1;
    EXPECT_EQ(CamGetControlValue(CAM_CTL_RAW_FRAME_BYTES, out, 2, &bytes), CAM_ERR_BUFFER);
    EXPECT_EQ(bytes, -1);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_RAW_FRAME_BYTES, out, 4, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 4);
    uint32_t length = 1;
    std::memcpy(&length, out, 4);
    EXPECT_EQ(length, 0u);
}

// A null pointer with a size, or a negative size, is CAM_ERR_PARAM; a buffer too small for the
// value is CAM_ERR_BUFFER. Null with size 0 is the second kind here, whereas the string controls
// take it as a size query.
TEST_F(ControlsTest, BadBuffersAreRefused) {
    Open();
    uint8_t one = 0xAA;
    int bytes = -1;
    EXPECT_EQ(CamGetControlValue(CAM_CTL_AUTO_EXPOSURE, nullptr, 2, &bytes), CAM_ERR_PARAM);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_AUTO_EXPOSURE, &one, -1, &bytes), CAM_ERR_PARAM);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_AUTO_EXPOSURE, &one, 1, &bytes), CAM_ERR_BUFFER);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_FLASH_READY, &one, 1, &bytes), CAM_ERR_BUFFER);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_SECOND_ANSWER, nullptr, 0, &bytes), CAM_ERR_BUFFER);
    EXPECT_EQ(bytes, -1);
    EXPECT_EQ(Traffic(), Lines{});  // nothing asked of the device for a buffer that cannot hold it
    uint16_t value = 0;
    EXPECT_EQ(CamGetControlValue(CAM_CTL_AUTO_EXPOSURE, &value, 2, nullptr), CAM_OK);
    EXPECT_EQ(value, 1);
}

// Sizes are in bytes and include the terminator: Pictavo has 7 characters, so 8 bytes narrow and 8
// x 2 = 16 wide.
TEST_F(ControlsTest, StringControls) {
    Open("manufacturer=Pictavo,serial=Sérié");
    int bytes = 0;
    // Size queries write nothing.
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER_W, nullptr, 0, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER, nullptr, 0, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_SERIAL, nullptr, 0, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 8);  // five characters, two of them two bytes long in UTF-8
    // Null is a size query only together with size 0; with a size of 4 the call fails.
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER, nullptr, 4, &bytes), CAM_ERR_FAILED);

    char16_t wide[32];
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER_W, wide, sizeof wide, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(std::u16string(wide), u"Pictavo");
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER_W, wide, 6, &bytes), CAM_OK);  // cut to fit, still terminated
    EXPECT_EQ(bytes, 6);
    // Six bytes are three 16-bit units. The explicit length is needed to compare the terminator
    // too, since a string built from the pointer alone stops before it.
    EXPECT_EQ(std::u16string(wide, 3), (std::u16string{u'P', u'i', 0}));
    EXPECT_EQ(CamGetControlValue(CAM_CTL_MANUFACTURER_W, wide, 1, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 1);

    char narrow[16];
    EXPECT_EQ(CamGetControlValue(CAM_CTL_SERIAL, narrow, sizeof narrow, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_STREQ(narrow, "Sérié");
    // Narrow text is not cut as wide text is: 8 bytes are needed and 7 offered, so the call fails
    // and leaves an empty string over the x characters.
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(CamGetControlValue(CAM_CTL_SERIAL, narrow, 7, &bytes), CAM_ERR_FAILED);  // does not fit
    EXPECT_EQ(narrow[0], 0);
}

TEST_F(ControlsTest, ControlsThatReadTheDevice) {
    Open();
    ReadControl(CAM_CTL_SECOND_ANSWER);
    ReadControl(CAM_CTL_REGISTER_42);
    ReadControl(CAM_CTL_PARAMETER);
    ReadControl(CAM_CTL_EXPOSURE);
    ReadControl(CAM_CTL_STATUS_FLAGS);
    ReadControl(CAM_CTL_VERSION);
    ReadControl(CAM_CTL_LENS_READY);
    ReadControl(CAM_CTL_INFO);
    ReadControl(CAM_CTL_FLASH_READY);
    Lines registers;
    // Keeps the part before the second space, dropping the value: "read 14 1200" would become
    // "read 14". The search starts at 5, just past the first space.
    for (const std::string& line : Traffic()) registers.push_back(line.substr(0, line.find(' ', 5)));
    EXPECT_EQ(registers, (Lines{"read 4", "read 42", "read 26", "read 37", "read 8", "read 16", "read 67",
                                "read 66", "read 68"}));
    const int ready = ReadControl(CAM_CTL_LENS_READY);
    const int flash = ReadControl(CAM_CTL_FLASH_READY);
    EXPECT_TRUE(ready == 0 || ready == 1);
    EXPECT_TRUE(flash == 0 || flash == 1);
}

}  // namespace
