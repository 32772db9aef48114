// Replacing a file atomically, for the settings file and the photographs alike. The data goes into
// a temporary file "<prefix>XXXXXX.tmp" (six letters or digits) in the target's folder, which is
// flushed to the disk, given its mode and renamed over the target; the folder is then flushed so
// that the rename itself survives a power cut. A reader sees the old file or the new one, never
// part of one, and a failed write leaves the old file as it was and no temporary.
//
// The writer holds an exclusive lock (flock) on its temporary from the moment it exists until it
// has been renamed or removed, so a temporary that nobody holds was left by a writer that was
// killed: RemoveStaleTemporaries removes those, and never one a running writer holds, in this
// process or any other.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pictavo {

struct AtomicFileOptions {
    enum class Mode {
        OwnerOnly,    // 0600 from creation on, before any byte is in it (secrets)
        UserDefault,  // 0666 less the umask, as any program of the user would create it
    };
    std::string_view temporaryPrefix;
    Mode mode = Mode::UserDefault;
    // An existing target that is read-only (by its mode bits, even for a user the system would
    // let through) or that is not a plain file is left alone and the write fails.
    bool keepReadOnlyTarget = false;
};

// Creates or replaces `target` with what write() puts into the file it is given; false (with
// *error) when the folder is missing (nothing is created on the way), the target is kept (above),
// write() returns false or anything else fails.
bool ReplaceAtomically(const std::filesystem::path& target, const AtomicFileOptions& options,
                       const std::function<bool(std::FILE*)>& write, std::string* error = nullptr);

// Whether `name` has the form of a temporary with this prefix.
bool IsTemporaryName(std::string_view name, std::string_view temporaryPrefix);

// Removes from `folder` the temporaries of writers that were killed: names `isTemporary` accepts,
// plain files (not links) of this user that no writer holds.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view)>& isTemporary);

}  // namespace pictavo
