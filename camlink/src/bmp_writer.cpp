// CamSaveBmpA / CamSaveBmpW: a 14-byte BMP file header, then the caller's information header and
// pixels unchanged. They return 0 or the system's error code of the first failing step (errno on
// Linux; on Windows the code GetLastError gives, such as 3 for a missing folder or 32 for a file
// another program has open); a partly written file stays on disk. No session is needed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include "camlink.h"
#include "text/utf16.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;

// The file's parts, in order.
struct Piece {
    const void* data;
    size_t bytes;
};

#ifdef _WIN32
constexpr int kInvalidArgument = ERROR_INVALID_PARAMETER;
constexpr int kInvalidName = ERROR_INVALID_NAME;

int LastError() { return static_cast<int>(GetLastError()); }

// The file being written, created with no sharing: no other program opens it until it is whole
// (and one that has it open makes the save fail with its sharing violation).
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    int Create(const char* path) {
        handle_ = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ == INVALID_HANDLE_VALUE ? LastError() : 0;
    }
    int Create(const wchar_t* path) {
        handle_ = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ == INVALID_HANDLE_VALUE ? LastError() : 0;
    }

    // 0, or the error code of the write that failed.
    int WriteAll(const void* data, size_t bytes) {
        const auto* at = static_cast<const uint8_t*>(data);
        while (bytes > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes, DWORD{1} << 30));
            if (!WriteFile(handle_, at, chunk, &written, nullptr)) return LastError();
            if (written == 0) return ERROR_WRITE_FAULT;
            at += written;
            bytes -= written;
        }
        return 0;
    }
    template <size_t N>
    int WriteAll(const Piece (&pieces)[N]) {
        for (const Piece& piece : pieces)
            if (const int error = WriteAll(piece.data, piece.bytes); error != 0) return error;
        return 0;
    }

    int Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) ? 0 : LastError();
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
constexpr int kInvalidArgument = EINVAL;
constexpr int kInvalidName = EINVAL;

// An open file descriptor; Close() reports the close error, the destructor closes silently.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }

    int Create(const char* path) {
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ < 0 ? errno : 0;
    }

    // 0, or the errno of the write that failed. One gathered write for all the pieces, more only
    // when the system takes fewer bytes than asked.
    template <size_t N>
    int WriteAll(const Piece (&pieces)[N]) {
        iovec vectors[N];
        for (size_t i = 0; i < N; ++i) vectors[i] = {const_cast<void*>(pieces[i].data), pieces[i].bytes};
        size_t first = 0;
        while (first < N) {
            ssize_t written = ::writev(fd_, vectors + first, static_cast<int>(N - first));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return errno;
            if (written == 0 && vectors[first].iov_len > 0) return EIO;
            // Past the pieces written whole; the rest of a piece written in part stays.
            while (first < N && static_cast<size_t>(written) >= vectors[first].iov_len)
                written -= static_cast<ssize_t>(vectors[first++].iov_len);
            if (written > 0) {
                vectors[first].iov_base = static_cast<uint8_t*>(vectors[first].iov_base) + written;
                vectors[first].iov_len -= static_cast<size_t>(written);
            }
        }
        return 0;
    }

    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};
#endif

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename Char>
int SaveBmp(const Char* path, const void* pixels, int pixelBytes, const void* infoHeader, int infoHeaderBytes) {
    // Counts from outside must not make us read memory the caller does not have.
    if (path == nullptr || pixelBytes < 0 || infoHeaderBytes < 0 || (pixels == nullptr && pixelBytes > 0) ||
        (infoHeader == nullptr && infoHeaderBytes > 0))
        return kInvalidArgument;

    File file;
    if (const int error = file.Create(path); error != 0) return error;

    uint8_t header[kFileHeaderBytes] = {'B', 'M'};
    const uint32_t pixelOffset = static_cast<uint32_t>(kFileHeaderBytes) + static_cast<uint32_t>(infoHeaderBytes);
    PutLe32(header + 2, pixelOffset + static_cast<uint32_t>(pixelBytes));
    PutLe32(header + 10, pixelOffset);

    const Piece pieces[] = {{header, sizeof header},
                            {infoHeader, static_cast<size_t>(infoHeaderBytes)},
                            {pixels, static_cast<size_t>(pixelBytes)}};
    const int error = file.WriteAll(pieces);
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
    if (path == nullptr) return kInvalidArgument;
#ifdef _WIN32
    // The path goes to the system as it is, but an unpaired surrogate is refused on both systems.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::wstring_view wide(path);
    const std::u16string units(wide.begin(), wide.end());
    if (!camlink::text::Utf8FromUtf16(units)) return kInvalidName;
    return SaveBmp(path, pixels, pixelBytes, infoHeader, infoHeaderBytes);
#else
    const std::optional<std::string> utf8 = camlink::text::Utf8FromUtf16(path);
    if (!utf8) return kInvalidName;
    return SaveBmp(utf8->c_str(), pixels, pixelBytes, infoHeader, infoHeaderBytes);
#endif
}
