#include "platform/StaleInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pictavo {
namespace {

xcb_connection_t* QtsConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// A connection of its own to the X server, only to read the server's time: changing a property
// of a window of its own brings back a notification stamped with the time.
class ServerClock {
public:
    // Null when the program does not run on X or the server cannot be reached.
    static ServerClock* Get() {
        static const std::unique_ptr<ServerClock> clock = QtsConnection() != nullptr ? Make(QtsConnection()) : nullptr;
        return clock != nullptr && xcb_connection_has_error(clock->m_connection) == 0 ? clock.get() : nullptr;
    }
    ~ServerClock() { xcb_disconnect(m_connection); }
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    std::optional<uint32_t> Now() {
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atom, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
            const bool notified = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const uint32_t time = notified ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (notified) return time;
        }
        return std::nullopt;  // the connection broke
    }

private:
    explicit ServerClock(xcb_connection_t* connection) : m_connection(connection) {}

    static std::unique_ptr<ServerClock> Make(xcb_connection_t* qt) {
        std::unique_ptr<ServerClock> clock(new ServerClock(xcb_connect(nullptr, nullptr)));
        xcb_connection_t* connection = clock->m_connection;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        if (xcb_connection_has_error(connection) != 0 || setup == nullptr) return nullptr;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (screen == nullptr) return nullptr;
        clock->m_window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, clock->m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        constexpr char kName[] = "_PICTAVO_LAYOUT_SHOWN";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        if (atom == nullptr) return nullptr;
        clock->m_atom = atom->atom;
        std::free(atom);
        // Only the server the windows are on has the time their input is stamped with: the window
        // just made must be one the windows' own connection can see.
        xcb_generic_error_t* error = nullptr;
        xcb_get_geometry_reply_t* seen = xcb_get_geometry_reply(qt, xcb_get_geometry(qt, clock->m_window), &error);
        std::free(error);
        if (seen == nullptr) return nullptr;
        std::free(seen);
        return clock;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_atom = XCB_NONE;
};

// Far longer than a capture or a delivery keeps the window from its input.
constexpr int32_t kLongestLayoutChangeMs = 60000;

// Drops input made before the last mark. The first input made after it ends the dropping: the
// server delivers input in the order it was made, so nothing older can follow.
class StaleInputFilter : public QObject {
public:
    using QObject::QObject;
    void DropInputBefore(uint32_t time) {
        m_notBefore = time;
        m_dropping = true;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!m_dropping || !IsPressInput(*event)) return false;
        // The server's time is milliseconds in 32 bits that wrap: compared as a difference.
        const auto made = static_cast<uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
        const int32_t age = static_cast<int32_t>(m_notBefore - made);
        if (age <= 0) {
            m_dropping = false;
            return false;
        }
        // Older than any layout change takes is no operator's queued click (an event another
        // program sent with no time, say): it passes.
        if (age > kLongestLayoutChangeMs) return false;
        // A stale key press taken as claimed by the focus is no shortcut (a button's Alt+letter)
        // either; the press itself is then dropped here too.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }

private:
    uint32_t m_notBefore = 0;
    bool m_dropping = false;
};

}  // namespace

bool IsPressInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

bool LayoutMarksWork() { return ServerClock::Get() != nullptr; }

bool MarkLayoutShown() {
    ServerClock* clock = ServerClock::Get();
    xcb_connection_t* qt = QtsConnection();
    if (clock == nullptr || qt == nullptr) return false;
    // A round trip on the window's own connection: the server has drawn all that was painted.
    std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    const std::optional<uint32_t> now = clock->Now();
    if (!now) return false;
    static StaleInputFilter* const filter = [] {
        auto* installed = new StaleInputFilter(qApp);  // owned by the application
        qApp->installEventFilter(installed);
        return installed;
    }();
    filter->DropInputBefore(*now);
    return true;
}

}  // namespace pictavo
