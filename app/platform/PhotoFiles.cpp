/*
 * Encodes a photograph as JPEG through libjpeg or as a 24-bit BMP, and puts the result in place of
 * the target file. SaveBitmapFile picks a writer for the format and hands it to
 * ReplaceFileAtomically, which first sweeps leftover temporaries from the target's folder and then
 * runs the writer on an open stream. The writers know nothing of the target path. Failures come
 * back as false or 0, in some cases with a text in the optional error string.
 */
#include "platform/PhotoFiles.h"

#include "platform/AtomicFile.h"

#include <limits.h>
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
#include <string_view>
#include <vector>

namespace pictavo {

// A straight line from factor 2 (quality 100) to factor 255 (quality 1); factor 100 gives 61.65,
// rounded to 62. The clamp covers factors outside that range: 0 would otherwise give 101.
int JpegQualityForFactor(int factor) {
    const double quality = 100.0 - (factor - 2) * 99.0 / 253.0;
    return std::clamp(static_cast<int>(std::lround(quality)), 1, 100);
}

// Divides by 39.4 pixels per metre for each dot per inch, rounded to nearest by adding half the
// divisor: 2835 gives 28547 / 394 = 72. The 64-bit product cannot overflow. 0 means the resolution
// is unknown.
int DpiForPelsPerMeter(int32_t pelsPerMeter) {
    if (pelsPerMeter <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(pelsPerMeter) * 10 + 197) / 394);
}

namespace {

// libjpeg reports errors through a callback that must not return: it jumps back here instead
// of ending the process.
struct JpegErrorTrap {
    // Must stay the first member: OnJpegError casts the manager's address back to the whole trap.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    // Lands in CompressJpeg's setjmp, which then returns 1. The message is formatted before the
    // jump and kept in the trap, so WriteJpeg can still read it afterwards.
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
    // The bitmap's own byte order, so rows go to libjpeg without conversion. It has to be set
    // before jpeg_set_defaults, which derives the file's colour space from it; the sampling
    // factors come after, because that call resets them.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Horizontal factor 2 for luma against 1 for chroma halves the colour resolution across
    // (4:2:2); factor 1 keeps it full (4:4:4).
    info.comp_info[0].h_samp_factor = chroma444 ? 1 : 2;
    info.comp_info[0].v_samp_factor = 1;
    for (int component = 1; component < 3; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    info.write_JFIF_header = TRUE;
    if (dpiX > 0 && dpiY > 0) {
        info.density_unit = 1;  // dots per inch
        // The JFIF density fields are 16 bits wide, so larger values are capped.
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

// Stores byte by byte, lowest first, so the BMP header comes out the same whatever the host's byte
// order.
void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

// Temporaries are ".pictavo-XXXXXX.tmp": short, so that any name the folder allows can be the
// target, and never dependent on the target's name.
constexpr std::string_view kTemporaryPrefix = ".pictavo-";
constexpr size_t kOlderRandomChars = 6;

const AtomicFileOptions kPhotographFile{kTemporaryPrefix, AtomicFileOptions::Mode::UserDefault, true};

bool IsRandomPart(std::string_view text) {
    return text.size() == kOlderRandomChars && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // toupper is undefined for negative values, which a plain char can hold
                          // for non-ASCII bytes.
                          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                      });
}

// ".pictavo-XXXXXX.tmp", and the form earlier versions wrote: "." + a ".JPG" or ".BMP" file's
// name + ".XXXXXX".
bool IsSaveTemporaryName(std::string_view name) {
    if (IsTemporaryName(name, kTemporaryPrefix)) return true;
    // The shortest older form is a dot, a one-letter name with its extension, a dot and the random
    // part, as in ".A.JPG.ab12Cd", 13 characters. This check also keeps the substr positions below
    // in range.
    if (name.size() < 1 + 5 + 1 + kOlderRandomChars || name.front() != '.') return false;
    const std::string_view random = name.substr(name.size() - kOlderRandomChars);
    const std::string_view target = name.substr(1, name.size() - 1 - kOlderRandomChars - 1);
    return name[name.size() - kOlderRandomChars - 1] == '.' && IsRandomPart(random) &&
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
        // Zero bytes written counts as failure too, otherwise the loop could spin without
        // progress.
        if (written <= 0) return false;
        // Past the pieces written whole; the rest of a piece written in part stays.
        while (first < pieces.size() && static_cast<std::size_t>(written) >= pieces[first].iov_len)
            written -= static_cast<ssize_t>(pieces[first++].iov_len);
        if (written > 0) {
            // With pieces of 54 and 300 bytes and 100 written, the first is dropped and the second
            // moves on by 46, leaving 254 for the next call.
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<std::size_t>(written);
        }
    }
    pieces.clear();
    return true;
}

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
    // An error inside jumps back within CompressJpeg and returns false here, so the destroy below
    // runs on success and failure alike.
    const bool ok = CompressJpeg(info, trap, file, bitmap, quality, chroma444, dpiX, dpiY);
    jpeg_destroy_compress(&info);
    if (!ok) SetError(error, trap.message);
    return ok;
}

bool WriteBmp(std::FILE* file, const PhotoBitmap& bitmap) {
    if (file == nullptr || !bitmap.HasPicture()) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 pixel bytes and a row
    // of 16.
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
    // The most that can be needed: the header, then pixels and padding for each row.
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
    // A bare file name has no parent path, so the current folder is swept instead.
    if (target.has_filename()) RemoveStaleSaveTemporaries(target.has_parent_path() ? target.parent_path() : ".");
    return ReplaceAtomically(target, kPhotographFile, write, error);
}

void RemoveStaleSaveTemporaries(const std::filesystem::path& folder) {
    RemoveStaleTemporaries(folder, IsSaveTemporaryName);
}

int SaveBitmapFile(const std::filesystem::path& target, const PhotoBitmap& bitmap, int format, int bitsPerPixel,
                   int qualityFactor, std::string* error) {
    // Both writers produce 24-bit pixels only, so any other depth is refused before a file is
    // touched.
    if (!bitmap.HasPicture() || bitsPerPixel != 24) {
        SetError(error, "nothing to write");
        return 0;
    }
    // The writers capture this call's arguments by reference and must not be kept beyond it.
    std::function<bool(std::FILE*)> write;
    switch (format) {
    case kFormatBmp: write = [&](std::FILE* file) { return WriteBmp(file, bitmap); }; break;
    case kFormatJpegTypedName:
    case kFormatJpegFixedName:
        write = [&](std::FILE* file) {
            // Only kFormatJpegTypedName gets full colour resolution; the fixed-name format is
            // written with halved chroma.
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
