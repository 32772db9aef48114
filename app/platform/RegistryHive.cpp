#include "platform/RegistryHive.h"

#include "platform/AtomicFile.h"
#include "platform/RegFileText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace pictavo {
namespace {

constexpr auto kLockPatience = std::chrono::seconds(5);
constexpr off_t kLargestHive = 16 << 20;  // far beyond any settings file; larger is not ours

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::filesystem::path HomeFolder() {
    if (const char* home = NonEmptyEnv("HOME")) return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

// The file's text; "" for a missing file; empty when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestHive) {
        return std::nullopt;
    }
    // Read straight into the text, which grows only if the file grew since fstat.
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) text.resize(text.size() * 2);
        const ssize_t got = ::read(fd.Get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<size_t>(got);
        if (filled > static_cast<size_t>(kLargestHive)) return std::nullopt;
    }
    text.resize(filled);
    return text;
}

// An exclusive lock on a file beside the hive (the hive itself is replaced by rename, so it
// cannot carry the lock). Empty when it cannot be had within patience.
UniqueFd LockHive(const std::filesystem::path& file,
                  std::chrono::milliseconds patience = kLockPatience) {
    const std::filesystem::path lockFile = file.string() + ".lock";
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return {};
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

// A save writes "<file>.XXXXXX.tmp" and renames it over the file.
AtomicFileOptions HiveFileOptions(const std::string& temporaryPrefix) {
    // The file holds the password's protected form: no one else reads it, not even a temporary.
    return {temporaryPrefix, AtomicFileOptions::Mode::OwnerOnly, false};
}

std::string TemporaryPrefixOf(const std::filesystem::path& file) { return file.filename().string() + "."; }

// Temporaries of this file left by a save that was killed before its rename. Called with the
// lock held, which every writer holds for as long as its temporary exists: one of an earlier
// version, which held no lock on the temporary itself, is then no running save's either.
void RemoveStaleTemporariesOf(const std::filesystem::path& file) {
    const std::string prefix = TemporaryPrefixOf(file);
    RemoveStaleTemporaries(file.has_parent_path() ? file.parent_path() : ".",
                           [&](std::string_view name) { return IsTemporaryName(name, prefix); });
}

}  // namespace

std::filesystem::path RegistryHive::DefaultPath() {
    if (const char* file = NonEmptyEnv("PICTAVO_REGISTRY")) return file;
    std::filesystem::path config;
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        config = HomeFolder() / ".config";
    }
    return config / "pictavo" / "registry.reg";
}

RegistryHive::RegistryHive(std::filesystem::path file) : file_(std::move(file)) {}

std::unique_ptr<RegistryKey> RegistryHive::CreateKey(std::string_view subkey) {
    // Opening the key at start clears what a killed save left, when no save runs just now.
    if (const UniqueFd lock = LockHive(file_, std::chrono::milliseconds(0))) {
        RemoveStaleTemporariesOf(file_);
    }
    const auto bytes = ReadWholeFile(file_);
    if (!bytes) return nullptr;
    std::string keyPath = "HKEY_CURRENT_USER\\" + std::string(subkey);
    auto values = regfile::ValuesOf(regfile::Decode(std::move(*bytes)).text, keyPath);
    return std::unique_ptr<RegistryKey>(
        new RegistryKey(file_, std::move(keyPath), std::move(values)));
}

RegistryKey::RegistryKey(std::filesystem::path file, std::string keyPath,
                         std::map<std::string, RegistryValue> values)
    : file_(std::move(file)), keyPath_(std::move(keyPath)), values_(std::move(values)) {}

RegistryKey::~RegistryKey() { Close(); }

const RegistryValue* RegistryKey::Find(std::string_view name) const {
    const auto found = values_.find(regfile::Folded(name));
    return found == values_.end() ? nullptr : &found->second;
}

std::optional<uint32_t> RegistryKey::QueryDword(std::string_view name) const {
    const RegistryValue* value = Find(name);
    if (value == nullptr || !std::holds_alternative<uint32_t>(*value)) return std::nullopt;
    return std::get<uint32_t>(*value);
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name) const {
    const RegistryValue* value = Find(name);
    if (value == nullptr || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(*value);
}

void RegistryKey::Set(std::string_view name, RegistryValue value) {
    values_.insert_or_assign(regfile::Folded(name), value);
    pending_.emplace_back(std::string(name), std::move(value));
}

void RegistryKey::SetDword(std::string_view name, uint32_t value) { Set(name, value); }

void RegistryKey::SetString(std::string_view name, std::string_view value) {
    Set(name, std::string(value));
}

bool RegistryKey::Close() {
    if (pending_.empty()) return true;
    const auto pending = std::exchange(pending_, {});
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const UniqueFd lock = LockHive(file_);
    if (!lock) return false;
    RemoveStaleTemporariesOf(file_);
    // Merge into what is there now: another program may have written since this key was opened.
    auto bytes = ReadWholeFile(file_);
    if (!bytes) return false;
    const std::string text = regfile::Rewritten(std::move(*bytes), keyPath_, pending);
    return ReplaceAtomically(file_, HiveFileOptions(TemporaryPrefixOf(file_)), [&](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

}  // namespace pictavo
