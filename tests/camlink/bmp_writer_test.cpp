// CamSaveBmpA / CamSaveBmpW: file bytes, sizes and the system's error code of the failing step
// (errno on Linux, GetLastError's code on Windows), and on Windows the file kept to the writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "camlink.h"
#include "test_support.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

#ifdef _WIN32
// The two refusals have different codes on Windows but share EINVAL elsewhere, so the tests name
// the kind of refusal and need no platform branch of their own.
constexpr int kInvalidArgument = ERROR_INVALID_PARAMETER;
constexpr int kInvalidName = ERROR_INVALID_NAME;
#else
constexpr int kInvalidArgument = EINVAL;
constexpr int kInvalidName = EINVAL;
#endif

// Gives each test a folder of its own, so a check such as "the folder is empty" sees only what
// that test wrote.
class BmpWriter : public testing::Test {
protected:
    void SetUp() override {
        dir_ = camlink_test::MakeTempFolder("camlink-bmp-");
        // A fatal failure here keeps the test body from running; with an empty dir_ its paths
        // would be relative to the current directory.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    static Bytes Read(const fs::path& path) {
        // Binary mode matters on Windows, where text mode would alter line ends. A file that
        // cannot be opened reads as no bytes, so a missing file shows up as a size or content
        // mismatch.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // A 40-byte information header for a bottom-up 24-bit picture, as the program builds it.
    static Bytes InfoHeader(int32_t width, int32_t height) {
        Bytes header(40, 0);
        // Stores the low byte first whatever the host's byte order: width 540 (0x21C) at offset 4
        // becomes 1C 02 00 00. Fields that are not put stay zero.
        auto put = [&](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        put(0, 40, 4);
        put(4, static_cast<uint32_t>(width), 4);
        put(8, static_cast<uint32_t>(height), 4);
        // One colour plane, then 24 bits per pixel; both are 16-bit fields.
        put(12, 1, 2);
        put(14, 24, 2);
        return header;
    }

    fs::path dir_;
};

// CamSaveBmpW's path type: wchar_t on Windows, char16_t elsewhere.
std::basic_string<CamPathChar16> WidePath(const std::u16string& path) { return {path.begin(), path.end()}; }

// Reads a little-endian value without a bounds check: 36 BB 17 00 gives 1555254. The top byte is
// widened to unsigned first, as shifting it as an int could reach the sign bit.
uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

TEST_F(BmpWriter, PreviewFrameFileHasHeaderInfoAndPixels) {
    const Bytes info = InfoHeader(540, 960);
    // 540 * 960 * 3 bytes. A row of 1620 bytes is already a multiple of 4, so it needs no padding.
    Bytes pixels(1555200);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    const fs::path path = dir_ / "preview.bmp";
    {
        // Longer than the new file, so a tail left over from it would break the size check. The
        // inner scope closes the stream before the save starts.
        std::ofstream older(path);
        older << std::string(2000000, 'x');  // replaced, not overwritten in place
    }
    ASSERT_EQ(CamSaveBmpA(path.string().c_str(), pixels.data(), static_cast<int>(pixels.size()), info.data(), 40), 0);

    const Bytes file = Read(path);
    // 14 + 40 + 1555200. Fatal on mismatch, because the checks below index into the bytes.
    ASSERT_EQ(file.size(), 1555254u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), 1555254u);
    EXPECT_EQ(Le32(file, 6), 0u);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));
}

TEST_F(BmpWriter, Utf16PathIsWrittenAsUtf8) {
    const Bytes info(12, 0xAB), pixels = {1, 2, 3};
    // The three special characters take two, three and four bytes in UTF-8; the last one is a
    // surrogate pair in UTF-16.
    const std::u16string name = u"Ausweis_\u00e9\u20ac_\U0001F4F7.bmp";
    const std::u16string path = std::u16string(dir_.u16string()) + u"/" + name;
    ASSERT_EQ(CamSaveBmpW(WidePath(path).c_str(), pixels.data(), 3, info.data(), 12), 0);
    const Bytes file = Read(dir_ / fs::path(u8"Ausweis_\u00e9\u20ac_\U0001F4F7.bmp"));
    // With a 12-byte header the pixels start at 14 + 12 = 26 and the file ends at 29, so both
    // fields must follow the length passed in, not a fixed 40.
    EXPECT_EQ(file, (Bytes{'B', 'M', 29, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                           0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 1, 2, 3}));
}

TEST_F(BmpWriter, FailingStepReturnsItsErrorCode) {
    const Bytes info(40, 0), pixels(300, 9);
    struct Case {
        std::string path;
        int expected;
    };
    // On Linux the first two paths fail when opened, while /dev/full opens and fails only once
    // data is written.
    const Case cases[] = {
#ifdef _WIN32
        {(dir_ / "missing" / "photo.bmp").string(), ERROR_PATH_NOT_FOUND},
        {dir_.string(), ERROR_ACCESS_DENIED},  // a folder cannot be opened as a file
#else
        {(dir_ / "missing" / "photo.bmp").string(), ENOENT},
        {dir_.string(), EISDIR},
        {"/dev/full", ENOSPC},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CamSaveBmpA(c.path.c_str(), pixels.data(), 300, info.data(), 40), c.expected) << c.path;
    }
}

TEST_F(BmpWriter, InvalidUtf16PathIsRefused) {
    const Bytes info(40, 0), pixels(3, 0);
    const std::u16string base = dir_.u16string() + u"/bad";
    // A high surrogate followed by a full stop, then a low surrogate with no high one before it.
    for (std::u16string path : {base + u'\xD800' + u".bmp", base + u'\xDC00' + u".bmp"}) {
        EXPECT_EQ(CamSaveBmpW(WidePath(path).c_str(), pixels.data(), 3, info.data(), 40), kInvalidName);
    }
    // No file may appear under a substitute name either.
    EXPECT_TRUE(fs::is_empty(dir_));
}

#ifndef _WIN32
// A write that fails half way (here: the file size limit) returns its errno and leaves the part
// that was written on disk.
TEST_F(BmpWriter, PartlyWrittenFileStays) {
    const Bytes info(40, 0), pixels(100000, 5);
    const fs::path path = dir_ / "partial.bmp";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit drops, so the process may raise it again afterwards.
    limited.rlim_cur = 4096;
    // By default this signal ends the process; ignored, it lets the write fail with EFBIG instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = CamSaveBmpA(path.c_str(), pixels.data(), 100000, info.data(), 40);
    // Restored before the checks, since the limit holds for the whole process and would hit later
    // writes too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, EFBIG);
    // The whole file would have 14 + 40 + 100000 = 100054 bytes; what remains is exactly the part
    // below the limit.
    EXPECT_EQ(fs::file_size(path), 4096u);
}
#endif

TEST_F(BmpWriter, NegativeCountsAreRefused) {
    const Bytes info(40, 0), pixels(3, 0);
    const std::string path = (dir_ / "never.bmp").string();
    EXPECT_EQ(CamSaveBmpA(path.c_str(), pixels.data(), -1, info.data(), 40), kInvalidArgument);
    EXPECT_EQ(CamSaveBmpA(path.c_str(), pixels.data(), 3, info.data(), -40), kInvalidArgument);
    EXPECT_EQ(CamSaveBmpA(path.c_str(), nullptr, 3, info.data(), 40), kInvalidArgument);
    // The arguments are refused before a file is created.
    EXPECT_FALSE(fs::exists(path));
}

#ifdef _WIN32
// A file another program holds open is not written: the save returns the sharing violation.
TEST_F(BmpWriter, FileOpenElsewhereIsASharingViolation) {
    const Bytes info(40, 0), pixels(300, 9);
    const fs::path path = dir_ / "held.bmp";
    // The holder lets others read and write, so the refusal does not come from a holder that
    // denies writing.
    const HANDLE held = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CamSaveBmpA(path.string().c_str(), pixels.data(), 300, info.data(), 40), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    // The same call succeeds once the handle is closed.
    EXPECT_EQ(CamSaveBmpA(path.string().c_str(), pixels.data(), 300, info.data(), 40), 0);
}

// While a save writes, no other program opens the file: one that tries meanwhile never finds it
// shorter than the whole file.
TEST_F(BmpWriter, NobodyOpensTheFileWhileItIsWritten) {
    // 8 MiB of pixels make each save last long enough for the reader to try in the middle of it.
    const Bytes info(40, 0), pixels(8 << 20, 7);
    const uint64_t whole = 14 + 40 + pixels.size();
    const fs::path path = dir_ / "photo.bmp";
    std::atomic<bool> writing{true};
    std::atomic<int> opened{0}, torn{0};
    std::thread reader([&] {
        while (writing) {
            const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            // Expected before the first save has created the file and whenever the writer has it
            // to itself.
            if (file == INVALID_HANDLE_VALUE) continue;
            LARGE_INTEGER size{};
            if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) != whole) ++torn;
            ++opened;
            CloseHandle(file);
        }
    });
    int result = 0;
    for (int save = 0; save < 20 && result == 0; ++save) {
        // The reader may hold the whole file of the previous save open for a moment.
        do {
            result = CamSaveBmpA(path.string().c_str(), pixels.data(), static_cast<int>(pixels.size()), info.data(), 40);
        } while (result == ERROR_SHARING_VIOLATION);
    }
    // Must come before the join, as the reader loops until it sees this. The checks wait until
    // after the join, so that none can leave the test with the thread still running.
    writing = false;
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(torn, 0) << "of " << opened << " opens";
}
#endif
