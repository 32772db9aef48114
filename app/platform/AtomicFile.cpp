#include "platform/AtomicFile.h"

#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pictavo {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomChars = 6;

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, std::string_view prefix) {
        // A cleaner can take a new temporary for a stale one in the moment before its lock is
        // taken and remove it: the writer then finds it unlinked and makes another.
        for (int attempt = 0; attempt < 5 && m_file == nullptr; ++attempt) {
            std::string pattern = (folder / (std::string(prefix) + std::string(kTemporaryRandomChars, 'X') +
                                             std::string(kTemporarySuffix)))
                                      .string();
            // mkostemps creates the file 0600: nobody else can open it while the data goes in.
            UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC));
            if (!fd) return;
            struct stat info {};
            if (::flock(fd.Get(), LOCK_EX) != 0 || ::fstat(fd.Get(), &info) != 0) return;
            if (info.st_nlink == 0) continue;
            m_file = ::fdopen(fd.Get(), "wb");
            if (m_file == nullptr) {
                ::unlink(pattern.c_str());
                return;
            }
            fd.Release();
            m_path = pattern;
        }
    }
    ~TemporaryFile() {
        // Removed while still locked, so no cleaner can see it unlocked.
        if (!m_path.empty()) ::unlink(m_path.c_str());
        if (m_file != nullptr) std::fclose(m_file);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* File() const { return m_file; }
    // Flushes and syncs the file, gives it its mode and renames it over the target while still
    // holding its lock, then closes it; false when any of it fails (the temporary is then removed).
    bool FinishAs(const std::filesystem::path& target, mode_t mode) {
        int failure = 0;
        if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0 || ::fchmod(::fileno(m_file), mode) != 0 ||
            ::rename(m_path.c_str(), target.c_str()) != 0) {
            failure = errno;
            ::unlink(m_path.c_str());
        }
        m_path.clear();
        if (std::fclose(m_file) != 0 && failure == 0) failure = errno;
        m_file = nullptr;
        errno = failure;
        return failure == 0;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

mode_t ModeOf(AtomicFileOptions::Mode mode) {
    if (mode == AtomicFileOptions::Mode::OwnerOnly) return 0600;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The reason an existing target is kept, or nullptr.
const char* ReasonToKeep(const std::filesystem::path& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) return nullptr;
    if (!S_ISREG(existing.st_mode)) return "not a plain file";
    const bool readOnly =
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0;
    return readOnly ? "the file is read-only" : nullptr;
}

void SyncFolder(const std::filesystem::path& folder) {
    if (const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) ::fsync(fd.Get());
}

}  // namespace

bool IsTemporaryName(std::string_view name, std::string_view temporaryPrefix) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    name.remove_prefix(temporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    return name.size() == kTemporaryRandomChars && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool ReplaceAtomically(const std::filesystem::path& target, const AtomicFileOptions& options,
                       const std::function<bool(std::FILE*)>& write, std::string* error) {
    if (target.empty() || !target.has_filename()) {
        SetError(error, "no file name");
        return false;
    }
    if (const char* reason = options.keepReadOnlyTarget ? ReasonToKeep(target) : nullptr) {
        SetError(error, reason);
        return false;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    TemporaryFile temporary(folder, options.temporaryPrefix);
    if (temporary.File() == nullptr) {
        SetError(error, std::strerror(errno));
        return false;
    }
    if (!write(temporary.File())) {
        if (error != nullptr && error->empty()) *error = "write failed";
        return false;
    }
    if (!temporary.FinishAs(target, ModeOf(options.mode))) {
        SetError(error, std::strerror(errno));
        return false;
    }
    SyncFolder(folder);
    return true;
}

void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view)>& isTemporary) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return;
    const int folderFd = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!isTemporary(entry->d_name)) continue;
        UniqueFd fd(::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {}, named {};
        if (!fd || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) continue;
        // A running writer holds the lock; only one whose writer is gone gives it.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
}

}  // namespace pictavo
