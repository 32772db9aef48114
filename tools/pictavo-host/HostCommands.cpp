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

// Runs after the notification has been answered: the station serves the clipboard from its own
// event loop, which it reaches only once the synchronous notification has returned.
void SaveClipboardPicture(const std::filesystem::path& folder) {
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
    bool closing = false;
    bool pictureWaiting = false;
    bool wake = false;
    std::string error;
    const auto window = WindowEndpoint::Create(
        "pictavo-host",
        [&](const WindowMessage& message) -> int64_t {
            PrintNotification(message);
            if (message.message == WM_PICTAVO_CLOSING) closing = wake = true;
            if (message.message == WM_PICTAVO_PICTURE_DELIVERED && saveFolder) pictureWaiting = wake = true;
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
        PumpWindowMessages(kLivenessCheckMs, &wake);
        wake = closing;
        if (pictureWaiting) {
            pictureWaiting = false;
            SaveClipboardPicture(*saveFolder);
        }
        if (!closing && FindWindow(kStationWindowTitle) != station) {
            std::fprintf(stderr, "pictavo-host: the station went away without closing\n");
            return kStationVanished;
        }
    }
    return 0;
}

}  // namespace pictavo::host
