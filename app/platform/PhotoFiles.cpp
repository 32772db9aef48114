#include "platform/PhotoFiles.h"

#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pictavo {

int JpegQualityForFactor(int factor) {
    const double quality = 100.0 - (factor - 2) * 99.0 / 253.0;
    return std::clamp(static_cast<int>(std::lround(quality)), 1, 100);
}

int DpiForPelsPerMeter(int32_t pelsPerMeter) {
    if (pelsPerMeter <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(pelsPerMeter) * 10 + 197) / 394);
}

namespace {

// libjpeg reports errors through a callback that must not return: it jumps back here instead
// of ending the process.
struct JpegErrorTrap {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings are not shown anywhere

// Runs the compression; kept apart from anything with a destructor because of the long jump.
bool CompressJpeg(jpeg_compress_struct& info, JpegErrorTrap& trap, std::FILE* file, const PhotoBitmap& bitmap,
                  int quality, bool chroma444, int dpiX, int dpiY) {
    if (setjmp(trap.jump) != 0) return false;
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(bitmap.Width());
    info.image_height = static_cast<JDIMENSION>(bitmap.Height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.comp_info[0].h_samp_factor = chroma444 ? 1 : 2;
    info.comp_info[0].v_samp_factor = 1;
    for (int component = 1; component < 3; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    info.write_JFIF_header = TRUE;
    if (dpiX > 0 && dpiY > 0) {
        info.density_unit = 1;  // dots per inch
        info.X_density = static_cast<UINT16>(std::min(dpiX, 65535));
        info.Y_density = static_cast<UINT16>(std::min(dpiY, 65535));
    }  // else the defaults: no unit, square pixels
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

// A save writes ".pictavo-XXXXXX.tmp" (six letters or digits) beside the target and renames it
// over the target. The name is short so that any name the folder allows can be the target, and it
// never depends on the target's name. The writer holds an exclusive lock on the temporary for as
// long as it exists, so one without a lock was left by a save that was killed.
constexpr std::string_view kTemporaryPrefix = ".pictavo-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomChars = 6;

bool IsRandomPart(std::string_view text) {
    return text.size() == kTemporaryRandomChars && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                      });
}

// ".pictavo-XXXXXX.tmp", and the form earlier versions wrote: "." + a ".JPG" or ".BMP" file's
// name + ".XXXXXX".
bool IsSaveTemporaryName(std::string_view name) {
    if (name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix)) {
        return IsRandomPart(name.substr(kTemporaryPrefix.size(),
                                        name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size()));
    }
    if (name.size() < 1 + 5 + 1 + kTemporaryRandomChars || name.front() != '.') return false;
    const std::string_view random = name.substr(name.size() - kTemporaryRandomChars);
    const std::string_view target = name.substr(1, name.size() - 1 - kTemporaryRandomChars - 1);
    return name[name.size() - kTemporaryRandomChars - 1] == '.' && IsRandomPart(random) &&
           (EndsWithNoCase(target, ".JPG") || EndsWithNoCase(target, ".BMP"));
}

// Writes the pieces in order, as few system calls as the system allows: one per IOV_MAX pieces,
// more only when the system takes less than a whole call's bytes. Empties `pieces`.
bool WriteGathered(int fd, std::vector<iovec>& pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        ssize_t written = ::writev(fd, &pieces[first], count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // Past the pieces written whole; the rest of a piece written in part stays.
        while (first < pieces.size() && static_cast<std::size_t>(written) >= pieces[first].iov_len)
            written -= static_cast<ssize_t>(pieces[first++].iov_len);
        if (written > 0) {
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<std::size_t>(written);
        }
    }
    pieces.clear();
    return true;
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder) {
        // A cleaner can take a new temporary for a stale one in the moment before its lock is
        // taken and remove it: the writer then finds it unlinked and makes another.
        for (int attempt = 0; attempt < 5 && m_file == nullptr; ++attempt) {
            std::string pattern = (folder / (std::string(kTemporaryPrefix) +
                                             std::string(kTemporaryRandomChars, 'X') + std::string(kTemporarySuffix)))
                                      .string();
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
    // Flushes and syncs the file and renames it over the target while still holding its lock,
    // then closes it; false when any of it fails (the temporary is then removed).
    bool FinishAs(const std::filesystem::path& target) {
        // A new file gets the permissions any program of the user would give it.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        int failure = 0;
        if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0 ||
            ::fchmod(::fileno(m_file), 0666 & ~mask) != 0 || ::rename(m_path.c_str(), target.c_str()) != 0) {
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

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

bool WriteJpeg(std::FILE* file, const PhotoBitmap& bitmap, int quality, bool chroma444, int dpiX, int dpiY,
               std::string* error) {
    if (file == nullptr || !bitmap.HasPicture()) return false;
    JpegErrorTrap trap;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = OnJpegError;
    trap.manager.emit_message = OnJpegMessage;
    jpeg_create_compress(&info);
    const bool ok = CompressJpeg(info, trap, file, bitmap, quality, chroma444, dpiX, dpiY);
    jpeg_destroy_compress(&info);
    if (!ok) SetError(error, trap.message);
    return ok;
}

bool WriteBmp(std::FILE* file, const PhotoBitmap& bitmap) {
    if (file == nullptr || !bitmap.HasPicture()) return false;
    const uint32_t rowBytes = (static_cast<uint32_t>(bitmap.Width()) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(bitmap.Height());
    std::array<uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(&header[2], 54 + imageBytes);
    PutLe32(&header[10], 54);
    PutLe32(&header[14], 40);
    PutLe32(&header[18], static_cast<uint32_t>(bitmap.Width()));
    PutLe32(&header[22], static_cast<uint32_t>(bitmap.Height()));  // positive: bottom-up
    PutLe16(&header[26], 1);
    PutLe16(&header[28], 24);
    PutLe32(&header[34], imageBytes);
    PutLe32(&header[38], static_cast<uint32_t>(bitmap.XPelsPerMeter()));
    PutLe32(&header[42], static_cast<uint32_t>(bitmap.YPelsPerMeter()));
    // One gathered write of the header and every row, bottom row first, straight to the file's
    // descriptor: no copy through the stream's small buffer.
    if (std::fflush(file) != 0) return false;
    const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
    static const uint8_t padding[3] = {};
    std::vector<iovec> pieces;
    pieces.reserve(1 + 2 * static_cast<std::size_t>(bitmap.Height()));
    pieces.push_back({header.data(), header.size()});
    for (int row = bitmap.Height() - 1; row >= 0; --row) {
        pieces.push_back({const_cast<uint8_t*>(bitmap.Row(row)), pixelBytes});
        if (rowBytes != pixelBytes) pieces.push_back({const_cast<uint8_t*>(padding), rowBytes - pixelBytes});
    }
    return WriteGathered(::fileno(file), pieces);
}

bool ReplaceFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write,
                           std::string* error) {
    if (target.empty() || !target.has_filename()) {
        SetError(error, "no file name");
        return false;
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        // The read-only mark is honoured even for a user the system would let through.
        const bool readOnly = (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0;
        if (!S_ISREG(existing.st_mode) || readOnly) {
            SetError(error, S_ISREG(existing.st_mode) ? "the file is read-only" : "not a plain file");
            return false;
        }
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    RemoveStaleSaveTemporaries(folder);
    TemporaryFile temporary(folder);
    if (temporary.File() == nullptr) {
        SetError(error, std::strerror(errno));
        return false;
    }
    if (!write(temporary.File())) {
        if (error != nullptr && error->empty()) *error = "write failed";
        return false;
    }
    if (!temporary.FinishAs(target)) {
        SetError(error, std::strerror(errno));
        return false;
    }
    return true;
}

void RemoveStaleSaveTemporaries(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return;
    const int folderFd = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!IsSaveTemporaryName(entry->d_name)) continue;
        UniqueFd fd(::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {}, named {};
        if (!fd || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) continue;
        // A save in progress holds the lock; only one whose writer is gone gives it.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
}

int SaveBitmapFile(const std::filesystem::path& target, const PhotoBitmap& bitmap, int format, int bitsPerPixel,
                   int qualityFactor, std::string* error) {
    if (!bitmap.HasPicture() || bitsPerPixel != 24) {
        SetError(error, "nothing to write");
        return 0;
    }
    std::function<bool(std::FILE*)> write;
    switch (format) {
    case kFormatBmp: write = [&](std::FILE* file) { return WriteBmp(file, bitmap); }; break;
    case kFormatJpegTypedName:
    case kFormatJpegFixedName:
        write = [&](std::FILE* file) {
            return WriteJpeg(file, bitmap, JpegQualityForFactor(qualityFactor), format == kFormatJpegTypedName,
                             DpiForPelsPerMeter(bitmap.XPelsPerMeter()), DpiForPelsPerMeter(bitmap.YPelsPerMeter()),
                             error);
        };
        break;
    default: SetError(error, "unknown format"); return 0;
    }
    return ReplaceFileAtomically(target, write, error) ? 1 : 0;
}

}  // namespace pictavo
