// Reading back what the station writes: JPEG files through libjpeg (with their JFIF density and
// chroma sampling) and BMP files byte by byte.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace pictavo::test {

struct DecodedJpeg {
    bool ok = false;
    int width = 0;
    int height = 0;
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
    int lumaH = 0;  // sampling factors of the brightness component
    int lumaV = 0;
    std::vector<uint8_t> rgb;  // top row first
};

// A file that cannot be opened gives the default result, with ok false and no pixels.
inline DecodedJpeg DecodeJpeg(const std::filesystem::path& file) {
    DecodedJpeg out;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return out;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        // Density and sampling factors come from the header, so they are available before any
        // pixel is decoded.
        out.densityUnit = info.density_unit;
        out.xDensity = info.X_density;
        out.yDensity = info.Y_density;
        out.lumaH = info.comp_info[0].h_samp_factor;
        out.lumaV = info.comp_info[0].v_samp_factor;
        // Must stand between reading the header, which sets a default output colour space, and
        // starting decompression, which fixes it and computes the output size used below.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        out.width = static_cast<int>(info.output_width);
        out.height = static_cast<int>(info.output_height);
        out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
        while (info.output_scanline < info.output_height) {
            // Rows are packed without padding: at width 4, scanline 2 starts at byte 2 * 4 * 3 =
            // 24. jpeg_read_scanlines advances output_scanline, which ends the loop.
            JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        out.ok = true;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return out;
}

// A file that cannot be opened reads as an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller must make sure that at + 3 is inside bytes. The top byte is widened to unsigned
// before its shift, so values from 0x80 up do not run into the sign bit of int: 78 56 34 12 gives
// 0x12345678.
inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}
inline uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace pictavo::test
