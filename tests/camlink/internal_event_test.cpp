#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/event.h"

using namespace camlink;
using namespace std::chrono_literals;

namespace {

TEST(EventTest, ResetModesAndOrderOfSeveral) {
    EventHub hub;
    Event quit(hub, ResetMode::Manual), start(hub, ResetMode::Auto);
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), std::nullopt);

    start.Set();
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), 1u);
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), std::nullopt);  // automatic reset: consumed

    start.Set();
    quit.Set();
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), 0u);  // the first in the list wins
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), 0u);  // manual reset: stays signalled
    quit.Reset();
    EXPECT_EQ(WaitAny({&quit, &start}, 0ms), 1u);  // and the other kept its signal
}

TEST(EventTest, WaitEndsOnASetFromAnotherThread) {
    EventHub hub;
    Event ready(hub, ResetMode::Auto);
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        ready.Set();
    });
    EXPECT_EQ(WaitAny({&ready}, std::nullopt), 0u);
    setter.join();
    EXPECT_EQ(WaitAny({&ready}, 30ms), std::nullopt);
}

}  // namespace
