#include "platform/DrivePaths.h"

#include <QString>

#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pictavo {
namespace {

const char* NonEmptyEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::filesystem::path DataHome() {
    if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = NonEmptyEnv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share";
}

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

QString CaseFolded(const std::string& name) { return QString::fromStdString(name).toCaseFolded(); }

// The name of an entry of folder as Windows finds it: the exact name, else the one entry whose
// name differs only in case, else the name as given (nothing by that name yet). Empty when several
// differ only in case and none matches exactly: which one was meant cannot be told.
std::optional<std::string> EntryName(const std::filesystem::path& folder, const std::string& name) {
    std::error_code failed;
    if (name == "." || name == ".." ||
        std::filesystem::symlink_status(folder / name, failed).type() != std::filesystem::file_type::not_found) {
        return name;
    }
    const QString wanted = CaseFolded(name);
    std::optional<std::string> found;
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const std::string candidate = entry->path().filename().string();
        if (CaseFolded(candidate) != wanted) continue;
        if (found) return std::nullopt;
        found = candidate;
    }
    return found ? found : name;
}

}  // namespace

std::optional<std::filesystem::path> DriveRoot(char letter) {
    if (!IsDriveLetter(letter)) return std::nullopt;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (const char* mapped = NonEmptyEnv(std::string("PICTAVO_DRIVE_") + upper)) return mapped;
    if (upper == 'C') return DataHome() / "pictavo" / "drive_c";
    return std::nullopt;
}

std::optional<std::filesystem::path> ResolveDrivePath(std::string_view storedPath) {
    std::string path(storedPath);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.size() < 2 || path[1] != ':' || !IsDriveLetter(path[0])) return std::filesystem::path(path);
    const auto root = DriveRoot(path[0]);
    if (!root) return std::nullopt;
    // "C:/x", and the drive-relative "C:x", are both taken from the drive's root. Below it each
    // part is found without regard to case, as on the drive of a Windows machine.
    std::filesystem::path local = *root;
    std::string_view rest = std::string_view(path).substr(2);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty()) continue;
        const auto name = EntryName(local, part);
        if (!name) return std::nullopt;
        local /= *name;
    }
    return local;
}

std::string StoredFolderPath(const std::filesystem::path& folder) {
    std::error_code failed;
    const std::filesystem::path local = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), failed);
    const std::filesystem::path& chosen = failed ? folder : local;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto root = DriveRoot(letter);
        if (!root) continue;
        const std::filesystem::path drive = std::filesystem::weakly_canonical(*root, failed);
        if (failed) continue;
        const std::filesystem::path inside = chosen.lexically_relative(drive);
        if (inside.empty() || *inside.begin() == "..") continue;
        std::string stored = std::string(1, letter) + ":\\";
        for (const auto& part : inside) {
            if (part == ".") continue;
            stored += part.string() + "\\";
        }
        return stored;
    }
    std::string stored = chosen.string();
    if (stored.empty() || stored.back() != '/') stored += '/';
    return stored;
}

bool EnsureDriveC() {
    const auto root = DriveRoot('C');
    std::error_code failed;
    std::filesystem::create_directories(*root, failed);
    return !failed && std::filesystem::is_directory(*root, failed);
}

}  // namespace pictavo
