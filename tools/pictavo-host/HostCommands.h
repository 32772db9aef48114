// What pictavo-host does with the station window ("Pictavo"). Exit codes: 0 done, 1 no station
// (or it did not answer), 2 usage, 3 the station went away without its closing notification.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pictavo::host {

inline constexpr int kNoStation = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kStationVanished = 3;

// "hide", "show" or "close": the matching message, sent synchronously.
int SendToStation(std::string_view command);

// Registers a window of its own with the station and prints every notification as a line. With
// saveFolder, on each 1324 the clipboard is read before the answer and a picture put there since
// the last notification is written there as picture-NNNN.png (the first free number); argc and
// argv go to the Qt application that reads the clipboard.
int Listen(const std::optional<std::filesystem::path>& saveFolder = std::nullopt, int argc = 0,
           char** argv = nullptr);

}  // namespace pictavo::host
