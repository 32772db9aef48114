// Drive-letter paths as stored in the settings ("C:\Tresno USB.JPG") mapped onto this machine:
// drive X is $PICTAVO_DRIVE_X when set; drive C defaults to $XDG_DATA_HOME/pictavo/drive_c
// (~/.local/share/pictavo/drive_c). Backslashes become slashes; an absolute POSIX path passes
// through unchanged, and so does a relative one (apart from its backslashes). Below a drive's
// folder, each part of the path is found as on Windows, without regard to case: the exact name
// wins, else the one entry that differs only in case; two that differ only in case and no exact
// one make the path unusable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

// The folder that stands for drive `letter` (either case); empty for an unmapped drive.
std::optional<std::filesystem::path> DriveRoot(char letter);

// The local path of a stored path; empty when it names an unmapped drive or a part of it is
// ambiguous (two entries that differ only in case, neither exactly as written).
std::optional<std::filesystem::path> ResolveDrivePath(std::string_view storedPath);

// How a local folder is stored in the settings: under a mapped drive's folder in drive form with
// a trailing backslash ("C:\Photos\"), any other folder as its absolute path with a trailing "/".
std::string StoredFolderPath(const std::filesystem::path& folder);

// Creates the folder of drive C if missing, as the program does at start. False when it cannot.
bool EnsureDriveC();

}  // namespace pictavo
