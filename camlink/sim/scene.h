// What is in front of the emulated camera's lens. A scene renders whole frames of packed YUV 4:2:2
// (Y0 U Y1 V, rows from the top, landscape sensor orientation) only when its inputs change; the
// frame stream then serves reads by copying the rendered frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "sim/firmware.h"
#include "sim/sim_knobs.h"

namespace camlink::sim {

class Scene {
public:
    virtual ~Scene() = default;
    // Average colour of the scene, for automatic white balance.
    virtual Rgb Mean() const = 0;
    // An animated scene shows the moving marker.
    virtual bool Animated() const = 0;
    // Rendered again when the camera's state (zoom, iris, flash, gains) changes; a scene that
    // ignores it is rendered once per frame size.
    virtual bool FollowsInputs() const { return Animated(); }
    // Fills frame (width x height x 2 bytes, width even).
    virtual void Render(const SceneInputs& inputs, uint32_t width, uint32_t height, std::span<uint8_t> frame) = 0;
};

// Null with *error set when the pattern cannot be shown (an image file that cannot be read).
std::unique_ptr<Scene> MakeScene(const PatternKnob& pattern, std::string* error);

std::unique_ptr<Scene> MakePortraitScene();

struct Yuv {
    uint8_t y = 16, u = 128, v = 128;
};
// Studio-range BT.601, the inverse of the conversion the library applies.
Yuv ToYuv(double r, double g, double b);

}  // namespace camlink::sim
