// The emulated camera's command mailbox: parameter and answer in register 26, the code in
// register 7, the second answer in register 4; the states the commands change and the zoom motor,
// on a clock the test moves.
#include <gtest/gtest.h>

#include "internal_sim_support.h"
#include "sim/firmware.h"

namespace {

using namespace sim_test;
using namespace std::chrono_literals;

class Mailbox : public testing::Test {
protected:
    void Make(const std::string& knobText) {
        std::string error;
        auto knobs = sim::ParseSimKnobs(knobText, &error);
        ASSERT_TRUE(knobs) << error;
        firmware_ = std::make_unique<sim::Firmware>(*knobs, sim::Rgb{150, 150, 150}, [this] { return now_; });
    }
    void SetUp() override { Make(""); }

    uint16_t Command(uint16_t code, std::optional<uint16_t> parameter = std::nullopt, uint16_t answer = 26) {
        if (parameter) firmware_->WriteRegister(26, *parameter);
        firmware_->WriteRegister(7, code);
        return firmware_->ReadRegister(answer);
    }
    void Advance(std::chrono::milliseconds d) { now_ += d; }

    std::unique_ptr<sim::Firmware> firmware_;
    sim::Firmware::Clock::time_point now_{std::chrono::seconds(100)};
};

TEST_F(Mailbox, EachCommandLeadsToItsStatus) {
    struct Case {
        uint16_t code;
        std::optional<uint16_t> parameter;
        uint16_t query, expected;
    } cases[] = {
        {10, {}, 170, 3},    {9, {}, 170, 2},    {8, {}, 169, 2},     {12, {}, 169, 5},   {7, {}, 169, 0},
        {18, {}, 168, 3},    {57, {}, 172, 5},   {58, {}, 171, 1},    {59, {}, 171, 2},   {41, {}, 173, 5},
        {53, {}, 173, 17},   {49, {}, 173, 13},  {5, {}, 173, 12},    {6, {}, 173, 13},   {31, 3, 32, 3},
        {31, 0, 32, 0},      {178, 12, 174, 12}, {178, 6, 174, 6},
    };
    for (const auto& c : cases) {
        Command(c.code, c.parameter);
        EXPECT_EQ(Command(c.query), c.expected) << "code " << c.code;
    }
    // The iris stops at its end positions.
    Command(53);
    Command(6);
    EXPECT_EQ(Command(173), 17);
    Command(41);
    Command(5);
    EXPECT_EQ(Command(173), 5);
}

TEST_F(Mailbox, IdentificationAndReadiness) {
    EXPECT_EQ(Command(176), 1135);
    EXPECT_EQ(Command(137, {}, 4), 175);

    Make("model=1600,ready=3");
    EXPECT_EQ(Command(176), 1600);
    EXPECT_EQ(Command(137, {}, 4), 0);
    EXPECT_EQ(Command(137, {}, 4), 0);
    EXPECT_EQ(Command(137, {}, 4), 175);
    EXPECT_EQ(Command(137, {}, 4), 175);

    Make("ready=never");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Command(137, {}, 4), 0);
}

TEST_F(Mailbox, StuckSlowAndStuckFocus) {
    Make("focus=stuck,stuck=white-balance,slow=aperture:12");
    EXPECT_EQ(Command(170), 3);
    Command(9);
    EXPECT_EQ(Command(170), 3) << "focus stays manual";

    Command(12);
    for (int i = 0; i < 21; ++i) EXPECT_NE(Command(169), 5);

    Command(178, 10);
    for (int query = 1; query < 12; ++query) EXPECT_EQ(Command(174), 0xFFFF) << "query " << query;
    EXPECT_EQ(Command(174), 10);
    EXPECT_EQ(Command(174), 10);
    // Every new command of the kind takes its time again, even to the same value.
    Command(178, 10);
    EXPECT_EQ(Command(174), 0xFFFF);
}

TEST_F(Mailbox, RedAndBlueGains) {
    // Automatic white balance balances a grey scene under the room light.
    const uint16_t autoRed = Command(144), autoBlue = Command(145, {}, 4);
    EXPECT_EQ(autoRed, 111);   // 128 / 1.15
    EXPECT_EQ(autoBlue, 160);  // 128 / 0.8

    // Holding keeps the gains, which 142 and 143 then set.
    Command(12);
    EXPECT_EQ(Command(144), autoRed);
    Command(142, 105);
    Command(143, 0x1234);
    EXPECT_EQ(Command(144), 105);
    EXPECT_EQ(Command(145, {}, 4), 0x34);

    Command(8);
    EXPECT_EQ(Command(144), 213);
    EXPECT_EQ(Command(145, {}, 4), 51);
    Command(7);
    EXPECT_EQ(Command(144), autoRed);

    auto in = firmware_->Inputs(false);
    EXPECT_EQ(in.redGain, autoRed);
    EXPECT_EQ(in.blueGain, autoBlue);
}

TEST_F(Mailbox, ZoomMotorFollowsTime) {
    EXPECT_EQ(Command(155), 0);
    struct Case {
        uint16_t code;
        int speed;
    } speeds[] = {{21, 250}, {1, 1000}, {23, 2500}};
    for (const auto& c : speeds) {
        const uint16_t from = Command(155);
        Command(c.code);
        Advance(400ms);
        EXPECT_EQ(Command(155), from + c.speed * 4 / 10) << "code " << c.code;
        Command(3);
        Advance(1000ms);
        EXPECT_EQ(Command(155), from + c.speed * 4 / 10) << "stopped";
    }
    const uint16_t at = Command(155);  // 1500
    Command(22);
    Advance(200ms);
    EXPECT_EQ(Command(155), at - 50);
    Command(24);
    Advance(10s);
    EXPECT_EQ(Command(155), 0) << "wide-angle end";
    Command(23);
    Advance(10s);
    EXPECT_EQ(Command(155), 4000) << "full zoom end";

    Command(157, 1000);
    Advance(400ms);
    EXPECT_EQ(Command(155), 3000);
    Advance(1s);
    EXPECT_EQ(Command(155), 1000) << "arrived";
    Advance(1s);
    EXPECT_EQ(Command(155), 1000);
    EXPECT_DOUBLE_EQ(firmware_->Inputs(false).zoom, 0.25);
    Command(157, 60000);
    Advance(10s);
    EXPECT_EQ(Command(155), 4000) << "a target beyond the end stops there";
}

TEST_F(Mailbox, FlashTimingAndStoredSettings) {
    Command(127, 12);
    Command(128, 345);
    Command(129, 6);
    EXPECT_EQ(firmware_->Flash().start, 12);
    EXPECT_EQ(firmware_->Flash().end, 345);
    EXPECT_EQ(firmware_->Flash().frameDelay, 6);

    // Commands without an answer leave register 26 as written, so a code that follows without a
    // new parameter reuses it.
    EXPECT_EQ(Command(0, 777), 777);
    EXPECT_EQ(Command(161), 777);
    Command(31);
    EXPECT_EQ(Command(32), 777);
}

TEST_F(Mailbox, SceneInputsFollowTheCommands) {
    Command(46);
    Command(31, 4);
    auto in = firmware_->Inputs(true);
    EXPECT_EQ(in.iris, 6);
    EXPECT_EQ(in.chroma, 4);
    EXPECT_FALSE(in.flash) << "flash not armed";
    firmware_->WriteRegister(53, 2);
    EXPECT_TRUE(firmware_->Inputs(true).flash);
    EXPECT_FALSE(firmware_->Inputs(false).flash) << "no flash in a continuous stream";
}

TEST(MailboxOverUsb, AnswersThroughTheVendorRequests) {
    OpenCamera cam("model=1600");
    EXPECT_EQ(cam.Command(176), 1600);
    EXPECT_EQ(cam.Command(137, {}, 4), 175);
    EXPECT_EQ(cam.Command(31, 2), 2);
    EXPECT_EQ(cam.Command(32), 2);
}

}  // namespace
