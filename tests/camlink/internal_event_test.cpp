#include <gtest/gtest.h>

#include <chrono>
#include <optional>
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

// Each waiter sleeps on its own registration: a Set reaches the threads waiting on that event,
// an automatic-reset event is consumed by one of them, and a wait that ended (by a signal or a
// time-out) leaves the other waiters' registrations intact.
TEST(EventTest, SeveralWaitersOnSharedAndSeparateEvents) {
    EventHub hub;
    Event shared(hub, ResetMode::Auto), first(hub, ResetMode::Auto), second(hub, ResetMode::Auto);
    std::optional<size_t> firstResult, secondResult;
    std::thread one([&] { firstResult = WaitAny({&first, &shared}, 2000ms); });
    std::thread two([&] { secondResult = WaitAny({&second, &shared}, 2000ms); });
    std::this_thread::sleep_for(20ms);
    shared.Set();  // wakes both; one takes it
    std::this_thread::sleep_for(20ms);
    first.Set();
    second.Set();
    one.join();
    two.join();
    ASSERT_TRUE(firstResult && secondResult);
    EXPECT_EQ(*firstResult + *secondResult, 1u) << "exactly one took the shared signal";
    // The event that was not taken is still signalled, and the lists are empty again.
    EXPECT_EQ(WaitAny({&first, &second, &shared}, 0ms), *firstResult == 1 ? 0u : 1u);
    EXPECT_EQ(WaitAny({&first, &second, &shared}, 10ms), std::nullopt);
    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        shared.Set();
    });
    EXPECT_EQ(WaitAny({&shared}, 2000ms), 0u);
    late.join();
}

}  // namespace
