#include "HostCommands.h"

#include "platform/WindowMessages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pictavo::host {
namespace {

constexpr int kLivenessCheckMs = 500;

std::optional<WindowHandle> FindStation() {
    const auto station = FindWindow(kStationWindowTitle);
    if (!station) {
        std::fprintf(stderr, "pictavo-host: no station is running (no window titled \"%s\")\n",
                     kStationWindowTitle);
    }
    return station;
}

uint32_t MessageOf(std::string_view command) {
    if (command == "hide") return WM_PICTAVO_HIDE;
    if (command == "show") return WM_PICTAVO_SHOW;
    return WM_CLOSE;
}

void PrintNotification(const WindowMessage& message) {
    switch (message.message) {
    case WM_PICTAVO_PICTURE_DELIVERED:
        std::printf("%u picture delivered\n", message.message);
        break;
    case WM_PICTAVO_CLOSING:
        std::printf("%u station closing\n", message.message);
        break;
    default:
        std::printf("%u message (wParam %" PRIu64 ", lParam %" PRId64 ")\n", message.message,
                    message.wParam, message.lParam);
    }
    std::fflush(stdout);
}

// The first picture-NNNN.png that does not exist yet.
std::filesystem::path FreePictureName(const std::filesystem::path& folder) {
    for (int number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%04d.png", number);
        if (!std::filesystem::exists(folder / name)) return folder / name;
    }
}

// Whether the clipboard has a new owner since the last look: the desktop says so for every
// copy, also of the same picture again.
class ClipboardChanges {
public:
    ClipboardChanges() {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { changed_ = true; });
    }
    // Takes in the notices the desktop has sent up to now and tells whether there was one since
    // the last call. The station put its copy there before it sent 1324, so its notice is among
    // them.
    bool TakeChange() {
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        return std::exchange(changed_, false);
    }

private:
    bool changed_ = false;
};

// Runs in the handler of 1324, before the answer, as a badge program does: the station keeps
// serving the clipboard while it waits. Only a picture put on the clipboard since the last
// notification is written: after a delivery to a file, a failed one or a cancelled prompt the
// clipboard holds an older picture (or none), which is not written again.
void SaveClipboardPicture(const std::filesystem::path& folder, ClipboardChanges& changes) {
    // Before the read: a read carries the time of the last desktop event this program took in,
    // and the clipboard's owner refuses one older than its copy.
    if (!changes.TakeChange()) {
        std::fprintf(stderr, "pictavo-host: no new picture on the clipboard\n");
        return;
    }
    const QImage picture = QGuiApplication::clipboard()->image();
    if (picture.isNull()) {
        std::fprintf(stderr, "pictavo-host: no picture on the clipboard\n");
        return;
    }
    const auto file = FreePictureName(folder);
    if (!picture.save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "pictavo-host: cannot write %s\n", file.c_str());
        return;
    }
    std::printf("saved %s (%d x %d)\n", file.c_str(), picture.width(), picture.height());
    std::fflush(stdout);
}

}  // namespace

int SendToStation(std::string_view command) {
    const auto station = FindStation();
    if (!station) return kNoStation;
    if (!SendMessage(*station, MessageOf(command))) {
        std::fprintf(stderr, "pictavo-host: the station did not answer\n");
        return kNoStation;
    }
    return 0;
}

int Listen(const std::optional<std::filesystem::path>& saveFolder, int argc, char** argv) {
    std::unique_ptr<QGuiApplication> application;
    if (saveFolder) {
        if (!std::filesystem::is_directory(*saveFolder)) {
            std::fprintf(stderr, "pictavo-host: %s is not a folder\n", saveFolder->c_str());
            return kUsageError;
        }
        const char* display = std::getenv("DISPLAY");
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if ((display == nullptr || *display == '\0') && (platform == nullptr || *platform == '\0')) {
            std::fprintf(stderr, "pictavo-host: --save reads the desktop's clipboard: DISPLAY is not set\n");
            return kUsageError;
        }
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    std::optional<ClipboardChanges> changes;
    if (application) changes.emplace();
    bool closing = false;
    std::string error;
    const auto window = WindowEndpoint::Create(
        "pictavo-host",
        [&](const WindowMessage& message) -> int64_t {
            PrintNotification(message);
            if (message.message == WM_PICTAVO_CLOSING) closing = true;
            if (message.message == WM_PICTAVO_PICTURE_DELIVERED && saveFolder) {
                SaveClipboardPicture(*saveFolder, *changes);
            }
            return 0;
        },
        &error);
    if (!window) {
        std::fprintf(stderr, "pictavo-host: cannot make a window: %s\n", error.c_str());
        return kNoStation;
    }
    const auto station = FindStation();
    if (!station) return kNoStation;
    // The station keeps the handle and sends its notifications to it.
    if (!SendMessage(*station, WM_PICTAVO_REGISTER_HOST, window->Handle())) {
        std::fprintf(stderr, "pictavo-host: the station did not answer\n");
        return kNoStation;
    }
    std::fprintf(stderr, "pictavo-host: registered with the station; waiting for notifications\n");
    while (!closing) {
        PumpWindowMessages(kLivenessCheckMs, &closing);
        if (!closing && FindWindow(kStationWindowTitle) != station) {
            std::fprintf(stderr, "pictavo-host: the station went away without closing\n");
            return kStationVanished;
        }
    }
    return 0;
}

}  // namespace pictavo::host
