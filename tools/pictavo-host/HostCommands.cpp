#include "HostCommands.h"

#include "platform/WindowMessages.h"

#include <cinttypes>
#include <cstdio>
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

int Listen() {
    bool closing = false;
    std::string error;
    const auto window = WindowEndpoint::Create(
        "pictavo-host",
        [&closing](const WindowMessage& message) -> int64_t {
            PrintNotification(message);
            if (message.message == WM_PICTAVO_CLOSING) closing = true;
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
