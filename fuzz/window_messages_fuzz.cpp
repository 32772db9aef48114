// Peers of the station's window endpoint as an attacker might drive them: several connections at
// once that send garbage, torn and well-formed requests, read or never read, half-close and
// close, in any order, with the endpoint served in between. Besides memory errors (the
// sanitizers), it checks that the endpoint still answers a well-formed request from a new peer
// after every input, so nothing a peer did has blocked or broken it.
#include "platform/WindowMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pictavo;

// Messages drawn from a single byte stay within 0 to 255 and the closing check uses 1224, so
// neither can be taken for this one.
constexpr uint32_t kAskMyself = 7000;  // the handler sends to its own window (a direct call)

// One endpoint serves all inputs of the process, so what an input leaves behind in it meets the
// next one. Handle reaches it through here too.
std::unique_ptr<WindowEndpoint>& Endpoint() {
    static std::unique_ptr<WindowEndpoint> endpoint;
    return endpoint;
}

std::filesystem::path& SocketPath() {
    static std::filesystem::path path;
    return path;
}

int64_t Handle(const WindowMessage& m) {
    if (m.message == kAskMyself) {
        // Message 1 comes back into Handle and takes the branch below, so the nesting ends after
        // one level. With lParam 0 the answer is wParam itself: 5 gives 5. If the send yields no
        // answer, the reply is -1.
        return SendMessage(Endpoint()->Handle(), 1, m.wParam, 0).value_or(-1);
    }
    return static_cast<int64_t>(m.wParam) ^ m.lParam;
}

// Returns a non-blocking socket that the caller must close, or -1 when the endpoint cannot be
// reached.
int Connect() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated even when it
    // is cut.
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lays out a request as the endpoint reads it, lowest byte first: the message in bytes 0 to 3,
// zeros in 4 to 7, wParam in 8 to 15 and lParam in 16 to 23. Message 1224 (0x4C8) starts with C8
// 04 00 00.
std::array<uint8_t, 24> Request(uint32_t message, uint64_t wParam, int64_t lParam) {
    std::array<uint8_t, 24> bytes{};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(message >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(wParam >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(lParam) >> (8 * i));
    return bytes;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t Word() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
        return value;
    }
    // Returns fewer bytes than asked for when the input runs out.
    std::vector<uint8_t> Bytes(size_t count) {
        std::vector<uint8_t> bytes;
        while (count-- > 0 && !Empty()) bytes.push_back(Byte());
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "pictavo-windows-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    // Set before Create, so that the endpoint's socket lands in this folder, where the path built
    // below looks for it.
    setenv("PICTAVO_WINDOWS_DIR", folder.c_str(), 1);
    std::string error;
    // Small limits, so that inputs reach them.
    Endpoint() = WindowEndpoint::Create("Fuzzed Station", Handle, &error,
                                        WindowEndpointLimits{.maxConnections = 4,
                                                             .idleTimeout = std::chrono::milliseconds(20),
                                                             .maxUnsentReplyBytes = 64});
    if (!Endpoint()) {
        std::fprintf(stderr, "window_messages_fuzz: %s\n", error.c_str());
        std::abort();
    }
    // The socket's file is named after the window handle: handle 17 would give 17.sock.
    SocketPath() = std::filesystem::path(folder) / (std::to_string(Endpoint()->Handle()) + ".sock");
    return 0;
}

// Each step takes a byte for the operation and, once there are peers, one for the peer it applies
// to. After at most 64 steps all peers are closed and a new one must get the right answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    std::vector<int> peers;
    for (int steps = 0; !input.Empty() && steps < 64; ++steps) {
        const uint8_t op = input.Byte();
        // The pointer goes into the vector and holds for this step only, since a later push_back
        // may move the elements.
        int* peer = peers.empty() ? nullptr : &peers[input.Byte() % peers.size()];
        switch (op % 8) {
            case 0:
                // Closed peers keep their place as -1 and count here, so an input makes at most
                // eight connections. That is still twice the endpoint's limit of 4.
                if (peers.size() < 8) {
                    if (const int fd = Connect(); fd >= 0) peers.push_back(fd);
                }
                break;
            case 1:  // garbage or a torn request
                if (peer && *peer >= 0) {
                    // Up to 39 bytes: possibly a whole request of 24 and the first 15 bytes of
                    // another.
                    const auto bytes = input.Bytes(input.Byte() % 40);
                    // MSG_NOSIGNAL keeps a send to a closed connection from killing the process
                    // with SIGPIPE. The result is ignored, because a failed or partial send is one
                    // of the cases wanted.
                    send(*peer, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                break;
            case 2:  // well-formed requests, possibly many at once
                if (peer && *peer >= 0) {
                    const uint32_t message = input.Byte() % 4 == 0 ? kAskMyself : input.Byte();
                    const auto request = Request(message, input.Word(), static_cast<int64_t>(input.Word()));
                    // Up to 64 requests call for 64 * 8 = 512 bytes of replies, well past the 64
                    // unsent bytes the endpoint was given as its limit.
                    for (int n = 1 + input.Byte() % 64; n > 0; --n) {
                        send(*peer, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
                break;
            case 3:
                if (peer && *peer >= 0) {
                    uint8_t buffer[256];
                    recv(*peer, buffer, 1 + input.Byte() % sizeof buffer, MSG_DONTWAIT);
                }
                break;
            case 4:
                if (peer && *peer >= 0) {
                    // The -1 set next keeps the clean-up loop from closing the number again, when
                    // it may already belong to another socket.
                    close(*peer);
                    *peer = -1;
                }
                break;
            case 5:
                // After SHUT_WR the peer can still receive replies; after SHUT_RDWR it can do
                // neither. The descriptor stays open in both cases.
                if (peer && *peer >= 0) shutdown(*peer, input.Byte() % 2 ? SHUT_WR : SHUT_RDWR);
                break;
            default:
                PumpWindowMessages(op % 8 == 6 ? 0 : 1);
                break;
        }
    }
    for (const int fd : peers) {
        if (fd >= 0) close(fd);
    }
    // The endpoint notices the closed peers, then answers a new one.
    for (int i = 0; i < 3; ++i) PumpWindowMessages(0);
    const int fd = Connect();
    if (fd < 0) {
        std::fprintf(stderr, "window_messages_fuzz: the endpoint takes no connection\n");
        std::abort();
    }
    // Not kAskMyself, so the reply is the exclusive or of the two values: 0x1234 ^ 0x0f0f =
    // 0x1d3b.
    const auto request = Request(1224, 0x1234, 0x0f0f);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != 24) std::abort();
    uint8_t reply[8];
    size_t got = 0;
    // The reply may come in pieces, so got adds them up over at most 200 rounds. A negative n
    // means nothing has arrived yet and the loop goes on; 0 means the endpoint hung up.
    for (int i = 0; i < 200 && got < sizeof reply; ++i) {
        PumpWindowMessages(1);
        const ssize_t n = recv(fd, reply + got, sizeof reply - got, MSG_DONTWAIT);
        if (n > 0) got += static_cast<size_t>(n);
        if (n == 0) break;
    }
    close(fd);
    int64_t value = 0;
    // The reply is sent lowest byte first, so it is put together from the last byte down: 3B 1D
    // and six zeros give 0x1d3b.
    for (int i = 7; i >= 0; --i) value = value << 8 | reply[i];
    if (got != sizeof reply || value != (0x1234 ^ 0x0f0f)) {
        std::fprintf(stderr, "window_messages_fuzz: the endpoint no longer answers (%zu bytes)\n", got);
        std::abort();
    }
    return 0;
}
