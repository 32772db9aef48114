// Window messages between processes. The peer is this test program started again in a role
// (argv[1] = "--role=..."), so it is a fresh process with endpoints of its own.
#include "platform/WindowMessages.h"
#include "support/FakeFolder.h"
#include "support/FakeProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;
using test::ServeUntilExit;

// Exercises window endpoints over Unix sockets from both sides. The tests use FindWindow and
// SendMessage, or write raw 24-byte requests and read 8-byte replies, against windows in child
// processes or in their own. Spawn starts the same executable with a role, and main picks the role
// or the test run from the arguments. Parent and children meet in the folder named by
// PICTAVO_WINDOWS_DIR, which the fixture sets before a test starts a child. An echo child runs
// until it gets kStop, and its exit code then tells whether it ended well.
constexpr uint32_t kStop = 9999;
constexpr uint32_t kAskBack = 7000;  // the echo window asks the sender (wParam) before answering
constexpr uint32_t kAnswerBack = 7001;

// ---- roles run in the child process ----

int EchoRole(const std::string& title) {
    bool stop = false;
    const auto window = WindowEndpoint::Create(title, [&stop](const WindowMessage& m) -> int64_t {
        // Setting the flag does not cut the handler short: the stop request still gets its usual
        // answer, 9999000, before the pump ends.
        if (m.message == kStop) stop = true;
        if (m.message == kAskBack) {
            // This sends from inside a handler while the other process is itself waiting for our
            // answer. It works because a waiting sender goes on serving its own window; otherwise
            // both sides would block. Without an answer the result is -1.
            const auto answer = SendMessage(static_cast<WindowHandle>(m.wParam), kAnswerBack, 5);
            return answer ? *answer + 1 : -1;
        }
        // The message is widened to 64 bits before the multiplication, so a large message number
        // does not wrap at 32 bits.
        return int64_t{m.message} * 1000 + static_cast<int64_t>(m.wParam) + m.lParam;
    });
    if (!window) return 10;
    PumpWindowMessages(-1, &stop);
    return 0;
}

// std::_Exit runs no destructors, so the endpoint object gets no chance to clean up. A plain
// return would destroy it and leave the test nothing to find.
int AbandonRole(const std::string& title) {
    const auto window = WindowEndpoint::Create(title, [](const WindowMessage&) { return int64_t{0}; });
    std::_Exit(window ? 0 : 10);  // ends without removing its endpoint, as a crash would
}

// A window whose process never serves it: requests reach its socket and are never answered.
int MuteRole(const std::string& title) {
    const auto window = WindowEndpoint::Create(title, [](const WindowMessage&) { return int64_t{0}; });
    if (!window) return 10;
    // Longer than the 60 seconds a test may take, so the window outlives the send that waits for
    // it. The kernel completes connections to a listening socket without help from the process,
    // which is why senders get as far as waiting for a reply.
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
}

// Counts the time the calling thread spends running, not the time it sleeps in a system call. That
// is what tells a waiting loop from a busy one; elapsed time would be the same for both.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A window in a process that may open only two more descriptors: peers beyond them wait in the
// backlog while accepting fails. Ends 0 when serving them took little CPU time (no busy loop).
int CrowdedRole(const std::string& title) {
    bool stop = false;
    const auto window = WindowEndpoint::Create(title, [&stop](const WindowMessage& m) -> int64_t {
        if (m.message == kStop) stop = true;
        return 1;
    });
    if (!window) return 10;
    // Take every descriptor number below a low limit but the last two.
    const rlimit limit{64, 64};
    // Lowered after the window was created, so the endpoint already has the descriptors it needs.
    // New descriptors can then have numbers up to 63.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
    std::vector<int> taken;
    // open hands out the lowest free number, so the loop fills each gap below the limit and ends
    // when open fails.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    if (taken.size() < 2) return 12;
    ::close(taken.back());
    ::close(taken[taken.size() - 2]);
    const double cpuBefore = ThreadCpuSeconds();
    PumpWindowMessages(-1, &stop);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    std::fprintf(stderr, "crowded window: %.3f s of CPU time\n", cpu);
    // The test keeps the window short of descriptors for about two seconds. A loop that retried
    // accept without pause would use far more than 0.1 s in that time.
    return cpu < 0.1 ? 0 : 1;
}

// The numbers are a contract with the tests that start this role: their handlers answer 42, and
// one of them checks 1224, 77 and -3. A send without an answer gives an empty optional, which is
// not equal to 42, so the exit code is 1.
int SendRole(const std::string& handle) {
    const auto reply = SendMessage(static_cast<WindowHandle>(std::stoul(handle)), 1224, 77, -3);
    return reply == 42 ? 0 : 1;
}

// ---- helpers of the parent ----

test::ChildProcess Spawn(std::vector<std::string> args) {
    // /proc/self/exe leads to the running program whatever the working directory or argv[0] is.
    return test::SpawnProcess("/proc/self/exe", std::move(args));
}

// A child needs time to start and create its window, so the lookup is repeated up to 500 times
// with 10 ms between tries, about five seconds in all.
std::optional<WindowHandle> WaitForWindow(const std::string& title) {
    for (int i = 0; i < 500; ++i) {
        if (const auto found = FindWindow(title)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class WindowMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(60);  // a deadlock ends the test program instead of hanging the run
        // Endpoints refuse a folder that the group or others may enter, so the folder is limited
        // to its owner before a test creates a window.
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    }
    // Cancels the pending alarm, so the 60 seconds count for each test and not for the whole run.
    void TearDown() override { alarm(0); }

    std::filesystem::path SocketOf(WindowHandle handle) const {
        return folder / (std::to_string(handle) + ".sock");
    }

    // Declared before windowsDir, whose initializer reads the path. Members are destroyed in
    // reverse order, so the variable's guard goes before the folder.
    FakeFolder folder;
    ScopedEnv windowsDir{"PICTAVO_WINDOWS_DIR", folder.Path().string()};
};

// A bare client connection that bypasses SendMessage, for tests that need odd timing or malformed
// input. The caller closes the descriptor; -1 means the connection failed.
int ConnectRaw(const std::filesystem::path& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte less than the array is copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Builds a request by hand: message in bytes 0 to 3, reserved word in 4 to 7, wParam in 8 to 15,
// lParam in 16 to 23, each with its lowest byte first. Message 1224 (0x4C8) becomes C8 04 00 00.
std::vector<uint8_t> Request(uint32_t message, uint64_t wParam, int64_t lParam, uint32_t reserved = 0) {
    std::vector<uint8_t> bytes(24);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(message >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(reserved >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(wParam >> (8 * i));
    // Converted to unsigned before shifting, so a negative value travels as its two's complement
    // bits: -1 becomes eight FF bytes.
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(lParam) >> (8 * i));
    return bytes;
}

// Reads n bytes; fewer when the peer closed.
std::vector<uint8_t> ReadBytes(int fd, size_t n) {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
        // A stream may deliver less than was asked for, so reading goes on until n bytes are
        // there. The read blocks, and zero or an error ends the loop.
        const ssize_t r = read(fd, bytes.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    // Cut to what arrived, so callers can tell a closed connection by the size.
    bytes.resize(got);
    return bytes;
}

// Starts at the last of the eight bytes, since the lowest comes first on the wire. The caller must
// make sure that bytes holds offset + 8 bytes; the tests check the size first.
int64_t ReplyAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[offset + i];
    return static_cast<int64_t>(value);
}

TEST_F(WindowMessagesTest, AnotherProcessIsFoundByTitleAndAnswersSynchronously) {
    auto child = Spawn({"--role=echo", "Echo Window"});
    const auto echo = WaitForWindow("Echo Window");
    ASSERT_TRUE(echo);
    // Part of a title does not match.
    EXPECT_EQ(FindWindow("Echo"), std::nullopt);
    EXPECT_EQ(SendMessage(*echo, 1234, 2, -1), 1234 * 1000 + 2 - 1);
    EXPECT_EQ(SendMessage(*echo, 16), 16000);
    EXPECT_EQ(SendMessage(*echo + 1, 16), std::nullopt);  // no such window

    // The answer arrives although this same request stops the window.
    EXPECT_EQ(SendMessage(*echo, kStop), kStop * 1000);
    EXPECT_EQ(ServeUntilExit(child), 0);
    EXPECT_EQ(FindWindow("Echo Window"), std::nullopt);
    // A window that ends in the ordinary way takes its socket file with it.
    EXPECT_FALSE(std::filesystem::exists(SocketOf(*echo)));
}

TEST_F(WindowMessagesTest, SeveralRequestsOnOneConnectionAreAnsweredInOrder) {
    auto child = Spawn({"--role=echo", "Echo Window"});
    const auto echo = WaitForWindow("Echo Window");
    ASSERT_TRUE(echo);
    const int fd = ConnectRaw(SocketOf(*echo));
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> batch;
    for (const auto& request : {Request(1, 2, 3), Request(1274, 0, 0), Request(5, 0, -10)}) {
        batch.insert(batch.end(), request.begin(), request.end());
    }
    // Three requests, 72 bytes, go out in one write, so the window has to cut the stream every 24
    // bytes itself. The replies are 1000 + 2 + 3, 1274 * 1000 and 5 * 1000 - 10.
    ASSERT_EQ(write(fd, batch.data(), batch.size()), static_cast<ssize_t>(batch.size()));
    const auto replies = ReadBytes(fd, 24);
    ASSERT_EQ(replies.size(), 24u);
    EXPECT_EQ(ReplyAt(replies, 0), 1005);
    EXPECT_EQ(ReplyAt(replies, 8), 1274000);
    EXPECT_EQ(ReplyAt(replies, 16), 4990);

    // A request whose reserved word is not zero is no request of ours: the connection ends.
    const auto bad = Request(1, 0, 0, 7);
    ASSERT_EQ(write(fd, bad.data(), bad.size()), 24);
    // An empty result means end of stream with no reply before it. If the window kept the
    // connection open, this read would block until the alarm.
    EXPECT_TRUE(ReadBytes(fd, 8).empty());
    close(fd);

    SendMessage(*echo, kStop);
    EXPECT_EQ(ServeUntilExit(child), 0);
}

TEST_F(WindowMessagesTest, RepliesToARequesterThatReadsLateAreAllDelivered) {
    auto child = Spawn({"--role=echo", "Echo Window"});
    const auto echo = WaitForWindow("Echo Window");
    ASSERT_TRUE(echo);
    const int fd = ConnectRaw(SocketOf(*echo));
    ASSERT_GE(fd, 0);
    // Enough requests for their replies to fill the window's socket buffer before any is read,
    // and few enough for the rest to stay within what the window keeps for a slow reader.
    constexpr int kRequests = 500;
    std::vector<uint8_t> batch;
    for (int i = 0; i < kRequests; ++i) {
        const auto request = Request(1, static_cast<uint64_t>(i), 0);
        batch.insert(batch.end(), request.begin(), request.end());
    }
    // A blocking write could stall while replies go unread, so it has its own thread and the main
    // thread is free to start reading.
    std::thread writer([&] {
        for (size_t put = 0; put < batch.size();) {
            const ssize_t n = write(fd, batch.data() + put, batch.size() - put);
            if (n <= 0) return;
            put += static_cast<size_t>(n);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the replies pile up
    const auto replies = ReadBytes(fd, 8 * kRequests);
    // Joined before the close, because the writer uses the same descriptor.
    writer.join();
    close(fd);
    ASSERT_EQ(replies.size(), 8u * kRequests);
    // Request i is answered with 1000 + i, so a lost or swapped reply shows up at its index.
    for (int i = 0; i < kRequests; ++i) ASSERT_EQ(ReplyAt(replies, 8 * i), 1000 + i) << i;

    SendMessage(*echo, kStop);
    EXPECT_EQ(ServeUntilExit(child), 0);
}

// Writes requests without ever reading a reply, until the window drops the connection (true) or
// nothing more can be written for a while (false).
bool FloodUntilDropped(int fd) {
    const auto request = Request(1, 2, 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // MSG_NOSIGNAL turns a dropped connection into an EPIPE error instead of a signal that
        // would end the test program. MSG_DONTWAIT brings control back to the loop, so the
        // deadline is checked even when the buffers are full.
        const ssize_t put = send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EPIPE || errno == ECONNRESET)) return true;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            // A full buffer is not yet a drop. The wait ends early when there is room or the
            // connection breaks, and the next send then tells which.
            poll(&writable, 1, 100);
        }
    }
    return false;
}

TEST_F(WindowMessagesTest, ARequesterThatNeverReadsIsDroppedAndTheWindowKeepsAnswering) {
    auto child = Spawn({"--role=echo", "Echo Window"});
    const auto echo = WaitForWindow("Echo Window");
    ASSERT_TRUE(echo);
    const int flooder = ConnectRaw(SocketOf(*echo));
    ASSERT_GE(flooder, 0);
    EXPECT_TRUE(FloodUntilDropped(flooder)) << "the window kept a requester that reads nothing";
    close(flooder);
    // A time limit is given so that a stuck window fails this check instead of blocking it; 5 *
    // 1000 + 1 is the expected answer.
    EXPECT_EQ(SendMessageTimeout(*echo, 5, 1, 0, std::chrono::seconds(5)), 5001)
        << "the window stopped answering";
    SendMessage(*echo, kStop);
    EXPECT_EQ(ServeUntilExit(child), 0);
}

TEST_F(WindowMessagesTest, ASendToAWindowThatNeverAnswersGivesUpAndKeepsServingItsOwn) {
    int served = 0;
    const auto own = WindowEndpoint::Create("Station", [&](const WindowMessage& m) -> int64_t {
        ++served;
        return static_cast<int64_t>(m.wParam) + 1;
    });
    ASSERT_TRUE(own);
    auto mute = Spawn({"--role=mute", "Mute Host"});
    const auto host = WaitForWindow("Mute Host");
    ASSERT_TRUE(host);
    // A request to our own window, waiting to be served while we wait for the host.
    const int peer = ConnectRaw(SocketOf(own->Handle()));
    ASSERT_GE(peer, 0);
    const auto request = Request(1224, 41, 0);
    // Neither the connection nor this small write needs the window to act, since the kernel holds
    // both for it. One thread can therefore play the peer and the window's owner.
    ASSERT_EQ(write(peer, request.data(), request.size()), 24);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageTimeout(*host, WM_PICTAVO_CLOSING, 0, 0, std::chrono::milliseconds(1500)),
              std::nullopt);
    // Serving the other peer in the meantime must not cut the wait short.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Nothing has pumped messages explicitly up to here, so the one call to the handler happened
    // inside the waiting send.
    EXPECT_EQ(served, 1);
    const auto reply = ReadBytes(peer, 8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(ReplyAt(reply, 0), 42);
    close(peer);
}

// Connects and sends one request; the connection, or -1.
int ConnectAndAsk(const std::filesystem::path& socketPath, uint64_t wParam) {
    const int fd = ConnectRaw(socketPath);
    if (fd < 0) return -1;
    const auto request = Request(1, wParam, 0);
    if (write(fd, request.data(), request.size()) != 24) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reply waiting on fd after the window was served for a moment; nothing when the window
// closed the connection.
std::optional<int64_t> ReplyAfterServing(int fd) {
    // The window belongs to this same thread, so nothing is answered until messages are pumped
    // here.
    PumpWindowMessages(50);
    const int flags = fcntl(fd, F_GETFL);
    // Non-blocking for this one read, so a missing reply gives an empty result instead of a hang.
    // The old flags are put back afterwards because later writes rely on them.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    uint8_t reply[8];
    const ssize_t got = read(fd, reply, sizeof reply);
    fcntl(fd, F_SETFL, flags);
    if (got != 8) return std::nullopt;
    return ReplyAt(std::vector<uint8_t>(reply, reply + 8), 0);
}

// True when the window has closed the connection.
bool ClosedByWindow(int fd) {
    PumpWindowMessages(50);
    pollfd readable{fd, POLLIN, 0};
    // A closed connection counts as readable, so nothing to report means it is still open.
    if (poll(&readable, 1, 0) != 1) return false;
    uint8_t byte;
    // End of stream gives 0 and a reset gives -1; a waiting reply gives 1 and counts as open. That
    // byte is consumed, so take expected replies before calling this.
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(WindowMessagesTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
    const auto own = WindowEndpoint::Create(
        "Capped", [](const WindowMessage& m) { return static_cast<int64_t>(m.wParam) * 10; }, nullptr,
        WindowEndpointLimits{.maxConnections = 3});
    ASSERT_TRUE(own);
    const auto socketPath = SocketOf(own->Handle());
    std::vector<int> admitted;
    for (uint64_t i = 1; i <= 3; ++i) {
        // Each peer is served before the next one connects, so all three places are surely taken
        // when the fourth arrives.
        admitted.push_back(ConnectAndAsk(socketPath, i));
        ASSERT_GE(admitted.back(), 0);
        EXPECT_EQ(ReplyAfterServing(admitted.back()), static_cast<int64_t>(i * 10));
    }
    // Connecting and writing succeed even beyond the cap, because the kernel accepts both before
    // the window looks. The refusal shows once messages are pumped.
    const int beyond = ConnectAndAsk(socketPath, 4);
    ASSERT_GE(beyond, 0);
    EXPECT_TRUE(ClosedByWindow(beyond));
    close(beyond);
    // Turning the fourth peer away must not disturb those already admitted: 5 * 10 comes back on
    // each.
    for (const int fd : admitted) {
        const auto request = Request(1, 5, 0);
        ASSERT_EQ(write(fd, request.data(), request.size()), 24);
        EXPECT_EQ(ReplyAfterServing(fd), 50);
    }
    close(admitted[0]);
    // Lets the window notice the hang-up and free the place before the next peer asks for it.
    PumpWindowMessages(50);
    const int next = ConnectAndAsk(socketPath, 6);
    EXPECT_EQ(ReplyAfterServing(next), 60) << "a place freed is taken again";
    close(next);
    for (size_t i = 1; i < admitted.size(); ++i) close(admitted[i]);
}

TEST_F(WindowMessagesTest, ConnectionsIdleForTheTimeOutAreDropped) {
    const auto own = WindowEndpoint::Create(
        "Idle", [](const WindowMessage& m) { return static_cast<int64_t>(m.wParam); }, nullptr,
        WindowEndpointLimits{.idleTimeout = std::chrono::milliseconds(400)});
    ASSERT_TRUE(own);
    const auto socketPath = SocketOf(own->Handle());
    const int silent = ConnectRaw(socketPath);
    const int halfRequest = ConnectRaw(socketPath);
    const int busy = ConnectAndAsk(socketPath, 1);
    ASSERT_TRUE(silent >= 0 && halfRequest >= 0 && busy >= 0);
    // Ten of the 24 bytes: a request that is begun but not finished must not hold the connection
    // open.
    ASSERT_EQ(write(halfRequest, Request(1, 0, 0).data(), 10), 10);
    EXPECT_EQ(ReplyAfterServing(busy), 1);
    // The busy peer asks every 100 ms, for three times the time-out.
    for (uint64_t i = 2; i < 14; ++i) {
        const auto request = Request(1, i, 0);
        ASSERT_EQ(write(busy, request.data(), request.size()), 24);
        EXPECT_EQ(ReplyAfterServing(busy), static_cast<int64_t>(i));
        // With the 50 ms inside ReplyAfterServing, a round takes about 100 ms. Twelve rounds make
        // some 1200 ms against a time-out of 400 ms.
        PumpWindowMessages(50);
    }
    EXPECT_TRUE(ClosedByWindow(silent));
    EXPECT_TRUE(ClosedByWindow(halfRequest));
    EXPECT_FALSE(ClosedByWindow(busy));
    for (const int fd : {silent, halfRequest, busy}) close(fd);
}

TEST_F(WindowMessagesTest, APeerThatPipelinesWithoutEndLeavesTheEventLoopItsTurn) {
    const auto own = WindowEndpoint::Create("Flooded", [](const WindowMessage& m) {
        return static_cast<int64_t>(m.wParam);
    });
    ASSERT_TRUE(own);
    const int fd = ConnectRaw(SocketOf(own->Handle()));
    ASSERT_GE(fd, 0);
    std::atomic<bool> flooding{true};
    // Requests go out far faster than one thread answers them, and every reply is taken.
    std::thread writer([&] {
        std::vector<uint8_t> batch;
        for (int i = 0; i < 256; ++i) {
            const auto request = Request(1, 2, 3);
            batch.insert(batch.end(), request.begin(), request.end());
        }
        while (flooding && send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    // Replies are drained on a second thread because a window drops a requester that reads
    // nothing, and the flood would then end early.
    std::thread reader([&] {
        std::vector<uint8_t> replies(1 << 16);
        while (read(fd, replies.data(), replies.size()) > 0) {
        }
    });
    int ticks = 0;
    QTimer live;
    QObject::connect(&live, &QTimer::timeout, [&] { ++ticks; });
    // A tick every 20 ms stands for the other work of the event loop. Ticks can happen only if
    // serving the flood returns to the loop now and then.
    live.start(20);
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    const int ticksDuringFlood = ticks;
    flooding = false;
    // Clearing the flag does not wake a thread blocked in send or read; shutting the socket down
    // does. The descriptor is closed after both joins, so its number cannot be reused while a
    // thread still holds it.
    shutdown(fd, SHUT_RDWR);
    writer.join();
    reader.join();
    close(fd);
    // 75 ticks at most in 1.5 s; a loop served only by the flood sees none.
    EXPECT_GE(ticksDuringFlood, 20) << "the flood kept the timer from running";
}

TEST_F(WindowMessagesTest, ConnectionsThatNeverFinishARequestDoNotLockOutAHost) {
    int served = 0;
    const auto own = WindowEndpoint::Create("Station", [&](const WindowMessage&) -> int64_t {
        ++served;
        return 42;
    });
    ASSERT_TRUE(own);
    // Every place taken by a peer that sends nothing or half a request.
    std::vector<int> idle;
    // Takes the default cap from the type, so the test keeps filling every place when the default
    // changes.
    for (size_t i = 0; i < WindowEndpointLimits{}.maxConnections; ++i) {
        idle.push_back(ConnectRaw(SocketOf(own->Handle())));
        ASSERT_GE(idle.back(), 0);
        // Peers with an odd index send 10 of 24 bytes, the others nothing.
        if (i % 2 == 1) {
            ASSERT_EQ(write(idle.back(), Request(1, 0, 0).data(), 10), 10);
        }
        PumpWindowMessages(0);  // accepted: the backlog has room for the next
    }
    PumpWindowMessages(100);
    // The send role exits 0 only if it got the answer 42, so the window must make room for it
    // among the idle peers. This process has to serve its window while it waits for the child.
    EXPECT_EQ(ServeUntilExit(Spawn({"--role=send", std::to_string(own->Handle())})), 0)
        << "the host was turned away";
    EXPECT_EQ(served, 1);
    // Within a few seconds none of them is left holding a place.
    const auto start = std::chrono::steady_clock::now();
    size_t open = idle.size();
    while (open > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        PumpWindowMessages(100);
        // Counted afresh in each round: a connection once closed stays readable at its end, so it
        // is seen as closed again.
        open = 0;
        for (const int fd : idle) {
            pollfd readable{fd, POLLIN, 0};
            uint8_t byte;
            // No idle peer finished a request, so no reply can be waiting that this one-byte read
            // would take.
            const bool closed = poll(&readable, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
            open += closed ? 0 : 1;
        }
    }
    EXPECT_EQ(open, 0u);
    // Stricter than the loop's own ten seconds, which only keep a failing run from going on for
    // too long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (const int fd : idle) close(fd);
}

TEST_F(WindowMessagesTest, AWindowOutOfDescriptorsWaitsForThemWithoutSpinning) {
    auto child = Spawn({"--role=crowded", "Crowded"});
    const auto crowded = WaitForWindow("Crowded");
    ASSERT_TRUE(crowded);
    std::vector<int> peers;
    // Six peers for two free descriptors. The connections beyond two still succeed on this side,
    // since they wait in the kernel's queue.
    for (int i = 0; i < 6; ++i) peers.push_back(ConnectRaw(SocketOf(*crowded)));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const int fd : peers) close(fd);
    // Closing the peers gave descriptors back, so this request should be accepted and answered
    // with 1. It also stops the window, whose exit code then reports the CPU time used.
    EXPECT_EQ(SendMessageTimeout(*crowded, kStop, 0, 0, std::chrono::seconds(5)), 1)
        << "the window did not take new peers once descriptors were free";
    EXPECT_EQ(ServeUntilExit(child), 0) << "1: the window spent its wait busy";
}

TEST_F(WindowMessagesTest, ASenderKeepsServingItsOwnWindowWhileItWaits) {
    std::vector<WindowMessage> received;
    const auto own = WindowEndpoint::Create("Host Window", [&](const WindowMessage& m) -> int64_t {
        received.push_back(m);
        return 100 + static_cast<int64_t>(m.wParam);
    });
    ASSERT_TRUE(own);
    auto child = Spawn({"--role=echo", "Echo Window"});
    const auto echo = WaitForWindow("Echo Window");
    ASSERT_TRUE(echo);

    // The echo window sends kAnswerBack to us before it answers: 100 + 5, plus its 1.
    EXPECT_EQ(SendMessage(*echo, kAskBack, own->Handle()), 106);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, kAnswerBack);

    // A message to a window of this process runs its handler directly.
    EXPECT_EQ(SendMessage(own->Handle(), 1, 9), 109);
    SendMessage(*echo, kStop);
    EXPECT_EQ(ServeUntilExit(child), 0);
}

TEST_F(WindowMessagesTest, EndpointsLeftByAnEndedProcessAreSkippedAndRemoved) {
    auto child = Spawn({"--role=abandon", "Ghost"});
    // The process must be gone before the folder is inspected, or its files would still belong to
    // a live window.
    ASSERT_EQ(ServeUntilExit(child), 0);
    size_t leftovers = 0;
    // Counted before the lookup, because FindWindow itself removes what an ended process left
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++leftovers;
    }
    ASSERT_EQ(leftovers, 2u) << "the ended process should have left its .sock and .title";

    EXPECT_EQ(FindWindow("Ghost"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // A new window may take its place.
    const auto next = WindowEndpoint::Create("Ghost", [](const WindowMessage&) { return int64_t{1}; });
    ASSERT_TRUE(next);
    EXPECT_EQ(FindWindow("Ghost"), next->Handle());
}

TEST_F(WindowMessagesTest, AFolderOpenToOtherUsersIsRefused) {
    // Mode 0750: read and entry for the group are enough for a refusal, even without write access.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec);
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WindowEndpoint::Create("X", [](const WindowMessage&) { return int64_t{0}; }, &error),
              nullptr);
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    EXPECT_EQ(FindWindow("X"), std::nullopt);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(folder.Path().string() + " is open to other users"), std::string::npos) << said;
    // The first and last occurrence are at the same place, so the complaint was printed once
    // although both Create and FindWindow met the folder.
    EXPECT_EQ(said.find("open to other users"), said.rfind("open to other users")) << "said once";
}

TEST_F(WindowMessagesTest, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    // The mode stays private to its owner, so ownership alone must cause the refusal.
    ASSERT_EQ(chown(folder.Path().c_str(), 65534, 65534), 0);
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WindowEndpoint::Create("X", [](const WindowMessage&) { return int64_t{0}; }, &error),
              nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    EXPECT_NE(said.find(folder.Path().string() + " belongs to another user"), std::string::npos) << said;
}

TEST_F(WindowMessagesTest, WithoutARuntimeFolderTheEndpointsLiveUnderTheUsersOwnHome) {
    // Not in /tmp, where another user could make the folder's name first and keep hosts away.
    FakeFolder home;
    const ScopedEnv homeVariable{"HOME", home.Path().string()};
    // Replaces the fixture's folder for the rest of this test.
    const ScopedEnv noWindowsDir{"PICTAVO_WINDOWS_DIR", ""};
    const ScopedEnv noRuntimeDir{"XDG_RUNTIME_DIR", ""};
    const auto window = WindowEndpoint::Create("Home Window", [](const WindowMessage&) { return int64_t{3}; });
    ASSERT_TRUE(window);
    const auto expected = home / ".cache" / "pictavo-windows";
    EXPECT_EQ(WindowsFolder(), expected);
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(expected / (std::to_string(window->Handle()) + ".sock")));
    EXPECT_EQ(FindWindow("Home Window"), window->Handle());
}

TEST_F(WindowMessagesTest, HandlersRunOnTheUserInterfaceThreadFromTheQtEventLoop) {
    QEventLoop loop;
    bool onUiThread = false;
    WindowMessage seen;
    const auto own = WindowEndpoint::Create("Station", [&](const WindowMessage& m) -> int64_t {
        seen = m;
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Ends the loop as soon as the message arrives. The reply is returned after this call, and
        // the child's exit code at the end proves that it was delivered.
        loop.quit();
        return 42;
    });
    ASSERT_TRUE(own);
    auto child = Spawn({"--role=send", std::to_string(own->Handle())});
    // If no message comes, the loop ends after ten seconds and onUiThread is still false, so the
    // test fails instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();  // no PumpWindowMessages here: only the event loop serves the window
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(seen.message, 1224u);
    EXPECT_EQ(seen.wParam, 77u);
    EXPECT_EQ(seen.lParam, -3);
    EXPECT_EQ(ServeUntilExit(child), 0);
}

TEST_F(WindowMessagesTest, PeersOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    int served = 0;
    const auto own = WindowEndpoint::Create("Guarded", [&](const WindowMessage&) -> int64_t {
        ++served;
        return 1;
    });
    ASSERT_TRUE(own);
    // Open the way for the other user so that only the peer check stands.
    chmod(folder.Path().c_str(), 0711);
    const auto socketPath = SocketOf(own->Handle());
    // Connecting to a Unix socket on Linux needs write permission on its file, which the other
    // user gets here.
    chmod(socketPath.c_str(), 0777);
    const auto request = Request(1234, 0, 0);
    // Taken before the fork, since getpid in the child would return the child's own id.
    const pid_t parent = getpid();
    auto child = test::ForkChild([&] {
        // The group changes first: once the user id is no longer root, the process may not change
        // its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
        // The change of user cleared the request to die with the parent.
        test::DieWithParent(parent);
        const int fd = ConnectRaw(socketPath);
        if (fd < 0) return 2;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != 24) return 0;  // cut off already
        uint8_t reply[8];
        // A full reply means the window answered a stranger, reported as 1. A closed or reset
        // connection yields fewer bytes and counts as the expected refusal, 0.
        return read(fd, reply, sizeof reply) == 8 ? 1 : 0;
    });
    EXPECT_EQ(ServeUntilExit(child), 0) << "1: answered, 2: could not connect, 3: no setuid";
    // The handler must not even have run; a missing reply alone would not show that.
    EXPECT_EQ(served, 0);
}

}  // namespace
}  // namespace pictavo

// Roles are picked before Qt and the test framework start, so a child runs its role and no tests.
// Arguments that match no role fall through to the normal test run.
int main(int argc, char** argv) {
    if (argc >= 3) {
        const std::string role = argv[1];
        if (role == "--role=echo") return pictavo::EchoRole(argv[2]);
        if (role == "--role=abandon") return pictavo::AbandonRole(argv[2]);
        if (role == "--role=send") return pictavo::SendRole(argv[2]);
        if (role == "--role=mute") return pictavo::MuteRole(argv[2]);
        if (role == "--role=crowded") return pictavo::CrowdedRole(argv[2]);
    }
    // The event loops and timers in the tests need an application object, and its thread is the
    // one the handlers are expected to run on.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
