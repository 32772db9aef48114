// Reading a picture file for the image:PATH scene: binary PPM (P6, 8-bit) or JPEG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camlink::sim {

struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows from the top, 3 bytes per pixel
};

// Nullopt with *error set when the file cannot be read or is not a supported picture.
std::optional<RgbImage> LoadImage(const std::string& path, std::string* error);

}  // namespace camlink::sim
