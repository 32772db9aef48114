// What pictavo-host does with the station window ("Pictavo"). Exit codes: 0 done, 1 no station
// (or it did not answer), 2 usage, 3 the station went away without its closing notification.
#pragma once

#include <string_view>

namespace pictavo::host {

inline constexpr int kNoStation = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kStationVanished = 3;

// "hide", "show" or "close": the matching message, sent synchronously.
int SendToStation(std::string_view command);

// Registers a window of its own with the station and prints every notification as a line.
int Listen();

}  // namespace pictavo::host
