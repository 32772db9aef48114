// Window messages between processes of the same user: every addressable top-level window has a
// handle (non-zero 32-bit) and an endpoint in a per-user folder ($PICTAVO_WINDOWS_DIR, else
// $XDG_RUNTIME_DIR/pictavo-windows, else ~/.cache/pictavo-windows, mode 0700):
//   HANDLE.sock   Unix stream socket; HANDLE.title   the window title in UTF-8.
// A request is 24 bytes little-endian (u32 message, u32 0, u64 wParam, i64 lParam); the reply is
// an i64 sent after the handler ran. Several requests may follow each other on one connection.
//
// Handlers run on the thread that created the endpoint (the UI thread): from the Qt event loop
// when a QCoreApplication exists, else from PumpWindowMessages. SendMessage blocks until the
// reply, and while it waits it keeps serving requests to this process's own endpoints, so a peer
// that answers a notification with a request does not deadlock. On the thread of a Qt
// application the wait runs the event loop without the operator's input (keys, mouse): the
// clipboard is served and windows repaint, so a peer may read the clipboard before it answers.
// Window timers and close requests wait for the reply (see WaitingForReply). SendMessageTimeout
// gives up after a time.
//
// Nothing a peer does blocks the serving thread: a few requests of one connection are answered per
// turn of the event loop, so a peer that pipelines without end leaves the rest of the program its
// turn; replies a peer does not read are kept up to a small limit, then its connection is dropped;
// a connection that has not sent its first whole request within a few seconds is dropped, and
// until it has, it gives its place to a newcomer when all places are taken; connections beyond
// the cap are closed at once; connections idle for a minute are dropped. Peers of another user
// are refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

using WindowHandle = uint32_t;

// Message numbers: the Windows ones, so that a host program keeps the numbers it sends.
inline constexpr uint32_t WM_CLOSE = 16;
inline constexpr uint32_t WM_SYSCOMMAND = 274;
// System commands, the wParam of WM_SYSCOMMAND and the ids of the system menu.
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_RESTORE = 0xF120;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr uint32_t WM_USER = 1024;
inline constexpr uint32_t WM_PICTAVO_REGISTER_HOST = WM_USER + 200;     // 1224, to the station
inline constexpr uint32_t WM_PICTAVO_HIDE = WM_USER + 210;              // 1234, to the station
inline constexpr uint32_t WM_PICTAVO_SHOW = WM_USER + 250;              // 1274, to the station
inline constexpr uint32_t WM_PICTAVO_PICTURE_DELIVERED = WM_USER + 300; // 1324, to the host
inline constexpr uint32_t WM_PICTAVO_CLOSING = WM_USER + 301;           // 1325, to the host

inline constexpr char kStationWindowTitle[] = "Pictavo";

// How long the station waits for a host to answer a notification (1324, 1325) before it goes on
// as if answered.
inline constexpr std::chrono::milliseconds kNotificationTimeout{10000};

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

using WindowMessageHandler = std::function<int64_t(const WindowMessage&)>;

// The folder of the endpoints, created if missing. Empty (with *error set) when it cannot be made
// or is not safe: not a directory, owned by another user, or open to group or others. An unsafe
// folder is also reported on stderr, once per process, since nothing can reach the program then.
std::optional<std::filesystem::path> WindowsFolder(std::string* error = nullptr);

// What one endpoint allows its peers.
struct WindowEndpointLimits {
    size_t maxConnections = 64;          // a connection beyond it is accepted and closed at once
    std::chrono::milliseconds requestTimeout{3000};  // for the first whole request to arrive
    std::chrono::milliseconds idleTimeout{60000};  // a connection without traffic this long ends
    size_t maxUnsentReplyBytes = 4096;   // replies a peer has not read; beyond it, it is dropped
};

// One addressable window. Destroying it removes its endpoint; requests still in flight get no
// reply (their senders see the window gone).
class WindowEndpoint {
public:
    // Empty (with *error set) when the folder is unusable or the socket cannot be made.
    static std::unique_ptr<WindowEndpoint> Create(std::string title, WindowMessageHandler handler,
                                                  std::string* error = nullptr,
                                                  WindowEndpointLimits limits = {});
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    WindowHandle Handle() const;
    const std::string& Title() const;

    struct State;  // shared with connections being served

private:
    explicit WindowEndpoint(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The handle of a live window with exactly this title, if any. Endpoints left by a process that
// ended (socket without a listener) are removed on the way.
std::optional<WindowHandle> FindWindow(std::string_view title);

// Sends a message and waits for the handler's result. A window of this process is called
// directly. Empty when the window does not exist, belongs to another user, or went away before it
// answered.
std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam = 0,
                                   int64_t lParam = 0);

// SendMessage that gives up after timeout (empty then, as for a window that went away). The wait
// keeps serving this process's own endpoints, as SendMessage's does.
std::optional<int64_t> SendMessageTimeout(WindowHandle window, uint32_t message, uint64_t wParam,
                                          int64_t lParam, std::chrono::milliseconds timeout);

// True while this thread waits for a window's reply. Whatever the event loop would start on its
// own (timer ticks, a close from the window manager) waits until then, as it would for a
// synchronous send: the code that sent is still in the middle of its work.
bool WaitingForReply();

// Serves requests to this process's endpoints for up to timeoutMs (0: only what is ready now;
// negative: until stopped). For programs without a Qt event loop. Returns early once *stop is set
// by a handler.
void PumpWindowMessages(int timeoutMs, const bool* stop = nullptr);

}  // namespace pictavo
