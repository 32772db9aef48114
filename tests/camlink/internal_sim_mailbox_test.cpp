// The emulated camera's command mailbox: parameter and answer in register 26, the code in
// register 7, the second answer in register 4; the states the commands change and the zoom motor,
// on a clock the test moves.
#include <gtest/gtest.h>

#include "camlink_protocol.h"
#include "internal_sim_support.h"
#include "sim/firmware.h"

namespace {

using namespace sim_test;
using namespace std::chrono_literals;

// Talks to the firmware object directly, with no bus or link in between. Time stands still unless
// a test calls Advance, so motor positions can be compared exactly.
class Mailbox : public testing::Test {
protected:
    // Builds a new firmware, so states and query counts start afresh, while the clock keeps its
    // time.
    void Make(const std::string& knobText) {
        std::string error;
        auto knobs = sim::ParseSimKnobs(knobText, &error);
        ASSERT_TRUE(knobs) << error;
        // The clock function reads now_ at each call, so a later Advance reaches a firmware that
        // already exists. The scene colour is a neutral grey, on which the white balance test
        // depends.
        firmware_ = std::make_unique<sim::Firmware>(*knobs, sim::Rgb{150, 150, 150}, [this] { return now_; });
    }
    void SetUp() override { Make(""); }

    // The parameter has to be written first, because the write to register 7 is what runs the
    // command. Without a parameter, register 26 keeps whatever it held. The last argument picks
    // the register the answer is read from, 26 or 4.
    uint16_t Command(uint16_t code, std::optional<uint16_t> parameter = std::nullopt, uint16_t answer = 26) {
        if (parameter) firmware_->WriteRegister(26, *parameter);
        firmware_->WriteRegister(7, code);
        return firmware_->ReadRegister(answer);
    }
    void Advance(std::chrono::milliseconds d) { now_ += d; }

    std::unique_ptr<sim::Firmware> firmware_;
    sim::Firmware::Clock::time_point now_{std::chrono::seconds(100)};
};

// The rows run in order on one firmware, and some build on the row before: from iris position 9,
// darker and then brighter give 12 and 13. The iris query answers the position plus 4, so
// positions 1 to 13 read as 5 to 17.
TEST_F(Mailbox, EachCommandLeadsToItsStatus) {
    struct Case {
        uint16_t code;
        std::optional<uint16_t> parameter;
        uint16_t query, expected;
    } cases[] = {
        {CMD_FOCUS_MANUAL, {}, CMD_READ_FOCUS, 3},
        {CMD_FOCUS_AUTO, {}, CMD_READ_FOCUS, 2},
        {CMD_WB_MODE2, {}, CMD_READ_WB, 2},
        {CMD_WB_HOLD, {}, CMD_READ_WB, 5},
        {CMD_WB_AUTO, {}, CMD_READ_WB, 0},
        {CMD_AE_MANUAL, {}, CMD_READ_AE, 3},
        {CMD_SHUTTER_FLASH, {}, CMD_READ_SHUTTER, 5},
        {CMD_GAIN_PRESET1, {}, CMD_READ_GAIN, 1},
        {CMD_GAIN_PRESET2, {}, CMD_READ_GAIN, 2},
        {CMD_IRIS_POS_BASE + 1, {}, CMD_READ_IRIS, 5},
        {CMD_IRIS_POS_BASE + 13, {}, CMD_READ_IRIS, 17},
        {CMD_IRIS_POS_BASE + 9, {}, CMD_READ_IRIS, 13},
        {CMD_IRIS_DARKER, {}, CMD_READ_IRIS, 12},
        {CMD_IRIS_BRIGHTER, {}, CMD_READ_IRIS, 13},
        {CMD_SET_CHROMA, 3, CMD_READ_CHROMA, 3},
        {CMD_SET_CHROMA, 0, CMD_READ_CHROMA, 0},
        {CMD_SET_SHARPNESS, 12, CMD_READ_APERTURE, 12},
        {CMD_SET_SHARPNESS, 6, CMD_READ_APERTURE, 6},
    };
    for (const auto& c : cases) {
        Command(c.code, c.parameter);
        EXPECT_EQ(Command(c.query), c.expected) << "code " << c.code;
    }
    // The iris stops at its end positions.
    Command(CMD_IRIS_POS_BASE + 13);
    // Already at position 13: one more step would read as 18 if the end did not hold.
    Command(CMD_IRIS_BRIGHTER);
    EXPECT_EQ(Command(CMD_READ_IRIS), 17);
    Command(CMD_IRIS_POS_BASE + 1);
    Command(CMD_IRIS_DARKER);
    EXPECT_EQ(Command(CMD_READ_IRIS), 5);
}

TEST_F(Mailbox, IdentificationAndReadiness) {
    EXPECT_EQ(Command(CMD_IDENTIFY), 1135);
    EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 175);

    // With ready=3 the first two queries answer 0 and the third and later ones 175. Make restarts
    // the count.
    Make("model=1600,ready=3");
    EXPECT_EQ(Command(CMD_IDENTIFY), 1600);
    EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 0);
    EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 0);
    EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 175);
    EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 175);

    Make("ready=never");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Command(CMD_READY_QUERY, {}, 4), 0);
}

TEST_F(Mailbox, StuckSlowAndStuckFocus) {
    Make("focus=stuck,stuck=white-balance,slow=aperture:12");
    // A stuck focus is manual from the start, before any command.
    EXPECT_EQ(Command(CMD_READ_FOCUS), 3);
    Command(CMD_FOCUS_AUTO);
    EXPECT_EQ(Command(CMD_READ_FOCUS), 3) << "focus stays manual";

    Command(CMD_WB_HOLD);
    for (int i = 0; i < 21; ++i) EXPECT_NE(Command(CMD_READ_WB), 5);

    Command(CMD_SET_SHARPNESS, 10);
    // With slow=aperture:12 the first eleven queries answer 0xFFFF and the twelfth gives the
    // value.
    for (int query = 1; query < 12; ++query) EXPECT_EQ(Command(CMD_READ_APERTURE), 0xFFFF) << "query " << query;
    EXPECT_EQ(Command(CMD_READ_APERTURE), 10);
    EXPECT_EQ(Command(CMD_READ_APERTURE), 10);
    // Every new command of the kind takes its time again, even to the same value.
    Command(CMD_SET_SHARPNESS, 10);
    EXPECT_EQ(Command(CMD_READ_APERTURE), 0xFFFF);
}

TEST_F(Mailbox, RedAndBlueGains) {
    // Automatic white balance balances a grey scene under the room light.
    const uint16_t autoRed = Command(CMD_READ_RED_GAIN), autoBlue = Command(CMD_READ_BLUE_GAIN, {}, 4);
    EXPECT_EQ(autoRed, 111);   // 128 / 1.15
    EXPECT_EQ(autoBlue, 160);  // 128 / 0.8

    // Holding keeps the gains, which 142 and 143 then set.
    Command(CMD_WB_HOLD);
    EXPECT_EQ(Command(CMD_READ_RED_GAIN), autoRed);
    Command(CMD_SET_RED_GAIN, 105);
    // Only the low byte of the parameter is kept, so 0x1234 reads back as 0x34.
    Command(CMD_SET_BLUE_GAIN, 0x1234);
    EXPECT_EQ(Command(CMD_READ_RED_GAIN), 105);
    EXPECT_EQ(Command(CMD_READ_BLUE_GAIN, {}, 4), 0x34);

    // This mode brings fixed gains of its own in place of the ones just set, and going back to
    // automatic computes the first pair again.
    Command(CMD_WB_MODE2);
    EXPECT_EQ(Command(CMD_READ_RED_GAIN), 213);
    EXPECT_EQ(Command(CMD_READ_BLUE_GAIN, {}, 4), 51);
    Command(CMD_WB_AUTO);
    EXPECT_EQ(Command(CMD_READ_RED_GAIN), autoRed);

    auto in = firmware_->Inputs(false);
    EXPECT_EQ(in.redGain, autoRed);
    EXPECT_EQ(in.blueGain, autoBlue);
}

TEST_F(Mailbox, ZoomMotorFollowsTime) {
    EXPECT_EQ(Command(CMD_READ_ZOOM), 0);
    // Speeds are in zoom positions per second. In 400 ms they cover 100, 400 and 1000, so the
    // rounds end at 100, 500 and 1500.
    struct Case {
        uint16_t code;
        int speed;
    } speeds[] = {{CMD_ZOOM_IN_SLOW, 250}, {CMD_ZOOM_IN_MED, 1000}, {CMD_ZOOM_IN_FAST, 2500}};
    for (const auto& c : speeds) {
        const uint16_t from = Command(CMD_READ_ZOOM);
        Command(c.code);
        Advance(400ms);
        EXPECT_EQ(Command(CMD_READ_ZOOM), from + c.speed * 4 / 10) << "code " << c.code;
        Command(CMD_ZOOM_STOP);
        // Time passes after the stop as well, since a motor that was still running would show only
        // then.
        Advance(1000ms);
        EXPECT_EQ(Command(CMD_READ_ZOOM), from + c.speed * 4 / 10) << "stopped";
    }
    const uint16_t at = Command(CMD_READ_ZOOM);  // 1500
    Command(CMD_ZOOM_OUT_SLOW);
    // 250 a second for 0.2 s is 50 positions.
    Advance(200ms);
    EXPECT_EQ(Command(CMD_READ_ZOOM), at - 50);
    Command(CMD_ZOOM_OUT_FAST);
    // Ten seconds at 2500 a second would cover 25000 positions, far more than the range of 0 to
    // 4000, so only the end stop can give the expected value.
    Advance(10s);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 0) << "wide-angle end";
    Command(CMD_ZOOM_IN_FAST);
    Advance(10s);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 4000) << "full zoom end";

    // The motor travels to the target instead of jumping: from 4000 it is at 3000 after 400 ms,
    // which is 2500 a second. The remaining 2000 take 0.8 s, so it arrives within the next second
    // and then stays.
    Command(CMD_SET_ZOOM, 1000);
    Advance(400ms);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 3000);
    Advance(1s);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 1000) << "arrived";
    Advance(1s);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 1000);
    // The scene gets the zoom as a fraction of the range: 1000 / 4000.
    EXPECT_DOUBLE_EQ(firmware_->Inputs(false).zoom, 0.25);
    Command(CMD_SET_ZOOM, 60000);
    Advance(10s);
    EXPECT_EQ(Command(CMD_READ_ZOOM), 4000) << "a target beyond the end stops there";
}

TEST_F(Mailbox, FlashTimingAndStoredSettings) {
    Command(CMD_FLASH_START, 12);
    Command(CMD_FLASH_END, 345);
    Command(CMD_FRAME_DELAY, 6);
    EXPECT_EQ(firmware_->Flash().start, 12);
    EXPECT_EQ(firmware_->Flash().end, 345);
    EXPECT_EQ(firmware_->Flash().frameDelay, 6);

    // Commands without an answer leave register 26 as written, so a code that follows without a
    // new parameter reuses it.
    EXPECT_EQ(Command(CMD_NONE, 777), 777);
    EXPECT_EQ(Command(CMD_161), 777);
    // No parameter is passed, so the chroma becomes the 777 still in register 26, and it is stored
    // without being limited.
    Command(CMD_SET_CHROMA);
    EXPECT_EQ(Command(CMD_READ_CHROMA), 777);
}

TEST_F(Mailbox, SceneInputsFollowTheCommands) {
    Command(CMD_IRIS_POS_BASE + 6);
    Command(CMD_SET_CHROMA, 4);
    auto in = firmware_->Inputs(true);
    // The scene gets the bare position 6, without the 4 that the iris query adds.
    EXPECT_EQ(in.iris, 6);
    EXPECT_EQ(in.chroma, 4);
    EXPECT_FALSE(in.flash) << "flash not armed";
    // Writing 2 to register 53 arms the flash. It then shows only in inputs asked for with true;
    // those for a continuous stream pass false.
    firmware_->WriteRegister(53, 2);
    EXPECT_TRUE(firmware_->Inputs(true).flash);
    EXPECT_FALSE(firmware_->Inputs(false).flash) << "no flash in a continuous stream";
}

// The same exchange as in the fixture, but through an opened link, so register writes and reads
// travel as USB requests.
TEST(MailboxOverUsb, AnswersThroughTheVendorRequests) {
    OpenCamera cam("model=1600");
    EXPECT_EQ(cam.Command(CMD_IDENTIFY), 1600);
    EXPECT_EQ(cam.Command(CMD_READY_QUERY, {}, 4), 175);
    // Setting the chroma gives no answer of its own, so the 2 read here is the parameter still in
    // register 26. The query after it shows that the command took effect.
    EXPECT_EQ(cam.Command(CMD_SET_CHROMA, 2), 2);
    EXPECT_EQ(cam.Command(CMD_READ_CHROMA), 2);
}

}  // namespace
