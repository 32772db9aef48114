// CamSaveBmpA / CamSaveBmpW: a 14-byte BMP file header, then the caller's information header and
// pixels unchanged. They return 0 or the errno of the first failing step; a partly written file
// stays on disk. No session is needed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "camlink.h"
#include "utf16.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;

// Opening for writing, replacing what was there. Windows: binary mode, wide paths through _wopen.
#ifdef _WIN32
constexpr int kWriteFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
int OpenForWriting(const char* path) { return ::_open(path, kWriteFlags, _S_IREAD | _S_IWRITE); }
int OpenForWriting(const wchar_t* path) { return ::_wopen(path, kWriteFlags, _S_IREAD | _S_IWRITE); }
int WriteSome(int fd, const void* data, size_t bytes) {
    return ::_write(fd, data, static_cast<unsigned>(std::min<size_t>(bytes, 1u << 30)));
}
#else
int OpenForWriting(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }
ssize_t WriteSome(int fd, const void* data, size_t bytes) { return ::write(fd, data, bytes); }
#endif

// An open file descriptor; Close() reports the close error, the destructor closes silently.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }

    // 0, or the errno of the write that failed.
    int WriteAll(const void* data, size_t bytes) {
        const auto* at = static_cast<const uint8_t*>(data);
        while (bytes > 0) {
            const auto written = WriteSome(fd_, at, bytes);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return errno;
            if (written == 0) return EIO;
            at += written;
            bytes -= static_cast<size_t>(written);
        }
        return 0;
    }

    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename Char>
int SaveBmp(const Char* path, const void* pixels, int pixelBytes, const void* infoHeader, int infoHeaderBytes) {
    // Counts from outside must not make us read memory the caller does not have.
    if (path == nullptr || pixelBytes < 0 || infoHeaderBytes < 0 || (pixels == nullptr && pixelBytes > 0) ||
        (infoHeader == nullptr && infoHeaderBytes > 0))
        return EINVAL;

    const int fd = OpenForWriting(path);
    if (fd < 0) return errno;
    File file(fd);

    uint8_t header[kFileHeaderBytes] = {'B', 'M'};
    const uint32_t pixelOffset = static_cast<uint32_t>(kFileHeaderBytes) + static_cast<uint32_t>(infoHeaderBytes);
    PutLe32(header + 2, pixelOffset + static_cast<uint32_t>(pixelBytes));
    PutLe32(header + 10, pixelOffset);

    int error = file.WriteAll(header, sizeof header);
    if (error == 0) error = file.WriteAll(infoHeader, static_cast<size_t>(infoHeaderBytes));
    if (error == 0) error = file.WriteAll(pixels, static_cast<size_t>(pixelBytes));
    const int closeError = file.Close();
    return error != 0 ? error : closeError;
}


}  // namespace

extern "C" int CamSaveBmpA(const char* path, const void* pixels, int pixelBytes, const void* infoHeader,
                           int infoHeaderBytes) {
    return SaveBmp(path, pixels, pixelBytes, infoHeader, infoHeaderBytes);
}

extern "C" int CamSaveBmpW(const CamPathChar16* path, const void* pixels, int pixelBytes, const void* infoHeader,
                           int infoHeaderBytes) {
    if (path == nullptr) return EINVAL;
#ifdef _WIN32
    // The path goes to the system as it is, but an unpaired surrogate is refused on both systems.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::wstring_view wide(path);
    const std::u16string units(wide.begin(), wide.end());
    if (!camlink::Utf8FromUtf16(units)) return EINVAL;
    return SaveBmp(path, pixels, pixelBytes, infoHeader, infoHeaderBytes);
#else
    const std::optional<std::string> utf8 = camlink::Utf8FromUtf16(path);
    if (!utf8) return EINVAL;
    return SaveBmp(utf8->c_str(), pixels, pixelBytes, infoHeader, infoHeaderBytes);
#endif
}
