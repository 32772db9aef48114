// Random calls of the library's eight exports against the emulated camera (CAMLINK_DEVICE=sim),
// with its fault knobs: any order, any control, value and size, buffers of exactly the size
// given (so the sanitizers see any access past them). Each input ends with CamClose. Besides
// memory errors, leaks and races the sanitizers report, and hangs libFuzzer's -timeout reports,
// it checks that a call that succeeds never reports more bytes than the caller's buffer holds
// (except the size a text control asks for when given no buffer).
#include "camlink.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pick takes a byte modulo the table's length, so an entry listed twice is drawn twice as often:
// bytes 0 and 1 both give fps=60. The chosen string holds for one whole input.
const char* const kKnobs[] = {"fps=60", "fps=60", "fps=60,pattern=bars", "frames=none", "stall=reg:6",
                              "fail-reads=2", "short-read=1000", "unplug-after=3", "stall=all",
                              "no-bulk-in", "busy", "absent", "fps=0"};
// The ids the three control calls draw from; one that is not listed, such as 10 or 19, is never
// passed. One byte chooses the entry, so the table must stay within 256 entries for all of them to
// be reachable.
const unsigned kControls[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17,
                              18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                              36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                              53, 125, 126, 127, 128, 132, 133, 144, 255, 256, 4096};
const int kValues[] = {0, 1, 2, 4, 6, 7, 21, 255, 90, 180, 270, 540, 960, 1080, 1920, 541, 961, 2,
                       65535, 65536, -1, 8, 3};
// For 0 and -1 Buffer returns an empty vector, and the call then gets a null pointer together with
// that size.
const int kSizes[] = {0, 1, 2, 3, 4, 8, -1, 40, 54};
const int kImageBytes[] = {0, 1, 100, 540 * 960 * 3, 540 * 960 * 2, 540 * 960, 1036800,
                           1080 * 1920 * 3, 961 * 541 * 2};

// Turns the fuzzer's bytes into choices, front to back, so the same input repeats the same calls.
// It keeps only a pointer to the data, which must outlive it.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    // Past the end it gives 0, so a call begun on the last byte still gets all its arguments, with
    // Pick returning the first entry.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T, size_t N>
    T Pick(const T (&choices)[N]) {
        return choices[Byte() % N];
    }
    int Number() {
        // Three first bytes in four take a listed value; the others build a number from 0 to 65535
        // out of two more bytes. A negative value therefore comes only from the table.
        if (Byte() % 4 != 0) return Pick(kValues);
        return static_cast<int>(static_cast<uint32_t>(Byte()) << 8 | Byte());
    }
    int Size() { return Byte() % 4 != 0 ? Pick(kSizes) : Byte(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Set once by LLVMFuzzerInitialize and read by the BMP saves.
std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

[[noreturn]] void Fail(const char* call, int result, int bytes, int bytesOut) {
    std::fprintf(stderr, "exports_fuzz: %s returned %d with bytesOut %d for a buffer of %d bytes\n", call,
                 result, bytesOut, bytes);
    // The abort is what makes libFuzzer report the input as a crash and keep it.
    std::abort();
}

// A buffer of exactly n bytes (none for 0 or less), filled from the input.
std::vector<uint8_t> Buffer(Input& input, int n) {
    std::vector<uint8_t> bytes(n > 0 ? static_cast<size_t>(n) : 0);
    // At most 64 bytes come from the input and the rest stay zero. A picture of 540 * 960 * 3 =
    // 1555200 bytes would otherwise use up the input and leave nothing for further calls.
    for (size_t i = 0; i < bytes.size() && i < 64; ++i) bytes[i] = input.Byte();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "camlink-exports-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so folder holds the real name afterwards.
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    Folder() = folder;
    setenv("CAMLINK_DEVICE", "sim", 1);
    setenv("CAMLINK_SIM_LOCK_DIR", folder.c_str(), 1);
    return 0;
}

// The first byte picks the emulated camera's knobs. After that each round takes one byte for the
// call and more for its arguments, until the input is used up or 24 calls are made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    // The last argument, 1, overwrites the knobs the previous input left in the environment.
    setenv("CAMLINK_SIM", input.Pick(kKnobs), 1);
    for (int calls = 0; !input.Empty() && calls < 24; ++calls) {
        // Pictures (2, 3), number settings (5, 6) and BMP saves (8, 9 by default) have two of the
        // ten values each, the other calls one.
        switch (input.Byte() % 10) {
            case 0:
                CamOpen();
                break;
            case 1:
                CamClose();
                break;
            case 2:
            case 3: {
                const int bytes = input.Byte() % 8 == 0 ? input.Number() : input.Pick(kImageBytes);
                std::vector<uint8_t> frame(bytes > 0 ? static_cast<size_t>(bytes) : 0);
                // -7 lies below every size drawn here, the lowest being -1, so a call that leaves
                // bytesOut alone, or gets a null pointer for it, passes the check.
                int bytesOut = -7;
                const int result = CamGetImage(frame.empty() ? nullptr : frame.data(), bytes,
                                               input.Byte() % 16 == 0 ? nullptr : &bytesOut);
                if (result == CAM_OK && bytesOut > bytes) Fail("CamGetImage", result, bytes, bytesOut);
                break;
            }
            case 4: {
                const unsigned id = input.Pick(kControls);
                const int bytes = input.Size();
                auto out = Buffer(input, bytes);
                int bytesOut = -7;
                const int result = CamGetControlValue(id, out.empty() ? nullptr : out.data(), bytes,
                                                      input.Byte() % 16 == 0 ? nullptr : &bytesOut);
                // outBytes 0 asks a text control for the size it needs.
                if (result == CAM_OK && bytes > 0 && bytesOut > bytes) {
                    // With a buffer of 8 bytes, a successful call that reports 9 ends here.
                    Fail("CamGetControlValue", result, bytes, bytesOut);
                }
                break;
            }
            case 5:
            case 6: {
                const unsigned id = input.Pick(kControls);
                const int value = input.Number();
                // The size is drawn apart from the value, so it often differs from that of an int.
                CamSetControlValue(id, value, input.Size());
                break;
            }
            case 7: {
                const unsigned id = input.Pick(kControls);
                const int bytes = input.Size();
                const auto value = Buffer(input, bytes);
                CamSetControlPValue(id, value.empty() ? nullptr : value.data(), bytes);
                break;
            }
            default: {
                const int pixelBytes = input.Byte() % 2 ? input.Size() : input.Pick(kImageBytes);
                const auto pixels = Buffer(input, pixelBytes);
                const int headerBytes = input.Size();
                const auto header = Buffer(input, headerBytes);
                // One name for every save, so each overwrites the last and the folder does not
                // grow.
                const std::string path = (Folder() / "picture.bmp").string();
                if (input.Byte() % 2) {
                    CamSaveBmpA(input.Byte() % 8 == 0 ? nullptr : path.c_str(),
                                pixels.empty() ? nullptr : pixels.data(), pixelBytes,
                                header.empty() ? nullptr : header.data(), headerBytes);
                } else {
                    const std::u16string wide(path.begin(), path.end());
                    CamSaveBmpW(input.Byte() % 8 == 0 ? nullptr : wide.c_str(),
                                pixels.empty() ? nullptr : pixels.data(), pixelBytes,
                                header.empty() ? nullptr : header.data(), headerBytes);
                }
                break;
            }
        }
    }
    // Needed even when the input closed the camera itself or never opened it: the next input runs
    // in the same process and must not inherit an open session.
    CamClose();
    return 0;
}
