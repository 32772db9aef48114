// Brightness and red and blue gains applied to packed YUV 4:2:2 frames, for cameras that cannot do
// them themselves. Gains act on red, green and blue; as that is linear in Y, U and V, one 3 x 3
// matrix (fixed point) does it on the YUV samples directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "usb/webcam/camera_controls.h"

namespace camlink::webcam {

class ColourTransform {
public:
    void Set(const DigitalPicture& picture);
    bool IsIdentity() const { return identity_; }
    // Copies bytes of YUYV from source to target, transformed; target may be source itself.
    void Apply(const uint8_t* source, uint8_t* target, size_t bytes) const;

private:
    static constexpr int kShift = 12;
    // Rows: luma above black, U - 128, V - 128; columns the same inputs.
    std::array<std::array<int32_t, 3>, 3> matrix_{};
    bool identity_ = true;
};

}  // namespace camlink::webcam
