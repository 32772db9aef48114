#include "platform/RegistryHive.h"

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
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > static_cast<size_t>(kLargestHive)) return std::nullopt;
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// An exclusive lock on a file beside the hive (the hive itself is replaced by rename, so it
// cannot carry the lock). Empty when it cannot be had within kLockPatience.
UniqueFd LockHive(const std::filesystem::path& file) {
    const std::filesystem::path lockFile = file.string() + ".lock";
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return {};
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

// Temporary file in the same folder, flushed to disk, then renamed over the hive.
bool ReplaceAtomically(const std::filesystem::path& file, std::string_view text) {
    std::string temporary = file.string() + ".XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return false;
    const bool written = fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), text) &&
                         fsync(fd.Get()) == 0;
    fd.Reset();
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder) {
        fsync(folder.Get());  // the rename itself survives a power cut
    }
    return true;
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
    const auto text = ReadWholeFile(file_);
    if (!text) return nullptr;
    std::string keyPath = "HKEY_CURRENT_USER\\" + std::string(subkey);
    auto values = regfile::ValuesOf(regfile::Parse(*text), keyPath);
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
    // Merge into what is there now: another program may have written since this key was opened.
    const auto text = ReadWholeFile(file_);
    if (!text) return false;
    auto document = regfile::Parse(*text);
    for (const auto& [name, value] : pending) regfile::SetValue(document, keyPath_, name, value);
    return ReplaceAtomically(file_, regfile::Format(document));
}

}  // namespace pictavo
