/*
 * Loads a picture file into rows of 8-bit RGB. LoadImage reads the whole file into memory and
 * picks a decoder by the first two bytes, not by the file name: P6 goes to DecodePpm, FF D8 to
 * DecodeJpegInto. The PPM decoder explains a failure in *error, while the JPEG decoder just
 * returns false and leaves the wording to LoadImage. Both hold the picture to the same pixel limit
 * before they allocate its samples.
 */
#include "sim/image_file.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#ifdef CAMLINK_HAVE_JPEG
#include <jpeglib.h>
#endif

namespace camlink::sim {
namespace {

// 67,108,864 pixels, so at 3 bytes each a decoded picture takes at most about 201 MB.
constexpr uint64_t kMaxPixels = 64u << 20;

// Next header token of a PPM file, skipping blanks and comments.
bool PpmToken(const std::vector<uint8_t>& data, size_t& pos, uint32_t* value) {
    for (;;) {
        while (pos < data.size() && std::isspace(data[pos])) ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n') ++pos;
            continue;
        }
        break;
    }
    // Digits are no longer added once v reaches 2^24, so v ends at 167,772,159 at most and fits 32
    // bits. A digit left over then fails the blank test below, and the header is refused.
    uint64_t v = 0;
    size_t start = pos;
    while (pos < data.size() && std::isdigit(data[pos]) && v < (1u << 24)) v = v * 10 + (data[pos++] - '0');
    *value = static_cast<uint32_t>(v);
    return pos > start && pos < data.size() && std::isspace(data[pos]);
}

std::optional<RgbImage> DecodePpm(const std::vector<uint8_t>& data, std::string* error) {
    size_t pos = 2;
    uint32_t width = 0, height = 0, maxValue = 0;
    RgbImage image;
    if (!PpmToken(data, pos, &width) || !PpmToken(data, pos, &height) || !PpmToken(data, pos, &maxValue) ||
        width == 0 || height == 0 || maxValue == 0 || maxValue > 255 || uint64_t{width} * height > kMaxPixels) {
        *error = "unsupported PPM header (binary P6, 8 bits per sample)";
        return std::nullopt;
    }
    ++pos;  // the one blank after the maximum value
    const size_t bytes = size_t{width} * height * 3;
    // PpmToken succeeds only with a blank left at pos, so stepping over that blank cannot pass the
    // end and this subtraction cannot wrap. Extra bytes after the pixels are ignored.
    if (data.size() - pos < bytes) {
        *error = "PPM file too short";
        return std::nullopt;
    }
    image.width = width;
    image.height = height;
    image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                     data.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
    // Stretches the samples to the full range, rounding down: with a maximum of 15, a sample of 7
    // becomes 1785 / 15 = 119. A sample above the maximum is held at 255.
    if (maxValue != 255)
        for (auto& s : image.rgb) s = static_cast<uint8_t>(std::min<uint32_t>(255, s * 255u / maxValue));
    return image;
}

#ifdef CAMLINK_HAVE_JPEG
// manager must stay the first member: libjpeg hands back a pointer to it, which OnJpegError casts
// to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// libjpeg reports errors by calling OnJpegError, which jumps back here; no object with a destructor
// lives in this frame, and the decompressor is destroyed on both paths.
bool DecodeJpegInto(const std::vector<uint8_t>& data, RgbImage* image) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    // Set before jpeg_create_decompress, because that call can already report an error.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || uint64_t{info.output_width} * info.output_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image->width = info.output_width;
    image->height = info.output_height;
    image->rgb.resize(size_t{image->width} * image->height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->rgb.data() + size_t{info.output_scanline} * image->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
#else
// The Windows build has no libjpeg: PPM pictures only.
bool DecodeJpegInto(const std::vector<uint8_t>&, RgbImage*) { return false; }
#endif

}  // namespace

std::optional<RgbImage> LoadImage(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read image '" + path + "'";
        return std::nullopt;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() > 2 && data[0] == 'P' && data[1] == '6') {
        auto image = DecodePpm(data, error);
        if (!image) *error = "image '" + path + "': " + *error;
        return image;
    }
    RgbImage image;
    if (data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8 && DecodeJpegInto(data, &image)) return image;
    *error = "image '" + path + "' is neither a binary PPM nor a readable JPEG";
    return std::nullopt;
}

}  // namespace camlink::sim
