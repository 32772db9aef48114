// The real programs on a desktop of their own, for the end-to-end tests: a station's private
// world (settings, window endpoints, drive C, camera trace), a virtual X display, xdotool, and
// waiting in real time for what the programs do.
#pragma once

#include "platform/WindowMessages.h"
#include "support/FakeFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pictavo::test {

inline const QString kStationProgram = QStringLiteral(PICTAVO_PROGRAM_PATH);
inline const QString kHostProgram = QStringLiteral(PICTAVO_BINARY_DIR "/tools/pictavo-host");

// Polls done() every 20 ms for up to the given real time; whether it held.
inline bool WaitFor(int milliseconds, const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a camera trace that start with prefix.
inline long TraceCount(const std::filesystem::path& trace, std::string_view prefix) {
    const auto lines = Lines(ReadFile(trace));
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// One station's private world: settings, window endpoints, drive C, and the camera trace. The
// test process's own window calls (FindWindow, SendMessage) look in the same endpoint folder.
class StationWorld {
public:
    StationWorld() : windows_("PICTAVO_WINDOWS_DIR", (folder_ / "windows").string()) {}

    // A station on the emulated camera, offscreen unless the caller names a display.
    QProcessEnvironment Environment(const std::string& traceName) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PICTAVO_REGISTRY", QString::fromStdString(Registry().string()));
        env.insert("PICTAVO_WINDOWS_DIR", QString::fromStdString((folder_ / "windows").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(folder_.Path().string()));
        env.insert("CAMLINK_DEVICE", "sim");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The emulated camera is held through a lock file: each world has its own camera.
        env.insert("CAMLINK_SIM_LOCK_DIR", QString::fromStdString(folder_.Path().string()));
        env.insert("CAMLINK_TRACE", QString::fromStdString(Trace(traceName).string()));
        return env;
    }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    std::filesystem::path Trace(const std::string& name) const { return folder_ / name; }
    std::filesystem::path Registry() const { return folder_ / "registry.reg"; }
    std::filesystem::path DriveC() const { return folder_ / "pictavo" / "drive_c"; }

private:
    FakeFolder folder_;
    ScopedEnv windows_;
};

// Which of the desktop tools is missing, if one is.
inline std::optional<std::string> MissingDesktopTool() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        if (!std::filesystem::exists(tool)) return tool;
    return std::nullopt;
}

// An X server (Xvfb) on a display number nobody uses, ended with the object. Another test may
// pick the same free number at the same moment: the server that loses the race for the display's
// lock ends, and the next number is tried.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }

    // Starts the server from display number `first` on; the display's name (":N"), or empty.
    QString Start(int first, const QString& screen) {
        for (int number = first; number < first + 100; ++number) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            const QString candidate = QStringLiteral(":%1").arg(number);
            // -noreset: by default the server resets when its last running client leaves, and drops
            // a client still connecting then (a window manager starting while xprop polls the display).
            xvfb_.start("/usr/bin/Xvfb", {candidate, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
            if (!xvfb_.waitForStarted(5000)) return {};
            const bool up = WaitFor(10000, [&] { return xvfb_.state() != QProcess::Running || Serves(number); });
            if (up && xvfb_.state() == QProcess::Running) return candidate;
            xvfb_.waitForFinished(5000);
        }
        return {};
    }

private:
    // The display is this server's once its lock names this process (a server that lost the race
    // for the number may take a while to end, and the socket it sees is the winner's), and up once
    // its socket takes a connection: the socket file appears when the server binds it, before it
    // listens, and a client that connects in between (a window manager started at once) is refused.
    bool Serves(int number) const {
        std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
        long long pid = 0;
        if (!(lock >> pid) || pid != xvfb_.processId()) return false;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return accepted;
    }

    QProcess xvfb_;
};

// Runs xdotool in env to its end; what it printed.
inline QString Xdotool(const QProcessEnvironment& env, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start("/usr/bin/xdotool", arguments);
    tool.waitForFinished(15000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A station still running is asked to close through its window, and killed if it does not end.
inline void CloseStation(QProcess& station) {
    if (station.state() != QProcess::Running) return;
    if (const auto handle = FindWindow(kStationWindowTitle)) SendMessage(*handle, WM_CLOSE);
    if (!station.waitForFinished(10000)) station.kill();
    station.waitForFinished(5000);
}

}  // namespace pictavo::test
