#include "platform/WindowMessages.h"

#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace pictavo {
namespace {

constexpr size_t kRequestBytes = 24;
constexpr size_t kReplyBytes = 8;
constexpr int kBacklog = 16;
// After accept fails for want of descriptors, the listener rests this long instead of firing
// again at once.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);
// A connect that meets a full backlog is tried again after this long.
constexpr auto kConnectRetry = std::chrono::milliseconds(10);
// Requests answered on one connection before the thread goes back to its other work (the live
// picture, other peers): a peer that pipelines without end cannot keep it.
constexpr int kRequestsPerTurn = 8;

using Clock = std::chrono::steady_clock;

// Qt objects may be deleted only once the signal that is running them has returned.
struct LaterDeleter {
    void operator()(QObject* object) const {
        if (auto* notifier = qobject_cast<QSocketNotifier*>(object)) notifier->setEnabled(false);
        if (auto* timer = qobject_cast<QTimer*>(object)) timer->stop();
        object->deleteLater();
    }
};
using Notifier = std::unique_ptr<QSocketNotifier, LaterDeleter>;
using Timer = std::unique_ptr<QTimer, LaterDeleter>;

struct Connection {
    UniqueFd fd;
    std::array<uint8_t, kRequestBytes> request{};
    size_t filled = 0;
    bool busy = false;            // its handler is running (possibly with nested serving below it)
    std::vector<uint8_t> unsent;  // replies the peer has not taken yet
    Clock::time_point lastTraffic = Clock::now();
    Clock::time_point accepted = Clock::now();
    bool requested = false;       // a whole request has arrived on it
    Notifier notifier;            // readable
    Notifier writableNotifier;    // room for unsent replies; enabled while there are any
};

}  // namespace

struct WindowEndpoint::State {
    WindowHandle handle = 0;
    std::string title;
    WindowMessageHandler handler;
    WindowEndpointLimits limits;
    std::filesystem::path socketPath;
    std::filesystem::path titlePath;
    UniqueFd listener;
    Notifier listenerNotifier;
    Clock::time_point listenerRestsUntil{};
    Timer idleSweep;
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

// A connected socket that does not block; -1 with errno from connect when nobody listens
// (ECONNREFUSED, ENOENT) or its backlog is full (EAGAIN).
UniqueFd ConnectTo(const std::filesystem::path& path) {
    const auto address = SocketAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return {};
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    int result;
    do {
        result = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return fd;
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
void FlushReplies(const std::shared_ptr<State>& state, const std::shared_ptr<Connection>& connection);

// Watches a socket from the Qt event loop, when there is one.
template <class Serve>
Notifier WatchSocket(int fd, QSocketNotifier::Type type, Serve serve) {
    if (QCoreApplication::instance() == nullptr) return nullptr;
    Notifier notifier(new QSocketNotifier(fd, type));
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), serve);
    return notifier;
}

bool HasBytesWaiting(const Connection& connection) {
    pollfd readable{connection.fd.Get(), POLLIN, 0};
    return poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0;
}

// A connection that has not sent a whole request yet holds no place of its own: when every place
// is taken, the one that has waited longest for its first request gives its place to a newcomer.
// False when every connection has asked something (the newcomer is turned away).
bool MakeRoom(State& state) {
    std::shared_ptr<Connection> oldest;
    for (const auto& connection : state.connections) {
        if (connection->requested || connection->busy || HasBytesWaiting(*connection)) continue;
        if (!oldest || connection->accepted < oldest->accepted) oldest = connection;
    }
    if (!oldest) return false;
    DropConnection(state, oldest);
    return true;
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void AcceptPending(const std::shared_ptr<State>& state) {
    while (state->open && Clock::now() >= state->listenerRestsUntil) {
        UniqueFd fd(accept4(state->listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (OutOfDescriptors(errno)) {
                // The waiting peer stays in the backlog; the listener would fire again at once.
                state->listenerRestsUntil = Clock::now() + kAcceptRest;
                if (QSocketNotifier* notifier = state->listenerNotifier.get()) {
                    notifier->setEnabled(false);
                    QTimer::singleShot(kAcceptRest, notifier, [notifier] { notifier->setEnabled(true); });
                }
            }
            return;  // EAGAIN: nothing more waiting
        }
        if (!SameUserPeer(fd.Get())) continue;  // refused: closed unanswered
        if (state->connections.size() >= state->limits.maxConnections && !MakeRoom(*state)) {
            continue;  // closed at once
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = std::move(fd);
        std::weak_ptr<State> weakState = state;
        std::weak_ptr<Connection> weakConnection = connection;
        connection->notifier =
            WatchSocket(connection->fd.Get(), QSocketNotifier::Read, [weakState, weakConnection] {
                const auto owner = weakState.lock();
                const auto served = weakConnection.lock();
                if (owner && served) ServeConnection(owner, served);
            });
        connection->writableNotifier =
            WatchSocket(connection->fd.Get(), QSocketNotifier::Write, [weakState, weakConnection] {
                const auto owner = weakState.lock();
                const auto served = weakConnection.lock();
                if (owner && served) FlushReplies(owner, served);
            });
        if (connection->writableNotifier) connection->writableNotifier->setEnabled(false);
        state->connections.push_back(std::move(connection));
    }
}

// Sends what the peer has room for; the rest waits for the socket to become writable. A peer
// that leaves more than the limit unread is dropped.
void FlushReplies(const std::shared_ptr<State>& state, const std::shared_ptr<Connection>& connection) {
    auto& unsent = connection->unsent;
    size_t sent = 0;
    while (sent < unsent.size()) {
        const ssize_t put = send(connection->fd.Get(), unsent.data() + sent, unsent.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (put <= 0) {
            DropConnection(*state, connection);
            return;
        }
        sent += static_cast<size_t>(put);
    }
    if (sent > 0) {
        unsent.erase(unsent.begin(), unsent.begin() + static_cast<std::ptrdiff_t>(sent));
        connection->lastTraffic = Clock::now();
    }
    if (unsent.size() > state->limits.maxUnsentReplyBytes) {
        DropConnection(*state, connection);
        return;
    }
    if (connection->writableNotifier) connection->writableNotifier->setEnabled(!unsent.empty());
}

// Ends the connections that have been silent (no request read, no reply taken) for too long. One
// with bytes waiting to be read is not silent: this thread has not come to it yet.
// A connection whose first request has not arrived whole within the request time-out ends too.
void DropIdleConnections(State& state) {
    const auto now = Clock::now();
    std::erase_if(state.connections, [&](const std::shared_ptr<Connection>& connection) {
        if (connection->busy) return false;
        const bool silent = now - connection->lastTraffic >= state.limits.idleTimeout;
        const bool late = !connection->requested && now - connection->accepted >= state.limits.requestTimeout;
        return (silent || late) && !HasBytesWaiting(*connection);
    });
}

// The time until the first idle connection of any local endpoint ends, or until a resting
// listener listens again, if sooner than timeoutMs (negative: none).
int BoundedByEndpointTimers(int timeoutMs) {
    const auto now = Clock::now();
    auto bound = [&](Clock::time_point due) {
        const auto wait = std::max<int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = static_cast<int>(wait);
    };
    for (const auto& state : LocalEndpoints()) {
        if (state->listenerRestsUntil > now) bound(state->listenerRestsUntil);
        for (const auto& connection : state->connections) {
            if (connection->busy) continue;
            bound(connection->lastTraffic + state->limits.idleTimeout);
            if (!connection->requested) bound(connection->accepted + state->limits.requestTimeout);
        }
    }
    return timeoutMs;
}

// Reads what has arrived and answers the complete requests, one at a time, up to a few per turn;
// the rest wait in the socket, which stays readable, for the next turn.
void ServeConnection(const std::shared_ptr<State>& state,
                     const std::shared_ptr<Connection>& connection) {
    for (int answered = 0; state->open && !connection->busy && answered < kRequestsPerTurn;) {
        const ssize_t got = recv(connection->fd.Get(), connection->request.data() + connection->filled,
                                 kRequestBytes - connection->filled, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            DropConnection(*state, connection);
            return;
        }
        connection->lastTraffic = Clock::now();
        connection->filled += static_cast<size_t>(got);
        if (connection->filled < kRequestBytes) continue;
        connection->filled = 0;
        connection->requested = true;
        ++answered;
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
        connection->lastTraffic = Clock::now();
        if (!state->open) return;
        if (connection->notifier) connection->notifier->setEnabled(true);
        std::array<uint8_t, kReplyBytes> reply{};
        PutLittleEndian(reply.data(), result);
        connection->unsent.insert(connection->unsent.end(), reply.begin(), reply.end());
        FlushReplies(state, connection);
        if (std::find(state->connections.begin(), state->connections.end(), connection) ==
            state->connections.end()) {
            return;  // dropped
        }
    }
}

// Polls extra (if any, for extraEvents) together with every local socket that can be served now,
// serves those that are ready and tells whether extra became ready.
bool PollAndServe(int extra, short extraEvents, int timeoutMs) {
    struct Watched {
        std::shared_ptr<State> state;
        std::shared_ptr<Connection> connection;  // null: the listener
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    if (extra >= 0) fds.push_back({extra, extraEvents, 0});
    const auto now = Clock::now();
    for (const auto& state : LocalEndpoints()) {
        if (state->listenerRestsUntil <= now) {
            fds.push_back({state->listener.Get(), POLLIN, 0});
            watched.push_back({state, nullptr});
        }
        for (const auto& connection : state->connections) {
            if (connection->busy) continue;
            const short events = static_cast<short>(POLLIN | (connection->unsent.empty() ? 0 : POLLOUT));
            fds.push_back({connection->fd.Get(), events, 0});
            watched.push_back({state, connection});
        }
    }
    const int ready = poll(fds.data(), fds.size(), BoundedByEndpointTimers(timeoutMs));
    const size_t first = extra >= 0 ? 1 : 0;
    for (size_t i = first; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const auto& [state, connection] = watched[i - first];
        if (!state->open) continue;
        if (!connection) {
            AcceptPending(state);
            continue;
        }
        if ((fds[i].revents & POLLOUT) != 0) FlushReplies(state, connection);
        if ((fds[i].revents & ~POLLOUT) != 0) ServeConnection(state, connection);
    }
    for (const auto& state : std::vector(LocalEndpoints())) DropIdleConnections(*state);
    return ready > 0 && extra >= 0 && fds[0].revents != 0;
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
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
        // Under the user's own home, not in a shared folder where another user could make the
        // name first and so keep every host away.
        const auto cache = HomeFolder() / ".cache";
        if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("cannot create " + cache.string() + ": " + std::strerror(errno));
        }
        folder = cache / "pictavo-windows";
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail("cannot examine " + folder.string() + ": " + std::strerror(errno));
    }
    // Anyone who can write to the folder could stand in for a window; nothing is sent or served
    // through one that is not this user's alone.
    auto unsafe = [&](const std::string& why) {
        static std::mutex reportedLock;
        static std::set<std::string> reported;
        const std::string text = "window messages: " + why + "; not used, so no other program can reach this one";
        if (const std::lock_guard guard(reportedLock); reported.insert(text).second) {
            std::cerr << text << std::endl;
        }
        return fail(why);
    };
    if (!S_ISDIR(info.st_mode)) return unsafe(folder.string() + " is not a folder");
    if (info.st_uid != geteuid()) return unsafe(folder.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0) return unsafe(folder.string() + " is open to other users");
    return folder;
}

WindowEndpoint::WindowEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WindowEndpoint> WindowEndpoint::Create(std::string title,
                                                       WindowMessageHandler handler,
                                                       std::string* error,
                                                       WindowEndpointLimits limits) {
    const auto folder = WindowsFolder(error);
    if (!folder) return nullptr;
    auto state = std::make_shared<State>();
    state->title = std::move(title);
    state->handler = std::move(handler);
    state->limits = limits;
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
    state->listenerNotifier = WatchSocket(state->listener.Get(), QSocketNotifier::Read, [weakState] {
        if (const auto owner = weakState.lock()) AcceptPending(owner);
    });
    if (QCoreApplication::instance() != nullptr) {
        // Idle connections are looked for a few times per idle time-out, at most once a second.
        state->idleSweep.reset(new QTimer);
        const auto period = std::clamp<std::chrono::milliseconds>(
            std::min(limits.idleTimeout, limits.requestTimeout) / 4, std::chrono::milliseconds(10),
            std::chrono::milliseconds(1000));
        QObject::connect(state->idleSweep.get(), &QTimer::timeout, state->idleSweep.get(), [weakState] {
            if (const auto owner = weakState.lock()) DropIdleConnections(*owner);
        });
        state->idleSweep->start(period);
    }
    LocalEndpoints().push_back(state);
    return std::unique_ptr<WindowEndpoint>(new WindowEndpoint(std::move(state)));
}

WindowEndpoint::~WindowEndpoint() {
    state_->open = false;
    ::unlink(state_->titlePath.c_str());
    ::unlink(state_->socketPath.c_str());
    state_->listenerNotifier.reset();
    state_->idleSweep.reset();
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

namespace {

// Milliseconds left until deadline for poll (-1 without one).
int MillisecondsLeft(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
}

bool Expired(const std::optional<Clock::time_point>& deadline) {
    return deadline && Clock::now() >= *deadline;
}

// Waits for a reply running on this thread.
thread_local int replyWaits = 0;

// Waits until fd is ready (events POLLIN or POLLOUT) or the deadline passes, serving this
// process's windows meanwhile. With a Qt event loop the wait runs it, leaving out the operator's
// input: the desktop's requests to this program (the clipboard's owner answers from its event
// loop) and repaints go on, and a peer that reads the clipboard before it answers gets it at once.
void WaitForSocket(int fd, short events, const std::optional<Clock::time_point>& deadline) {
    struct Waiting {
        Waiting() { ++replyWaits; }
        ~Waiting() { --replyWaits; }
    } waiting;
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread()) {
        QEventLoop loop;
        QSocketNotifier ready(fd, events == POLLOUT ? QSocketNotifier::Write : QSocketNotifier::Read);
        QObject::connect(&ready, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (deadline) limit.start(MillisecondsLeft(deadline));
        // The operator's keys and clicks wait in the queue, in their order, and are taken after
        // the reply; -1: the application is quitting and runs no loop any more.
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) != -1) return;
    }
    PollAndServe(fd, events, MillisecondsLeft(deadline));
}

std::optional<int64_t> Send(WindowHandle window, const WindowMessage& request,
                            std::optional<Clock::time_point> deadline) {
    if (const auto local = LocalEndpoint(window)) {
        const WindowMessageHandler handler = local->handler;
        return handler(request);
    }
    const auto folder = WindowsFolder();
    if (!folder) return std::nullopt;
    const auto socketPath = EndpointPath(*folder, window, ".sock");
    UniqueFd fd = ConnectTo(socketPath);
    while (!fd && (errno == EAGAIN || errno == EINTR)) {  // a full backlog: the window is busy
        if (Expired(deadline)) return std::nullopt;
        PumpWindowMessages(static_cast<int>(kConnectRetry.count()));
        fd = ConnectTo(socketPath);
    }
    if (!fd || !SameUserPeer(fd.Get())) return std::nullopt;

    // Keep this process's own windows answering while the request goes out and the reply is
    // awaited.
    const auto bytes = EncodeRequest(request);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = send(fd.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        if (Expired(deadline)) return std::nullopt;
        WaitForSocket(fd.Get(), POLLOUT, deadline);
    }
    std::array<uint8_t, kReplyBytes> reply{};
    size_t filled = 0;
    while (filled < reply.size()) {
        const ssize_t got = recv(fd.Get(), reply.data() + filled, reply.size() - filled, MSG_DONTWAIT);
        if (got > 0) {
            filled += static_cast<size_t>(got);
            continue;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return std::nullopt;  // the window went away without answering
        }
        if (Expired(deadline)) return std::nullopt;
        WaitForSocket(fd.Get(), POLLIN, deadline);
    }
    return GetLittleEndian<int64_t>(reply.data());
}

}  // namespace

std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                   int64_t lParam) {
    return Send(window, {message, wParam, lParam}, std::nullopt);
}

std::optional<int64_t> SendMessageTimeout(WindowHandle window, uint32_t message, uint64_t wParam,
                                          int64_t lParam, std::chrono::milliseconds timeout) {
    return Send(window, {message, wParam, lParam}, Clock::now() + timeout);
}

bool WaitingForReply() { return replyWaits > 0; }

void PumpWindowMessages(int timeoutMs, const bool* stop) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    do {
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = static_cast<int>(
                std::max<int64_t>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
        }
        PollAndServe(-1, 0, wait);
        if (stop != nullptr && *stop) return;
    } while (timeoutMs < 0 || steady_clock::now() < deadline);
}

}  // namespace pictavo
