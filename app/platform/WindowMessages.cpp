#include "platform/WindowMessages.h"

#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace pictavo {
namespace {

constexpr size_t kRequestBytes = 24;
constexpr size_t kReplyBytes = 8;
constexpr int kBacklog = 16;

// Qt objects may be deleted only once the signal that is running them has returned.
struct LaterDeleter {
    void operator()(QSocketNotifier* notifier) const {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};
using Notifier = std::unique_ptr<QSocketNotifier, LaterDeleter>;

struct Connection {
    UniqueFd fd;
    std::array<uint8_t, kRequestBytes> request{};
    size_t filled = 0;
    bool busy = false;  // its handler is running (possibly with nested serving below it)
    Notifier notifier;
};

}  // namespace

struct WindowEndpoint::State {
    WindowHandle handle = 0;
    std::string title;
    WindowMessageHandler handler;
    std::filesystem::path socketPath;
    std::filesystem::path titlePath;
    UniqueFd listener;
    Notifier listenerNotifier;
    std::vector<std::shared_ptr<Connection>> connections;
    bool open = true;
};

namespace {

using State = WindowEndpoint::State;

// This process's endpoints. Used from the user-interface thread only, like the windows.
std::vector<std::shared_ptr<State>>& LocalEndpoints() {
    static std::vector<std::shared_ptr<State>> endpoints;
    return endpoints;
}

std::shared_ptr<State> LocalEndpoint(WindowHandle handle) {
    for (const auto& state : LocalEndpoints()) {
        if (state->handle == handle) return state;
    }
    return nullptr;
}

bool SameUserPeer(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

std::optional<sockaddr_un> SocketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A connected socket; -1 with errno from connect when nobody listens.
UniqueFd ConnectTo(const std::filesystem::path& path) {
    const auto address = SocketAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return {};
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    int result;
    do {
        result = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return fd;
}

// Accepted connections do not block, so a reply that meets a full socket buffer waits for room
// instead of being lost.
bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

template <class T>
void PutLittleEndian(uint8_t* out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i, bits >>= 8) out[i] = static_cast<uint8_t>(bits & 0xff);
}

template <class T>
T GetLittleEndian(const uint8_t* in) {
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | in[i];
    return static_cast<T>(bits);
}

std::array<uint8_t, kRequestBytes> EncodeRequest(const WindowMessage& message) {
    std::array<uint8_t, kRequestBytes> bytes{};
    PutLittleEndian(bytes.data(), message.message);
    PutLittleEndian(bytes.data() + 8, message.wParam);
    PutLittleEndian(bytes.data() + 16, message.lParam);
    return bytes;
}

void DropConnection(State& state, const std::shared_ptr<Connection>& connection) {
    std::erase(state.connections, connection);
}

void ServeConnection(const std::shared_ptr<State>& state,
                     const std::shared_ptr<Connection>& connection);

// Watches a socket from the Qt event loop, when there is one.
template <class Serve>
Notifier WatchSocket(int fd, Serve serve) {
    if (QCoreApplication::instance() == nullptr) return nullptr;
    Notifier notifier(new QSocketNotifier(fd, QSocketNotifier::Read));
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), serve);
    return notifier;
}

void AcceptPending(const std::shared_ptr<State>& state) {
    while (state->open) {
        UniqueFd fd(accept4(state->listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: nothing more waiting
        }
        if (!SameUserPeer(fd.Get())) continue;  // refused: closed unanswered
        auto connection = std::make_shared<Connection>();
        connection->fd = std::move(fd);
        std::weak_ptr<State> weakState = state;
        std::weak_ptr<Connection> weakConnection = connection;
        connection->notifier = WatchSocket(connection->fd.Get(), [weakState, weakConnection] {
            const auto owner = weakState.lock();
            const auto served = weakConnection.lock();
            if (owner && served) ServeConnection(owner, served);
        });
        state->connections.push_back(std::move(connection));
    }
}

// Reads what has arrived and answers every complete request, one at a time.
void ServeConnection(const std::shared_ptr<State>& state,
                     const std::shared_ptr<Connection>& connection) {
    while (state->open && !connection->busy) {
        const ssize_t got = recv(connection->fd.Get(), connection->request.data() + connection->filled,
                                 kRequestBytes - connection->filled, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            DropConnection(*state, connection);
            return;
        }
        connection->filled += static_cast<size_t>(got);
        if (connection->filled < kRequestBytes) continue;
        connection->filled = 0;
        const uint8_t* bytes = connection->request.data();
        if (GetLittleEndian<uint32_t>(bytes + 4) != 0) {  // not a request of this protocol
            DropConnection(*state, connection);
            return;
        }
        const WindowMessage message{GetLittleEndian<uint32_t>(bytes),
                                    GetLittleEndian<uint64_t>(bytes + 8),
                                    GetLittleEndian<int64_t>(bytes + 16)};
        connection->busy = true;
        if (connection->notifier) connection->notifier->setEnabled(false);
        const WindowMessageHandler handler = state->handler;  // survives the endpoint's end
        int64_t result = 0;
        try {
            result = handler(message);
        } catch (...) {  // the sender gets no answer; the connection must not stay busy
            connection->busy = false;
            DropConnection(*state, connection);
            throw;
        }
        connection->busy = false;
        if (!state->open) return;
        if (connection->notifier) connection->notifier->setEnabled(true);
        std::array<uint8_t, kReplyBytes> reply{};
        PutLittleEndian(reply.data(), result);
        if (!SendAll(connection->fd.Get(), reply.data(), reply.size())) {
            DropConnection(*state, connection);
            return;
        }
    }
}

// Polls extra (if any) together with every local socket that can be served now, serves those
// that are ready and tells whether extra became ready.
bool PollAndServe(int extra, int timeoutMs) {
    struct Watched {
        std::shared_ptr<State> state;
        std::shared_ptr<Connection> connection;  // null: the listener
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    if (extra >= 0) fds.push_back({extra, POLLIN, 0});
    for (const auto& state : LocalEndpoints()) {
        fds.push_back({state->listener.Get(), POLLIN, 0});
        watched.push_back({state, nullptr});
        for (const auto& connection : state->connections) {
            if (connection->busy) continue;
            fds.push_back({connection->fd.Get(), POLLIN, 0});
            watched.push_back({state, connection});
        }
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
    const size_t first = extra >= 0 ? 1 : 0;
    for (size_t i = first; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const auto& [state, connection] = watched[i - first];
        if (!state->open) continue;
        if (connection) {
            ServeConnection(state, connection);
        } else {
            AcceptPending(state);
        }
    }
    return extra >= 0 && fds[0].revents != 0;
}

WindowHandle NewHandle() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> pick(1, 0xffffffffu);
    return pick(generator);
}

std::filesystem::path EndpointPath(const std::filesystem::path& folder, WindowHandle handle,
                                   const char* suffix) {
    return folder / (std::to_string(handle) + suffix);
}

bool WriteTitle(const std::filesystem::path& path, const std::string& title) {
    const std::string temporary = path.string() + ".new";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return false;
    const bool written =
        ::write(fd.Get(), title.data(), title.size()) == static_cast<ssize_t>(title.size());
    fd.Reset();
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadTitle(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    std::string title;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd.Get(), buffer, sizeof buffer)) > 0 && title.size() < 4096) {
        title.append(buffer, static_cast<size_t>(got));
    }
    return got < 0 ? std::nullopt : std::optional<std::string>(title);
}

void RemoveEndpointFiles(const std::filesystem::path& folder, WindowHandle handle) {
    ::unlink(EndpointPath(folder, handle, ".title").c_str());
    ::unlink(EndpointPath(folder, handle, ".sock").c_str());
}

// A socket file nobody listens on any more: its process ended without removing it.
bool IsStale(const std::filesystem::path& socketPath) {
    const UniqueFd probe = ConnectTo(socketPath);
    return !probe && (errno == ECONNREFUSED || errno == ENOENT);
}

std::optional<WindowHandle> HandleOfFile(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    if (stem.empty() || stem.size() > 10 ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned long long value = std::strtoull(stem.c_str(), nullptr, 10);
    if (value == 0 || value > 0xffffffffull) return std::nullopt;
    return static_cast<WindowHandle>(value);
}

}  // namespace

std::optional<std::filesystem::path> WindowsFolder(std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::filesystem::path> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    std::filesystem::path folder;
    if (const char* dir = std::getenv("PICTAVO_WINDOWS_DIR"); dir != nullptr && *dir != '\0') {
        folder = dir;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && runtime[0] == '/') {
        folder = std::filesystem::path(runtime) / "pictavo-windows";
    } else {
        folder = "/tmp/pictavo-windows-" + std::to_string(geteuid());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail("cannot examine " + folder.string() + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
    if (info.st_uid != geteuid()) return fail(folder.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0) return fail(folder.string() + " is open to other users");
    return folder;
}

WindowEndpoint::WindowEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WindowEndpoint> WindowEndpoint::Create(std::string title,
                                                       WindowMessageHandler handler,
                                                       std::string* error) {
    const auto folder = WindowsFolder(error);
    if (!folder) return nullptr;
    auto state = std::make_shared<State>();
    state->title = std::move(title);
    state->handler = std::move(handler);
    state->listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!state->listener) {
        if (error != nullptr) *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    for (int attempt = 0;; ++attempt) {
        const WindowHandle handle = NewHandle();
        if (LocalEndpoint(handle)) continue;
        const auto socketPath = EndpointPath(*folder, handle, ".sock");
        const auto address = SocketAddress(socketPath);
        if (!address) {
            if (error != nullptr) *error = "folder path too long: " + folder->string();
            return nullptr;
        }
        if (bind(state->listener.Get(), reinterpret_cast<const sockaddr*>(&*address),
                 sizeof *address) == 0) {
            state->handle = handle;
            state->socketPath = socketPath;
            break;
        }
        const int bindError = errno;
        if (bindError != EADDRINUSE || attempt > 16) {
            if (error != nullptr) {
                *error = "cannot bind " + socketPath.string() + ": " + std::strerror(bindError);
            }
            return nullptr;
        }
        if (IsStale(socketPath)) RemoveEndpointFiles(*folder, handle);
    }
    state->titlePath = EndpointPath(*folder, state->handle, ".title");
    if (listen(state->listener.Get(), kBacklog) != 0 || !WriteTitle(state->titlePath, state->title)) {
        if (error != nullptr) *error = "cannot publish window " + state->socketPath.string();
        RemoveEndpointFiles(*folder, state->handle);
        return nullptr;
    }
    std::weak_ptr<State> weakState = state;
    state->listenerNotifier = WatchSocket(state->listener.Get(), [weakState] {
        if (const auto owner = weakState.lock()) AcceptPending(owner);
    });
    LocalEndpoints().push_back(state);
    return std::unique_ptr<WindowEndpoint>(new WindowEndpoint(std::move(state)));
}

WindowEndpoint::~WindowEndpoint() {
    state_->open = false;
    ::unlink(state_->titlePath.c_str());
    ::unlink(state_->socketPath.c_str());
    state_->listenerNotifier.reset();
    state_->connections.clear();
    std::erase(LocalEndpoints(), state_);
}

WindowHandle WindowEndpoint::Handle() const { return state_->handle; }

const std::string& WindowEndpoint::Title() const { return state_->title; }

std::optional<WindowHandle> FindWindow(std::string_view title) {
    for (const auto& state : LocalEndpoints()) {
        if (state->title == title) return state->handle;
    }
    const auto folder = WindowsFolder();
    if (!folder) return std::nullopt;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(*folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const auto& path = entry->path();
        if (path.extension() != ".title") continue;
        const auto handle = HandleOfFile(path);
        if (!handle || ReadTitle(path) != title) continue;
        if (IsStale(EndpointPath(*folder, *handle, ".sock"))) {
            RemoveEndpointFiles(*folder, *handle);
            continue;
        }
        return handle;
    }
    return std::nullopt;
}

std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                   int64_t lParam) {
    const WindowMessage request{message, wParam, lParam};
    if (const auto local = LocalEndpoint(window)) {
        const WindowMessageHandler handler = local->handler;
        return handler(request);
    }
    const auto folder = WindowsFolder();
    if (!folder) return std::nullopt;
    const UniqueFd fd = ConnectTo(EndpointPath(*folder, window, ".sock"));
    if (!fd || !SameUserPeer(fd.Get())) return std::nullopt;
    const auto bytes = EncodeRequest(request);
    if (!SendAll(fd.Get(), bytes.data(), bytes.size())) return std::nullopt;

    std::array<uint8_t, kReplyBytes> reply{};
    size_t filled = 0;
    while (filled < reply.size()) {
        // Keep this process's own windows answering while the reply is awaited.
        if (!PollAndServe(fd.Get(), -1)) continue;
        const ssize_t got = recv(fd.Get(), reply.data() + filled, reply.size() - filled, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return std::nullopt;  // the window went away without answering
        filled += static_cast<size_t>(got);
    }
    return GetLittleEndian<int64_t>(reply.data());
}

void PumpWindowMessages(int timeoutMs, const bool* stop) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    do {
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = static_cast<int>(
                std::max<int64_t>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
        }
        PollAndServe(-1, wait);
        if (stop != nullptr && *stop) return;
    } while (timeoutMs < 0 || steady_clock::now() < deadline);
}

}  // namespace pictavo
