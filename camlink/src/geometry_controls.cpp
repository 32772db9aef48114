// Controls that shape the output frame: offsets, sizes, resolution ids, binning, rotation and the
// pixel format. The buffers are sized from them when a stream starts, so none of them may change
// while one runs.
#include <array>

#include "camlink.h"
#include "camlink_registers.h"
#include "controls.h"
#include "stream_geometry.h"

namespace camlink {
namespace {

struct Resolution {
    uint16_t id, width, height;
};

// There is no id 13.
constexpr std::array<Resolution, 13> kResolutionTable = {{
    {1, 160, 120}, {2, 176, 144}, {3, 240, 180}, {4, 320, 240}, {5, 352, 288}, {6, 640, 480}, {7, 800, 600},
    {8, 1024, 768}, {9, 1280, 960}, {10, 1280, 1024}, {11, 1600, 1200}, {12, 2048, 1536}, {14, 2560, 1920},
}};

bool IsMultipleOf16(uint16_t value) { return value % 16 == 0; }

// The offset that goes to the column offset register must be a multiple of 16; which one depends on rotation.
int WriteOffsetX(CameraSession& session, uint16_t value) {
    ChannelSettings& s = session.settings;
    if (IsQuarterTurn(s.rotation)) {
        s.offsetX = value;
        // Under a quarter turn the X offset is counted from the window's far side, so the register
        // gets what is left over: with a 640 wide window, a 320 wide output and value 100 it gets
        // 220, while the kept offset stays 100.
        return session.transport.WriteRegister(CAM_REG_ROW_OFFSET, static_cast<uint16_t>(s.windowWidth - s.width - value));
    }
    // Checked before anything is stored, so a refused value leaves both the kept offset and the
    // register as they were.
    if (!IsMultipleOf16(value)) return CAM_ERR_PARAM;
    s.offsetX = value;
    return session.transport.WriteRegister(CAM_REG_COLUMN_OFFSET, value);
}

// The counterpart of WriteOffsetX with the registers swapped: under a quarter turn Y goes to the
// column register and must meet its multiple of 16. Neither branch mirrors the value.
int WriteOffsetY(CameraSession& session, uint16_t value) {
    ChannelSettings& s = session.settings;
    if (IsQuarterTurn(s.rotation)) {
        if (!IsMultipleOf16(value)) return CAM_ERR_PARAM;
        s.offsetY = value;
        return session.transport.WriteRegister(CAM_REG_COLUMN_OFFSET, value);
    }
    s.offsetY = value;
    return session.transport.WriteRegister(CAM_REG_ROW_OFFSET, value);
}

// Changes one side only and sends nothing to the camera. The limit itself is accepted; offsets,
// binning and the other sizes keep their values.
int WriteSize(ChannelSettings& s, uint16_t& field, uint16_t limit, uint16_t value) {
    if (value > limit) return CAM_ERR_RANGE;
    field = value;
    s.sizeSource = 255;
    return CAM_OK;
}

// Output and window become the same size, hence binning 1 and zero offsets. An entry larger than
// the sensor maximum on either side is refused just like an unknown id: with a maximum of 2048 x
// 1536, id 14 gives CAM_ERR_RANGE and changes nothing.
int WriteResolution(ChannelSettings& s, uint16_t id) {
    for (const Resolution& entry : kResolutionTable) {
        if (entry.id == id && entry.width <= s.maxWidth && entry.height <= s.maxHeight) {
            s.width = s.windowWidth = entry.width;
            s.height = s.windowHeight = entry.height;
            s.binning = 1;
            s.offsetX = s.offsetY = 0;
            return CAM_OK;
        }
    }
    return CAM_ERR_RANGE;
}

// Keeps the output size and widens the window by the factor: a 640 x 480 output with factor 2
// takes a 1280 x 960 window.
int WriteBinning(CameraSession& session, uint16_t factor) {
    ChannelSettings& s = session.settings;
    if (factor == 0) return CAM_ERR_PARAM;
    // Multiplied in 32 bits because a 16-bit product could wrap and pass the limit check: 2048
    // times 32 would become 0. Once checked against the 16-bit maximum, the casts below lose
    // nothing.
    const uint32_t windowWidth = uint32_t{s.width} * factor;
    const uint32_t windowHeight = uint32_t{s.height} * factor;
    if (windowWidth > s.maxWidth || windowHeight > s.maxHeight) return CAM_ERR_PARAM;
    s.binning = factor;
    s.windowWidth = static_cast<uint16_t>(windowWidth);
    s.windowHeight = static_cast<uint16_t>(windowHeight);
    s.offsetX = s.offsetY = 0;
    session.transport.WriteRegister(CAM_REG_OUTPUT_WIDTH, s.width);
    session.transport.WriteRegister(CAM_REG_OUTPUT_HEIGHT, s.height);
    session.transport.WriteRegister(CAM_REG_MODE_WIDTH, s.windowWidth);
    session.transport.WriteRegister(CAM_REG_MODE_HEIGHT, s.windowHeight);
    session.transport.WriteRegister(CAM_REG_COLUMN_OFFSET, 0);
    session.transport.WriteRegister(CAM_REG_ROW_OFFSET, 0);
    return CAM_OK;
}

bool IsKnownFormat(uint16_t format) {
    switch (format) {
    case CAM_FORMAT_BGR24: case CAM_FORMAT_RGB565: case CAM_FORMAT_LUMA: case CAM_FORMAT_RAW:
    case CAM_FORMAT_RAW_UNSIZED: case CAM_FORMAT_PASS_THROUGH:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The stream check comes before the id is looked at, so while a stream runs even an unknown id
// gets CAM_ERR_STATE.
int WriteGeometryControl(CameraSession& session, unsigned id, uint16_t value) {
    ChannelSettings& s = session.settings;
    if (session.stream.Mode() != CAM_STREAM_STOPPED) return CAM_ERR_STATE;
    switch (id) {
    case CAM_CTL_OFFSET_X: return WriteOffsetX(session, value);
    case CAM_CTL_OFFSET_Y: return WriteOffsetY(session, value);
    case CAM_CTL_PIXEL_FORMAT:
        if (!IsKnownFormat(value)) return CAM_ERR_RANGE;
        s.pixelFormat = value;
        return CAM_OK;
    case CAM_CTL_RESOLUTION: return WriteResolution(s, value);
    case CAM_CTL_OUTPUT_WIDTH: return WriteSize(s, s.width, s.maxWidth, value);
    case CAM_CTL_OUTPUT_HEIGHT: return WriteSize(s, s.height, s.maxHeight, value);
    case CAM_CTL_WINDOW_WIDTH: return WriteSize(s, s.windowWidth, s.maxWidth, value);
    case CAM_CTL_WINDOW_HEIGHT: return WriteSize(s, s.windowHeight, s.maxHeight, value);
    case CAM_CTL_BINNING: return WriteBinning(session, value);
    case CAM_CTL_ROTATION:
        if (value != 0 && value != 90 && value != 180 && value != 270) return CAM_ERR_RANGE;
        // Only stored here; later offset writes choose their register by it.
        s.rotation = value;
        return CAM_OK;
    default: return CAM_ERR_UNSUPPORTED;
    }
}

}  // namespace camlink
